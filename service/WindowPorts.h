// What the terminal service touches in the window, as small interfaces: the window
// implements them with its widgets, tests with fakes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace consulta::service {

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The multi-line text box that holds the activity log.
class LogDocument {
public:
    virtual ~LogDocument() = default;
    virtual bool isEmpty() const = 0;
    virtual bool endsWithLineBreak() const = 0;
    // Adds text at the very end, outside the box's undo history. Constant cost.
    virtual void insertAtEnd(std::u16string_view text) = 0;
    // Caret to the very end, selection dropped, view scrolled so the caret shows.
    virtual void moveCaretToEnd() = 0;
    virtual void clearAll() = 0;
};

// The start/stop button's caption and the navigation panel's state indicators: they show the
// service's state, which the service keeps itself.
class ServiceIndicators {
public:
    virtual ~ServiceIndicators() = default;
    virtual void setStartCaption(std::u16string_view caption) = 0;
    virtual void setMonitorCaptionColour(Rgb colour) = 0;
    virtual void setMessagesEnabled(bool enabled) = 0;
};

// The connected-terminal list. Changes made through this interface never run the pick.
class TerminalListView {
public:
    virtual ~TerminalListView() = default;
    virtual void clear() = 0;
    // Throws ListError("Unable to insert a line") when the list cannot take the entry.
    virtual void append(std::u16string_view entry) = 0;
    virtual int selectedPosition() const = 0;  // -1: no entry selected
    virtual void setSelectedPosition(int position) = 0;
};

// A periodic timer on the user-interface thread. Enabling an enabled timer or disabling a
// disabled one changes nothing; enabling starts a full interval.
class ServiceTimer {
public:
    virtual ~ServiceTimer() = default;
    virtual void setEnabled(bool enabled) = 0;
};

// The modal message box: returns once the operator pressed OK; ticks go on meanwhile.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void showMessage(std::u16string_view text) = 0;
};

// The message page's edit boxes.
class MessageForm {
public:
    virtual ~MessageForm() = default;
    virtual std::u16string line1() const = 0;
    virtual std::u16string line2() const = 0;
    virtual std::u16string displayTimeText() const = 0;
};

}  // namespace consulta::service
