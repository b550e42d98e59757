// An activity log's document in memory, for tests of what a program part writes to the log: its
// whole text, or its lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/Utf8.h"
#include "service/WindowPorts.h"

namespace consulta::testing {

class MemoryLogDocument final : public service::LogDocument {
public:
    bool isEmpty() const override { return text_.empty(); }
    bool endsWithLineBreak() const override { return text_.empty() || text_.back() == u'\n'; }
    void insertAtEnd(std::u16string_view text) override { text_ += text; }
    void moveCaretToEnd() override {}
    void clearAll() override { text_.clear(); }

    std::string text() const { return common::utf8::fromUtf16(text_); }
    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        const std::string whole = text();
        for (std::size_t at = 0; at < whole.size();) {
            std::size_t end = whole.find("\r\n", at);
            if (end == std::string::npos) {
                end = whole.size();
            }
            lines.push_back(whole.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

private:
    std::u16string text_;
};

}  // namespace consulta::testing
