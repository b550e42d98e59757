// A small table that exercises every rule of the XML form: all nine escapes, accented
// code-page letters, blank and empty fields, row states, the change log and typical prices.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/ProductData.h"
#include "tests/support/VersionList.h"

namespace consulta::testing::samples {

inline catalogue::ProductData everyRule() {
    catalogue::ProductData data;
    setVersions(data, {
                          {4, "7891000100103", "CAF\xC9 & LEITE <1L>", 3.5},
                          {0, "789",
                           "A\xC7\xDA"
                           "CAR \"ESP\" 'A'",
                           10.0},
                          {5, "", "TAB\tCR\rLF\nBS\\", 0.99},
                          {12, std::nullopt, "", 2.675},
                          {6, "7890000000017", std::nullopt, std::nullopt},
                          {0, "  X ", "\xC3\xD5\xC7 \x80", 1234.5},
                          {0, "0", "ZERO", 0.0},
                          {0, "1", "NEG", -2.5},
                      });
    data.changeLog = {{1, 0, 4}, {4, 3, 8}, {5, 0, 2}};
    return data;
}

// Another program's packet: two fields the table does not take, one between its own and one
// after them, with values, blanks and an empty text (tests/data/xml-packet-extra-fields).
inline catalogue::ProductData withExtraFields() {
    catalogue::ProductData data;
    setVersions(data, {
                          {5, "7891000100103", "CAFE", 3.5},
                          {4, "7891000100110", "LEITE", 4.99},
                          {12, "7891000100103", "CAFE EXTRA", 3.5},
                          {4, "7891000100127", "ACUCAR", 5.25},
                      });
    data.changeLog = {{1, 0, 4}, {2, 0, 4}, {3, 1, 8}};
    data.extraFields = {
        {"Estoque", {{"attrname", "Estoque"}, {"fieldtype", "i4"}, {"required", "true"}}, 1},
        {"Obs", {{"attrname", "Obs"}, {"fieldtype", "string"}, {"WIDTH", "30"}}, 3},
    };
    const std::string note = "1'5 kg & <novo>";
    data.extraValues = {"12", note, "-3", "", "12", note, std::nullopt, std::nullopt};
    return data;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace consulta::testing::samples
