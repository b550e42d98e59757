// What stands in for the window's panel, boxes and message page when there is no window: the
// caption, the colour and the message button left out (the service knows whether it runs),
// each box handed to a sink as a line, and no message to send.
#pragma once

#include <functional>
#include <string>

#include "service/WindowPorts.h"

namespace consulta::host {

class HeadlessPanel final : public service::ServiceIndicators,
                            public service::MessageBoxes,
                            public service::MessageForm {
public:
    using BoxSink = std::function<void(std::u16string_view text)>;
    explicit HeadlessPanel(BoxSink boxSink) : boxSink_(std::move(boxSink)) {}

    void setStartCaption(std::u16string_view) override {}
    void setMonitorCaptionColour(service::Rgb) override {}
    void setMessagesEnabled(bool) override {}

    // Returns at once: there is nobody to press OK.
    void showMessage(std::u16string_view text) override { boxSink_(text); }

    std::u16string line1() const override { return {}; }
    std::u16string line2() const override { return {}; }
    std::u16string displayTimeText() const override { return {}; }

private:
    BoxSink boxSink_;
};

}  // namespace consulta::host
