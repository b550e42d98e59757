// Cuts a byte stream into frames: lines ended by LF (a CR just before the LF is dropped),
// each checked by the wire's text rules (checkWireText).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace termlink {

enum class FrameError { None, TooLong, InvalidUtf8, ControlCharacter, FormatCharacter, UnpairedMark };

// The reason as the server states it in an ERROR frame.
std::string_view describe(FrameError error);

class FrameParser {
public:
    // maxLength: most bytes a frame may have before its LF (a CR counts).
    explicit FrameParser(std::size_t maxLength);

    // Appends bytes and moves every complete frame into `frames`, in order. Stops at the first
    // bad frame and returns why; from then on the parser is spent and every feed returns that
    // error. Memory stays below maxLength + 1 bytes whatever is fed.
    FrameError feed(std::string_view bytes, std::vector<std::string>& frames);

    // Bytes of an unfinished frame are waiting for their LF.
    bool hasPartial() const { return !partial_.empty(); }

private:
    FrameError fail(FrameError error);

    std::size_t maxLength_;
    std::string partial_;
    FrameError error_ = FrameError::None;
};

// The TAB-separated fields of a frame; a frame always has at least one (maybe empty) field.
std::vector<std::string_view> splitFields(std::string_view frame);

}  // namespace termlink
