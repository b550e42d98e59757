/*
 * Turns received bytes into checked text lines and splits such a line into its fields. Bytes
 * gather in `partial_` across calls until a LF arrives; the line is then checked, copied to the
 * caller's vector and the buffer emptied for the next. The first failure is stored and answers
 * every later feed, so the parser can't resume after one.
 */
#include "link/src/FrameParser.h"

#include "link/src/WireText.h"

namespace termlink {

std::string_view describe(FrameError error) {
    switch (error) {
        case FrameError::None:
            return "none";
        case FrameError::TooLong:
            return "frame too long";
        case FrameError::InvalidUtf8:
            return "invalid UTF-8";
        case FrameError::ControlCharacter:
            return "control character";
        case FrameError::FormatCharacter:
            return "format character";
        case FrameError::UnpairedMark:
            return "unpaired mark";
    }
    return "bad frame";
}

FrameParser::FrameParser(std::size_t maxLength) : maxLength_(maxLength) {}

FrameError FrameParser::fail(FrameError error) {
    error_ = error;
    // The connection is finished; keep nothing of it.
    std::string().swap(partial_);
    return error;
}

FrameError FrameParser::feed(std::string_view bytes, std::vector<std::string>& frames) {
    if (error_ != FrameError::None) {
        return error_;
    }
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::size_t take = lf == std::string_view::npos ? bytes.size() : lf;
        // Refuse as soon as the limit is passed, without waiting for a LF that may never come.
        if (partial_.size() + take > maxLength_) {
            return fail(FrameError::TooLong);
        }
        partial_.append(bytes.substr(0, take));
        if (lf == std::string_view::npos) {
            return FrameError::None;
        }
        bytes.remove_prefix(lf + 1);
        std::string_view line = partial_;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        switch (checkWireText(line)) {
            case TextError::None:
                break;
            case TextError::InvalidUtf8:
                return fail(FrameError::InvalidUtf8);
            case TextError::ControlCharacter:
                return fail(FrameError::ControlCharacter);
            case TextError::FormatCharacter:
                return fail(FrameError::FormatCharacter);
            case TextError::UnpairedMark:
                return fail(FrameError::UnpairedMark);
        }
        // Copied before the clear below, since `line` only views `partial_`. Frames added before a
        // later bad one stay in the vector.
        frames.emplace_back(line);
        partial_.clear();
    }
    return FrameError::None;
}

std::vector<std::string_view> splitFields(std::string_view frame) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = frame.find('\t');
        // Without a TAB, `tab` is npos and substr takes the rest. "A\t" gives "A" and an empty
        // field. The views point into the caller's text, which must outlive them.
        fields.push_back(frame.substr(0, tab));
        if (tab == std::string_view::npos) {
            return fields;
        }
        frame.remove_prefix(tab + 1);
    }
}

}  // namespace termlink
