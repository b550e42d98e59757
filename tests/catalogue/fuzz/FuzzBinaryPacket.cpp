// Any bytes after the magic: a result or a DatabaseError, never a crash, hang or huge allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BinaryPacketReader.h"
#include "Errors.h"

using namespace consulta::catalogue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Most inputs would stop at the magic, so it is supplied and the fuzzer spends its time on
    // the rest.
    std::vector<unsigned char> bytes{0x96, 0x19, 0xE0, 0xBD};
    bytes.insert(bytes.end(), data, data + size);
    try {
        BinaryPacketReader::read(bytes);
    } catch (const DatabaseError&) {
    }
    return 0;
}
