// For the packet fuzz targets: whatever a reader took must write back, read again and write
// the same bytes.
#pragma once

#include <string>

#include "catalogue/Errors.h"
#include "catalogue/ProductData.h"
#include "catalogue/XmlPacketReader.h"
#include "catalogue/XmlPacketWriter.h"

namespace consulta::catalogue::fuzzing {

// What was read is written; that reads back (a text the reader refuses traps here) and writes
// the same bytes again.
inline void writtenBackStable(const ProductData& data) {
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

}  // namespace consulta::catalogue::fuzzing
