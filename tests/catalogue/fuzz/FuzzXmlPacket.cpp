// Any text: a result or a DatabaseError, never a crash, hang or huge allocation. A malformed
// packet's error points inside the text, by offset and by a line and column that lie on or
// before it; a binding error points nowhere. A result is written back as a packet that reads
// again and writes the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/Errors.h"
#include "catalogue/XmlPacketReader.h"
#include "catalogue/XmlPacketWriter.h"
#include "tests/catalogue/fuzz/WrittenBackStable.h"

using namespace consulta::catalogue;
using fuzzing::writtenBackStable;

namespace {

// A malformed packet's error gives its offset within the text, and a line and column that agree
// with it: the line counts the line ends before the offset (a line feed, a return, or both
// together), the column lies within them.
bool placedInside(const DatabaseError& error, std::string_view text) {
    if (!error.byteOffset() || !error.textPosition() || *error.byteOffset() > text.size()) {
        return false;
    }
    const std::size_t offset = *error.byteOffset();
    const TextPosition position = *error.textPosition();
    const std::string_view before = text.substr(0, offset);
    const auto lineFeeds = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    auto returns = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\r'));
    if (before.ends_with('\r') && text.substr(offset).starts_with('\n')) {
        --returns;  // the place is within that line end, on the line it ends
    }
    return position.line >= 1 + std::max(lineFeeds, returns) && position.line <= 1 + lineFeeds + returns &&
           position.column >= 1 && position.column <= offset + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        writtenBackStable(xmlpacket::read(text));
    } catch (const DatabaseError& error) {
        const bool malformed = std::string_view(error.what()) == "Mismatch in datapacket.";
        const bool placed =
            malformed ? placedInside(error, text) : !error.byteOffset() && !error.textPosition();
        if (!placed) {
            __builtin_trap();
        }
    }
    return 0;
}
