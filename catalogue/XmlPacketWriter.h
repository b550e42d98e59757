// Writes ProductData in the XML form of a data packet, the product file's form: one line of
// code-page text, every record version in record-number order and the change log.
#pragma once

#include <string>

#include "ProductData.h"

class XmlPacketWriter {
public:
    static std::string write(const ProductData& data);
};
