#include "service/PriceLookup.h"

#include <gtest/gtest.h>

#include "catalogue/ListImport.h"
#include "catalogue/ProductTable.h"
#include "catalogue/csv/ProductCsv.h"
#include "tests/support/RegionalFixtures.h"

#include <chrono>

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

namespace {

// A clock a test sets: the local time in Brasília (UTC-3).
class BrasiliaClock final : public consulta::common::LocalClock {
public:
    consulta::common::LocalTime now() const override { return now_; }
    void setLocal(int year, unsigned month, unsigned day, int hour, int minute, int second) {
        using namespace std::chrono;
        const sys_seconds local = sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month),
                                                          std::chrono::day(day))) +
                                  hours(hour) + minutes(minute) + seconds(second);
        now_ = {time_point_cast<system_clock::duration>(local + hours(3)), -hours(3)};
    }

private:
    consulta::common::LocalTime now_;
};

}  // namespace

TEST(PriceLookupTest, ThePromotionalPriceHoldsFromItsFirstLocalMidnightToItsLast) {
    ProductTable table{brazilianSettings()};
    table.open(shopWithWeighedItems());
    ProductOffer coffee;
    coffee.promotionalPrice = 990;
    coffee.promotionStart = *dayOf(2027, 1, 3);
    coffee.promotionEnd = *dayOf(2027, 1, 5);
    table.replaceOffer(0, coffee);  // ACUCAR 1KG, R$ 4,99
    ProductOffer cheese;
    cheese.promotionalPrice = 2'990;  // R$ 29,90/kg instead of 39,90
    cheese.promotionEnd = *dayOf(2027, 1, 5);
    table.replaceOffer(1, cheese);
    BrasiliaClock clock;
    PriceLookup lookup(table);
    lookup.setClock(clock);
    lookup.setLabelLayouts(LabelLayouts::parse("21CCCCWWWWWWD"));
    struct Case {
        int day, hour, minute, second;
        std::u16string product;
        std::u16string label;  // 0,5 kg of QUEIJO PRATO KG
        bool promotional;
    };
    const Case cases[] = {
        {2, 23, 59, 59, u"4,99", u"14,95", false},  // the label's item is on promotion already
        {3, 0, 0, 0, u"9,9", u"14,95", true},      {5, 12, 0, 0, u"9,9", u"14,95", true},
        {5, 23, 59, 59, u"9,9", u"14,95", true},  // the last day to its end: UTC has long turned
        {6, 0, 0, 0, u"4,99", u"19,95", false},
    };
    for (const auto& c : cases) {
        clock.setLocal(2027, 1, static_cast<unsigned>(c.day), c.hour, c.minute, c.second);
        const PriceAnswer product = lookup.answer(u"7891000315507");
        ASSERT_EQ(product.price, c.product) << "day " << c.day << " " << c.hour << "h";
        ASSERT_EQ(product.promotional, c.promotional) << "day " << c.day << " " << c.hour << "h";
        const PriceAnswer label = lookup.answer(u"2140010005003");
        ASSERT_EQ(label.price, c.label) << "day " << c.day << " " << c.hour << "h";
        ASSERT_EQ(label.description, u"QUEIJO PRATO KG");
    }
    // A promotional price of its own on a label printed with its price: the label stands.
    lookup.setLabelLayouts(LabelLayouts::parse("22CCCCCPPPPPD"));
    table.replaceOffer(3, cheese);  // PAO DE QUEIJO
    clock.setLocal(2027, 1, 4, 10, 0, 0);
    ASSERT_EQ(lookup.answer(u"2212345002849").price, u"2,84");
}

