#include "service/PriceLookup.h"

#include <gtest/gtest.h>

#include "catalogue/ProductTable.h"
#include "tests/support/RegionalFixtures.h"

using namespace consulta::catalogue;
using namespace consulta::service;
using namespace consulta::testing;

namespace {

ProductData shopWithWeighedItems() {
    ProductData data;
    data.append({rowstate::kInserted, "7891000315507", "ACUCAR 1KG", 4.99});
    data.append({rowstate::kInserted, "4001", "QUEIJO PRATO KG", 39.90});
    // A label-shaped barcode the table holds as it is, below the item its code names.
    data.append({rowstate::kInserted, "2140019999990", "CESTA FIXA", 5});
    data.append({rowstate::kInserted, "12345", "PAO DE QUEIJO", 14.90});
    data.append({rowstate::kInserted, "10085", "ALCATRA KG", 29.90});   // filed without its zero
    data.append({rowstate::kInserted, "0777", "MORTADELA KG", 19.99});  // filed with its zero
    data.append({rowstate::kInserted, "42", "BOLO", 0});
    data.append({rowstate::kInserted, "4002", "SALAME KG", std::nullopt});
    return data;
}

}  // namespace

TEST(PriceLookupTest, WeighedItemLabelsAnswerTheItemAndTheLabelsTotal) {
    ProductTable table{brazilianSettings()};
    table.open(shopWithWeighedItems());
    PriceLookup lookup(table);
    lookup.setLabelLayouts(LabelLayouts::parse("21CCCCWWWWWWD,22CCCCCPPPPPD,2CCCCCCWWWWWD"));
    struct Case {
        std::u16string barcode;
        bool found;
        std::u16string description;
        std::u16string price;
        std::u16string reason;
    };
    const Case cases[] = {
        {u"7891000315507", true, u"ACUCAR 1KG", u"4,99", u""},        // no label: as today
        {u"2140010005003", true, u"QUEIJO PRATO KG", u"19,95", u""},  // 4-digit code, 0,5 kg at 39,90
        {u"2212345002849", true, u"PAO DE QUEIJO", u"2,84", u""},     // 5 digits, the price printed
        {u"2010085025049", true, u"ALCATRA KG", u"74,87", u""},       // 6 digits, 2,504 kg at 29,90
        {u"2107770012504", true, u"MORTADELA KG", u"24,99", u""},     // code with its zero: 1,25 kg
        {u"2200042019901", true, u"BOLO", u"19,9", u""},              // 00042 filed as 42
        {u"2140019999990", true, u"CESTA FIXA", u"5", u""},           // held as it is: not a label
        {u"2140020007509", true, u"SALAME KG", u"", u""},             // no price per kilogram
        {u"2299999001008", false, u"", u"", u""},                     // no item 99999
        {u"2140010005004", false, u"", u"",
         u"Etiqueta de balança 2140010005004 (21CCCCWWWWWWD): dígito verificador 4, o certo é 3."},
    };
    for (const auto& c : cases) {
        const PriceAnswer answer = lookup.answer(c.barcode);
        const std::string barcode(c.barcode.begin(), c.barcode.end());
        ASSERT_EQ(answer.found, c.found) << barcode;
        ASSERT_EQ(answer.description, c.description) << barcode;
        ASSERT_EQ(answer.price, c.price) << barcode;
        ASSERT_EQ(answer.notFoundReason, c.reason) << barcode;
        if (c.found) {
            ASSERT_EQ(table.descriptionText(), c.description) << barcode << ": the found item is current";
        }
    }
}

TEST(PriceLookupTest, WithoutLayoutsALabelIsAnOrdinaryBarcode) {
    ProductTable table{brazilianSettings()};
    table.open(shopWithWeighedItems());
    PriceLookup lookup(table);
    ASSERT_FALSE(lookup.answer(u"2140010005003").found);
    ASSERT_TRUE(lookup.answer(u"2140019999990").found);
    // Nor is a wrong check digit worth a word when nothing reads labels.
    ASSERT_EQ(lookup.answer(u"2140010005004").notFoundReason, u"");
}

TEST(PriceLookupTest, TheEarlierKeyWinsWhereverItStands) {
    ProductData data;
    data.append({rowstate::kInserted, "10085", "SEM ZERO", 10});
    data.append({rowstate::kInserted, "010085", "COM ZERO", 20});
    data.append({rowstate::kInserted, "2010085025049", "COMO ESTA", 30});
    ProductTable table{brazilianSettings()};
    table.open(std::move(data));
    PriceLookup lookup(table);
    lookup.setLabelLayouts(LabelLayouts::parse("2CCCCCCWWWWWD"));
    ASSERT_EQ(lookup.answer(u"2010085025049").description, u"COMO ESTA");
    table.first();
    table.next();
    table.next();
    table.remove();
    ASSERT_EQ(lookup.answer(u"2010085025049").description, u"COM ZERO");
}
