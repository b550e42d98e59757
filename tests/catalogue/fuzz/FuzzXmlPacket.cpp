// Any text: a result or a DatabaseError, never a crash, hang or huge allocation. A malformed
// packet's error points inside the text; a binding error points nowhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Errors.h"
#include "XmlPacketReader.h"

using namespace consulta::catalogue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        xmlpacket::read(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const DatabaseError& error) {
        const bool malformed = std::string_view(error.what()) == "Mismatch in datapacket.";
        if (malformed != error.byteOffset().has_value() || (malformed && *error.byteOffset() > size)) {
            __builtin_trap();
        }
    }
    return 0;
}
