// Any bytes after the magic: a result or a DatabaseError, never a crash, hang or huge allocation.
// A malformed packet's error points inside the packet; a binding error points nowhere. A result
// is written in the XML form as a packet that reads again and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/BinaryPacketReader.h"
#include "catalogue/Errors.h"
#include "catalogue/XmlPacketReader.h"
#include "catalogue/XmlPacketWriter.h"
#include "tests/catalogue/fuzz/WrittenBackStable.h"

using namespace consulta::catalogue;
using fuzzing::writtenBackStable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Most inputs would stop at the magic, so it is supplied and the fuzzer spends its time on
    // the rest.
    std::vector<unsigned char> bytes{0x96, 0x19, 0xE0, 0xBD};
    bytes.insert(bytes.end(), data, data + size);
    try {
        writtenBackStable(binarypacket::read(bytes));
    } catch (const DatabaseError& error) {
        const bool malformed = std::string_view(error.what()) == "Mismatch in datapacket.";
        if (malformed != error.byteOffset().has_value() ||
            (malformed && *error.byteOffset() > bytes.size())) {
            __builtin_trap();
        }
    }
    return 0;
}
