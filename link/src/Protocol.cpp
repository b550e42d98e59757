/*
 * Builds each outgoing frame as a command, its fields each preceded by a TAB, and a closing LF.
 * The joining helper checks nothing, so a TAB or LF inside a field would change the frame's shape;
 * descriptions, prices and message lines therefore go through toWireField first, while barcodes
 * and reasons are written as given.
 */
#include "link/src/Protocol.h"

#include <charconv>

#include "link/src/WireText.h"

namespace termlink::protocol {
namespace {

std::string frame(std::string_view command, std::initializer_list<std::string_view> fields) {
    std::string out(command);
    for (std::string_view field : fields) {
        out += '\t';
        out += field;
    }
    out += '\n';
    return out;
}

}  // namespace

std::string foundFrame(std::string_view barcode, const char16_t* description, const char16_t* price) {
    return frame(kFound,
                 {barcode, toWireField(description, kMaxFieldBytes), toWireField(price, kMaxFieldBytes)});
}

std::string notFoundFrame(std::string_view barcode) {
    return frame(kNotFound, {barcode});
}

std::string messageFrame(const char16_t* line1, const char16_t* line2, std::int32_t time) {
    // The longest value, -2147483648, takes 11 characters, so to_chars can't run out of room and
    // its error code needs no check.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, time);
    return frame(kMessage, {toWireField(line1, kMaxFieldBytes), toWireField(line2, kMaxFieldBytes),
                            std::string_view(digits, static_cast<std::size_t>(result.ptr - digits))});
}

std::string busyFrame(std::string_view barcode) {
    return frame(kBusy, {barcode});
}

std::string pongFrame() {
    return frame(kPong, {});
}

std::string errorFrame(std::string_view reason) {
    return frame(kError, {reason});
}

}  // namespace termlink::protocol
