// Products found by barcode or words of the description: what a word matches (the start of a
// word, whatever its case or accents), several words together, the cap and the count, and a
// table that changed since the last search (old versions and deleted records are not found).
#include "catalogue/ProductSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ProductTable.h"

using namespace consulta::catalogue;

namespace {

ProductData shopData() {
    ProductData data;
    data.append({4, "7891000100103", "CAF\xC9 PIL\xC3O 500G", 12.9});  // CAFÉ PILÃO
    data.append({4, "7891000200200",
                 "A\xC7\xDA"
                 "CAR REFINADO 1KG",
                 4.5});  // AÇÚCAR
    data.append({4, "2000000000022", "CAFETEIRA EL\xC9TRICA", 89.9});
    data.append({4, "2000000000039", "P\xC3O DE QUEIJO", 0.5});
    data.append({4, "7896000000017", "LEITE <b>INTEGRAL</b>", 4.99});
    return data;
}

std::vector<std::string> barcodesFound(const ProductData& data, const ProductSearch::Found& found) {
    std::vector<std::string> barcodes;
    for (const std::uint32_t version : found.versions) {
        barcodes.emplace_back(*data.version(version).barcode);
    }
    return barcodes;
}

}  // namespace

TEST(ProductSearchTest, AWordMatchesTheStartOfAWordOfTheDescriptionOrTheBarcode) {
    const ProductData data = shopData();
    struct Case {
        std::string query;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"cafe", {"7891000100103", "2000000000022"}},  // accents and case dropped, a word's start
        {"CAF\xC9", {"7891000100103", "2000000000022"}},
        {"cafeteira", {"2000000000022"}},
        {"feteira", {}},  // inside a word is not a word
        {"acucar", {"7891000200200"}},
        {"pao queijo", {"2000000000039"}},  // every word, in any order
        {"queijo pao", {"2000000000039"}},
        {"cafe 500g", {"7891000100103"}},
        {"cafe queijo", {}},
        {"7891000", {"7891000100103", "7891000200200"}},  // a barcode's start
        {"100103", {}},
        {"2000000000039", {"2000000000039"}},
        {"integral", {"7896000000017"}},  // markup is only text, its words are words
        {"b", {"7896000000017"}},
        {"  pilao,  ", {"7891000100103"}},
    };
    ProductSearch search;
    for (const Case& each : cases) {
        const ProductSearch::Found found = search.search(data, each.query, 10);
        EXPECT_EQ(barcodesFound(data, found), each.found) << each.query;
        EXPECT_EQ(found.total, each.found.size()) << each.query;
    }
}

TEST(ProductSearchTest, ResultsAreCappedAndAllAreCounted) {
    const ProductData data = shopData();
    ProductSearch search;
    const ProductSearch::Found some = search.search(data, "", 2);
    EXPECT_EQ(barcodesFound(data, some), (std::vector<std::string>{"7891000100103", "7891000200200"}));
    EXPECT_EQ(some.total, 5U);
    const ProductSearch::Found words = search.search(data, "cafe", 1);
    EXPECT_EQ(words.versions.size(), 1U);
    EXPECT_EQ(words.total, 2U);
}

// The block follows the table through its changes: a changed record is found by its new words
// only, once; a deleted one not at all; a new one at once.
TEST(ProductSearchTest, ATableThatChangedIsSearchedAsItIsNow) {
    ProductTable table;
    table.open(shopData());
    ProductSearch search;
    EXPECT_EQ(search.search(table.storedData(), "cafe", 10).total, 2U);
    table.moveTo(0);
    table.edit();
    table.setFieldText(ProductField::Description, u"CH\u00C1 MATE");
    table.post();
    table.moveTo(2);
    table.remove();
    table.append();
    table.setFieldText(ProductField::Barcode, u"123");
    table.setFieldText(ProductField::Description, u"CAFÉ NOVO");
    table.post();
    const ProductData& data = table.storedData();
    EXPECT_EQ(barcodesFound(data, search.search(data, "cafe", 10)), (std::vector<std::string>{"123"}));
    EXPECT_EQ(barcodesFound(data, search.search(data, "cha mate", 10)),
              (std::vector<std::string>{"7891000100103"}));
    EXPECT_EQ(search.search(data, "pilao", 10).total, 0U);
    EXPECT_EQ(search.search(data, "", 10).total, 5U);
    EXPECT_EQ(search.versionsKept(), data.versions.size());
}

// Made in steps before the first search, the block answers as one made at once.
TEST(ProductSearchTest, ABlockMadeInStepsAnswersAsOneMadeAtOnce) {
    const ProductData data = shopData();
    ProductSearch steps;
    EXPECT_FALSE(steps.prepare(data, 2));
    EXPECT_EQ(steps.versionsKept(), 2U);
    EXPECT_FALSE(steps.prepare(data, 2));
    EXPECT_TRUE(steps.prepare(data, 2));
    EXPECT_TRUE(steps.prepare(data, 2));
    ProductSearch once;
    for (const char* query : {"cafe", "leite integral", "2000", ""}) {
        EXPECT_EQ(steps.search(data, query, 10).versions, once.search(data, query, 10).versions) << query;
    }
}
