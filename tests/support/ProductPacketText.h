// Test support: the XML product file with the table's three fields, around the rows a test
// gives (ROW elements as the file holds them).
#pragma once

#include <string>
#include <string_view>

namespace consulta::testing {

inline std::string productPacket(std::string_view rows) {
    std::string packet =
        R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
        R"(<FIELD attrname="BarCode" fieldtype="string" WIDTH="50"/><FIELD attrname="Produto" )"
        R"(fieldtype="string" WIDTH="20"/><FIELD attrname="Preco" fieldtype="r8" SUBTYPE="Money"/>)"
        R"(</FIELDS><PARAMS/></METADATA><ROWDATA>)";
    packet += rows;
    packet += "</ROWDATA></DATAPACKET>";
    return packet;
}

}  // namespace consulta::testing
