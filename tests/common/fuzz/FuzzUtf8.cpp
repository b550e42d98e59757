// Arbitrary bytes through the codec: every sequence decode() accepts encodes back to the same
// bytes, the whole-text conversion leaves no lone surrogate behind, and well-formed text makes
// the round trip to UTF-16 and back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/Utf8.h"

using namespace consulta::common;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bool valid = true;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto decoded = utf8::decode(bytes.substr(at));
        if (!decoded) {
            valid = false;
            ++at;
            continue;
        }
        std::string again;
        utf8::append(again, decoded->codePoint);
        if (again != bytes.substr(at, decoded->length) ||
            utf8::encodedLength(decoded->codePoint) != again.size()) {
            std::abort();
        }
        at += decoded->length;
    }
    if (valid != utf8::isValid(bytes)) {
        std::abort();
    }
    const std::string back = utf8::fromUtf16(utf8::toUtf16(bytes));
    if (!utf8::isValid(back) || (valid && back != bytes)) {
        std::abort();
    }
    return 0;
}
