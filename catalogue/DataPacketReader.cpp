/*
 * Picks the reader by the leading bytes: whatever lacks the binary magic, empty input included,
 * goes to the XML reader to accept or refuse.
 */
#include "catalogue/DataPacketReader.h"

#include <string_view>

#include "catalogue/BinaryPacketReader.h"
#include "catalogue/XmlPacketReader.h"

namespace consulta::catalogue::datapacket {

ProductData read(std::span<const unsigned char> bytes) {
    if (binarypacket::hasMagic(bytes)) {
        return binarypacket::read(bytes);
    }
    return xmlpacket::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace consulta::catalogue::datapacket
