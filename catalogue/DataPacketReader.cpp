#include "DataPacketReader.h"

#include <string_view>

#include "BinaryPacketReader.h"
#include "XmlPacketReader.h"

namespace consulta::catalogue {

ProductData DataPacketReader::read(std::span<const unsigned char> bytes) {
    if (BinaryPacketReader::hasMagic(bytes)) {
        return BinaryPacketReader::read(bytes);
    }
    return XmlPacketReader::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace consulta::catalogue
