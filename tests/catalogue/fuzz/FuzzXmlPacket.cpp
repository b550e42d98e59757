// Any text: a result or a DatabaseError, never a crash, hang or huge allocation. A malformed
// packet's error points inside the text; a binding error points nowhere. A result is written
// back as a packet that reads again and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Errors.h"
#include "XmlPacketReader.h"
#include "XmlPacketWriter.h"

using namespace consulta::catalogue;

namespace {

// What was read is written; that reads back (a text the reader refuses traps here) and writes
// the same bytes again.
void writtenBackStable(const ProductData& data) {
    const std::string first = xmlpacket::write(data);
    std::string second;
    try {
        second = xmlpacket::write(xmlpacket::read(first));
    } catch (const DatabaseError&) {
        __builtin_trap();
    }
    if (second != first) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        writtenBackStable(xmlpacket::read(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const DatabaseError& error) {
        const bool malformed = std::string_view(error.what()) == "Mismatch in datapacket.";
        if (malformed != error.byteOffset().has_value() || (malformed && *error.byteOffset() > size)) {
            __builtin_trap();
        }
    }
    return 0;
}
