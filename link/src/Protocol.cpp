#include "link/src/Protocol.h"

#include <algorithm>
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

std::string foundFrame(std::string_view barcode, const char16_t* description, const char16_t* price,
                       bool web) {
    // The price up to the mark, read no further than its field could take.
    const std::size_t readLimit = 2 * kMaxFieldBytes + 1;
    std::size_t length = 0;
    while (price != nullptr && length < readLimit && price[length] != u'\0' &&
           price[length] != kWebFieldsMark) {
        ++length;
    }
    if (price == nullptr || price[length] != kWebFieldsMark) {
        return frame(kFound,
                     {barcode, toWireField(description, kMaxFieldBytes), toWireField(price, kMaxFieldBytes)});
    }
    const std::u16string alone(price, length);
    std::string out = frame(kFound, {barcode, toWireField(description, kMaxFieldBytes),
                                     toWireField(alone.c_str(), kMaxFieldBytes)});
    if (!web) {
        return out;
    }
    out.pop_back();  // the LF, put back after the web fields
    // Read no further than all the fields could take, however long one of them is.
    const char16_t* field = price + length + 1;
    std::size_t budget = kMaxWebFields * (2 * kMaxWebFieldBytes + 1);
    for (std::size_t n = 0; n < kMaxWebFields; ++n) {
        std::size_t end = 0;
        while (end < budget && field[end] != u'\0' && field[end] != u'\t') {
            ++end;
        }
        out += '\t';
        out += toWireField(std::u16string(field, std::min(end, 2 * kMaxWebFieldBytes)).c_str(),
                           kMaxWebFieldBytes);
        if (end == budget || field[end] != u'\t') {
            break;
        }
        budget -= end + 1;
        field += end + 1;
    }
    out += '\n';
    return out;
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
