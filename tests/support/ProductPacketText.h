// Test support: the XML product file with the table's three fields, or with the offer's six
// after them, around the rows a test gives (ROW elements as the file holds them).
#pragma once

#include <string>
#include <string_view>

namespace consulta::testing {

inline std::string productPacketWith(std::string_view rows, std::string_view furtherFields) {
    std::string packet =
        R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
        R"(<FIELD attrname="BarCode" fieldtype="string" WIDTH="50"/><FIELD attrname="Produto" )"
        R"(fieldtype="string" WIDTH="20"/><FIELD attrname="Preco" fieldtype="r8" SUBTYPE="Money"/>)";
    packet += furtherFields;
    packet += R"(</FIELDS><PARAMS/></METADATA><ROWDATA>)";
    packet += rows;
    packet += "</ROWDATA></DATAPACKET>";
    return packet;
}

inline std::string productPacket(std::string_view rows) {
    return productPacketWith(rows, {});
}

// Rows may carry PrecoPromocional, InicioPromocao and FimPromocao (AAAAMMDD), Unidade,
// Quantidade and Pesavel (TRUE or FALSE).
inline std::string offerPacket(std::string_view rows) {
    return productPacketWith(
        rows,
        R"(<FIELD attrname="PrecoPromocional" fieldtype="r8" SUBTYPE="Money"/>)"
        R"(<FIELD attrname="InicioPromocao" fieldtype="date"/><FIELD attrname="FimPromocao" fieldtype="date"/>)"
        R"(<FIELD attrname="Unidade" fieldtype="string" WIDTH="2"/><FIELD attrname="Quantidade" fieldtype="r8"/>)"
        R"(<FIELD attrname="Pesavel" fieldtype="boolean"/>)");
}

}  // namespace consulta::testing