// Regular price, promotion's last day, price per unit and its unit, label weight and price per
// kilogram: what web terminals get beside the price.
TEST(PriceLookupTest, WebTerminalsGetThePromotionTheUnitPriceAndTheLabelsWeight) {
    ProductTable table{brazilianSettings()};
    table.open(shopWithWeighedItems());
    ProductOffer sugar;
    sugar.promotionalPrice = 990;
    sugar.promotionEnd = *dayOf(2027, 1, 5);
    sugar.unit = MeasureUnit::Gram;
    sugar.quantity = 500'000;
    table.replaceOffer(0, sugar);
    ProductOffer cheese;
    cheese.soldByWeight = true;
    table.replaceOffer(1, cheese);
    ProductOffer milk;
    milk.unit = MeasureUnit::Millilitre;
    milk.quantity = 0;  // no quantity to divide by: no price per unit
    table.replaceOffer(3, milk);
    BrasiliaClock clock;
    clock.setLocal(2027, 1, 5, 20, 0, 0);
    PriceLookup lookup(table);
    lookup.setClock(clock);
    lookup.setLabelLayouts(LabelLayouts::parse("21CCCCWWWWWWD,22CCCCCPPPPPD"));
    ASSERT_EQ(lookup.answer(u"7891000315507").webFields, u"4,99\t2027-01-05\t19,8\tkg\t\t");
    ASSERT_EQ(lookup.answer(u"4001").webFields, u"\t\t39,9\tkg\t\t");
    ASSERT_EQ(lookup.answer(u"2140010005003").webFields, u"\t\t\t\t0,5\t39,9");
    ASSERT_EQ(lookup.answer(u"2212345002849").webFields, u"");  // the price printed: nothing more
    ASSERT_EQ(lookup.answer(u"12345").webFields, u"");
    ASSERT_EQ(lookup.answer(u"10085").webFields, u"");
    clock.setLocal(2027, 1, 6, 0, 0, 0);
    ASSERT_EQ(lookup.answer(u"7891000315507").webFields, u"\t\t9,98\tkg\t\t");
}

// The shop's list brings the promotion; the terminals get the price before, during and after
// it, and a later list that leaves the promotion's columns out keeps it.
TEST(PriceLookupTest, AListsPromotionIsWhatTheTerminalsAreToldOnItsDays) {
    ProductTable table{brazilianSettings()};
    table.open(shopWithWeighedItems());
    auto apply = [&](const std::string& csv) {
        consulta::catalogue::csv::productcsv::Import import = consulta::catalogue::csv::productcsv::read(csv);
        ASSERT_TRUE(import.refusals.empty());
        ListImport list(table, ProductList(std::move(import.data), ListKind::Changes), u"promo.csv", 50);
        while (list.step(std::chrono::seconds(1)) == ListImport::Progress::Working) {
        }
    };
    apply(
        "C\xC3\xB3"
        "digo;Descri\xC3\xA7\xC3\xA3o;Pre\xC3\xA7o;Pre\xC3\xA7o promocional;"
        "In\xC3\xAD"
        "cio da promo\xC3\xA7\xC3\xA3o;Fim da promo\xC3\xA7\xC3\xA3o\r\n"
        "7891000315507;ACUCAR 1KG;4,99;3,99;04/01/2027;05/01/2027\r\n");
    BrasiliaClock clock;
    PriceLookup lookup(table);
    lookup.setClock(clock);
    const std::pair<unsigned, std::u16string> days[] = {
        {3, u"4,99"}, {4, u"3,99"}, {5, u"3,99"}, {6, u"4,99"}};
    for (const auto& [day, price] : days) {
        clock.setLocal(2027, 1, day, 23, 59, 59);
        ASSERT_EQ(lookup.answer(u"7891000315507").price, price) << "day " << day;
    }
    apply("BarCode;Produto;Preco\r\n7891000315507;ACUCAR 1KG;5,49\r\n");
    clock.setLocal(2027, 1, 5, 8, 0, 0);
    ASSERT_EQ(lookup.answer(u"7891000315507").price, u"3,99");
    ASSERT_EQ(table.currentPrice(), 5.49);
}

// The records with short barcodes are noted once per state of the table: every change that
// moves or adds one is seen by the next label.
TEST(PriceLookupTest, ALabelFindsItsItemAfterTheTableChanged) {
    ProductTable table{brazilianSettings()};
    table.open(shopWithWeighedItems());
    PriceLookup lookup(table);
    lookup.setLabelLayouts(LabelLayouts::parse("21CCCCWWWWWWD"));
    ASSERT_FALSE(lookup.answer(u"2100010000019").found);  // no item 0001 yet
    table.first();
    table.insert();
    table.setFieldText(ProductField::Barcode, u"1");
    table.setFieldText(ProductField::Description, u"NOVO KG");
    table.setFieldText(ProductField::Price, u"10");
    table.post();
    ASSERT_EQ(lookup.answer(u"2100010000019").description, u"NOVO KG");
    ASSERT_EQ(lookup.answer(u"2140010005003").description, u"QUEIJO PRATO KG");
    table.moveTo(0);
    table.remove();  // every short barcode's row moves up by one
    ASSERT_FALSE(lookup.answer(u"2100010000019").found);
    ASSERT_EQ(lookup.answer(u"2140010005003").description, u"QUEIJO PRATO KG");
    ASSERT_EQ(table.currentRow(), 1u);
    table.close();
    table.open(shopWithWeighedItems());  // another table, its change count from 0 again
    table.moveTo(7);
    table.remove();
    ASSERT_EQ(lookup.answer(u"2140010005003").description, u"QUEIJO PRATO KG");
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
