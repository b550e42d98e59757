// In-memory stand-ins for the window's parts that the service drives.
#pragma once

#include <string>
#include <vector>

#include "WindowPorts.h"

class StringLogDocument : public LogDocument {
public:
    std::u16string text;
    int caretMoves = 0;

    bool isEmpty() const override { return text.empty(); }
    bool endsWithLineBreak() const override { return text.ends_with(u"\r\n"); }
    void insertAtEnd(std::u16string_view added) override { text.append(added); }
    void moveCaretToEnd() override { ++caretMoves; }
    void clearAll() override { text.clear(); }

    // The log's lines without the break that ends the last one.
    std::vector<std::u16string> lines() const {
        std::vector<std::u16string> result;
        std::size_t start = 0;
        for (std::size_t at; (at = text.find(u"\r\n", start)) != std::u16string::npos; start = at + 2) {
            result.push_back(text.substr(start, at - start));
        }
        if (start < text.size()) {
            result.push_back(text.substr(start));
        }
        return result;
    }
};
