/*
 * Checks the catalogue tool's CSV writer and parser, first against each other and then with a
 * hand-written file full of errors. The parser returns the rows it could read and reports the
 * others through the caller's list of problems, so both results have to be looked at.
 */
#include <gtest/gtest.h>

#include "PacketSamples.h"
#include "ProductCsv.h"

using namespace consulta::catalogue;
using namespace consulta::cataloguetool;
using namespace consulta::testing;

namespace {

TEST(ProductFileCsvTest, ExportAndImportKeepTheCurrentRecords) {
    ProductData data = samples::everyRule();
    std::vector<std::string> problems;
    ProductData back = productcsv::parse(productcsv::write(data), problems);
    EXPECT_TRUE(problems.empty());
    ProductData expected;
    // Versions that are not current are not exported, and the row state comes back as 0.
    for (const ProductVersion& v : data.versions) {
        if (isCurrent(v)) {
            expected.versions.push_back({0, v.barcode, v.description, v.price});
        }
    }
    EXPECT_EQ(back, expected);
}

TEST(ProductFileCsvTest, ReportsEveryBadRowWithItsLine) {
    std::vector<std::string> problems;
    ProductData data = productcsv::parse(
        "BarCode,Produto,Preco\r\n"
        "789,\"A, \"\"B\"\"\",\"3,5\"\r\n"
        "\"78\n9\",\"\",\r\n"
        ",XXXXXXXXXXXXXXXXXXXXX,1\n"
        "1,\xE2\x88\x9E,2\n"
        "2,ok,1.2.3\n"
        "3,x\n"
        "\n"
        "4,\"y,1\n",
        problems);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "line 5: Produto is longer than 20 characters",
                            "line 6: Produto holds a character outside windows-1252",
                            "line 7: Preco \"1.2.3\" is not a number",
                            "line 8: 3 fields expected, found 2",
                            "line 10: quoted field not closed",
                        }));
    // Bad rows are left out without losing the good ones.
    ASSERT_EQ(data.versions.size(), 2u);
    EXPECT_EQ(data.versions[0], (ProductVersion{0, "789", "A, \"B\"", 3.5}));
    EXPECT_EQ(data.versions[1], (ProductVersion{0, "78\n9", "", std::nullopt}));

    problems.clear();
    productcsv::parse("Codigo,Produto,Preco\n", problems);
    EXPECT_EQ(problems, std::vector<std::string>{"line 1: the header must be BarCode,Produto,Preco"});
}

}  // namespace
