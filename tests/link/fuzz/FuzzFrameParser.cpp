// Feeds arbitrary bytes, cut at arbitrary places, to the frame parser and checks what any
// frame it lets through promises: bounded, one line, clean UTF-8 text that converts and
// goes back onto the wire unchanged in length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/Utf8.h"
#include "link/src/FrameParser.h"
#include "link/src/Protocol.h"
#include "link/src/WireText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks how the stream is cut into reads.
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    termlink::FrameParser parser(termlink::protocol::kMaxTerminalFrame);
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        if (parser.feed(bytes.substr(at, step), frames) != termlink::FrameError::None) {
            break;
        }
    }
    for (const std::string& frame : frames) {
        if (frame.size() > termlink::protocol::kMaxTerminalFrame || frame.find('\n') != std::string::npos ||
            frame.find('\r') != std::string::npos ||
            termlink::checkWireText(frame) != termlink::TextError::None) {
            std::abort();
        }
        const std::u16string text = consulta::common::utf8::toUtf16(frame);
        // TAB is the only control character a frame may hold; it travels back as a space.
        if (termlink::toWireField(text.c_str(), 4 * frame.size()).size() != frame.size()) {
            std::abort();
        }
        for (std::string_view field : termlink::splitFields(frame)) {
            if (field.find('\t') != std::string_view::npos) {
                std::abort();
            }
        }
    }
    return 0;
}
