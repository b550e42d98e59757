// Any text: a result or a DatabaseError, never a crash, hang or huge allocation. A malformed
// packet's error points inside the text; a binding error points nowhere. A result is written
// back as a packet that reads again and writes the same bytes.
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
