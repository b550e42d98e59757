// In-memory stand-ins for the window's parts that the service drives.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "service/ListError.h"
#include "service/TerminalService.h"
#include "service/WindowPorts.h"

namespace consulta::testing {

// Implements the window parts the service drives as plain objects with public fields, so a test
// sets what the operator would enter and reads back what the service showed. Text, entries and
// boxes are kept in the order they were written. Control flows from the service into these
// objects; the one way back is the hook that runs while a message box counts as open.
class StringLogDocument : public service::LogDocument {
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
        // Each step moves past the two characters of the break. For "A\r\nB" the loop stores A and
        // leaves start at 3, and the rest, B, is added below; for "A\r\n" start equals the size,
        // so no empty last line appears.
        for (std::size_t at; (at = text.find(u"\r\n", start)) != std::u16string::npos; start = at + 2) {
            result.push_back(text.substr(start, at - start));
        }
        if (start < text.size()) {
            result.push_back(text.substr(start));
        }
        return result;
    }
};

class FakeIndicators : public service::ServiceIndicators {
public:
    std::u16string caption = u"Iniciar";  // as the window is built
    service::Rgb colour{};
    // Starts enabled, so a test that finds it false knows the service switched it off.
    bool messagesEnabled = true;

    void setStartCaption(std::u16string_view text) override { caption = text; }
    void setMonitorCaptionColour(service::Rgb c) override { colour = c; }
    void setMessagesEnabled(bool enabled) override { messagesEnabled = enabled; }
};

class FakeTerminalList : public service::TerminalListView {
public:
    std::vector<std::u16string> entries;
    int selected = -1;
    int capacity = 1 << 30;  // appends beyond this fail as a full list control would

    // Drops the selection together with the entries, so a selection seen after a refill was set
    // again.
    void clear() override {
        entries.clear();
        selected = -1;
    }
    void append(std::u16string_view entry) override {
        // The check comes before the insertion, so the entries already added stay when this
        // throws.
        if (static_cast<int>(entries.size()) >= capacity) {
            throw service::ListError("Unable to insert a line");
        }
        entries.emplace_back(entry);
    }
    int selectedPosition() const override { return selected; }
    void setSelectedPosition(int position) override { selected = position; }
};

class FakeTimer : public service::ServiceTimer {
public:
    bool enabled = false;
    int starts = 0;  // times a disabled timer was started

    void setEnabled(bool on) override {
        // Only a change from off to on counts: enabling a running timer again leaves the number as
        // it was.
        if (on && !enabled) {
            ++starts;
        }
        enabled = on;
    }
};

class RecordingBoxes : public service::MessageBoxes {
public:
    std::vector<std::u16string> messages;
    std::function<void()> whileOpen;  // runs as if ticks came while the box is open

    void showMessage(std::u16string_view text) override {
        // The text is stored before the hook runs, so the hook already sees the box's message. An
        // unset hook is skipped, since calling an empty std::function throws.
        messages.emplace_back(text);
        if (whileOpen) {
            whileOpen();
        }
    }
};

class FakeMessageForm : public service::MessageForm {
public:
    std::u16string first = u"RADOD ";
    std::u16string second = u"DUVIDAVUROZ";
    std::u16string time = u"4";

    std::u16string line1() const override { return first; }
    std::u16string line2() const override { return second; }
    std::u16string displayTimeText() const override { return time; }
};

// All of the window a service drives, for a test or a benchmark of what stands beside the
// service (the record, the web console) rather than of the window.
struct FakeWindowParts {
    FakeIndicators indicators;
    FakeTerminalList terminals;
    FakeTimer queryTimer;
    FakeTimer refreshTimer;
    RecordingBoxes boxes;
    FakeMessageForm form;

    service::ServicePorts portsFor(link::TerminalLink& link, catalogue::ProductTable& table,
                                   service::ActivityLog& log) {
        return {link, table, log, indicators, terminals, queryTimer, refreshTimer, boxes, form};
    }
};

}  // namespace consulta::testing
