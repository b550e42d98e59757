// Any text: a result or a DatabaseError, never a crash, hang or huge allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Errors.h"
#include "XmlPacketReader.h"

using namespace consulta::catalogue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        XmlPacketReader::read(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const DatabaseError&) {
    }
    return 0;
}
