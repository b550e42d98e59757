#include "catalogue/ProductOffer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "catalogue/Errors.h"
#include "catalogue/ProductTable.h"
#include "catalogue/XmlPacketReader.h"
#include "catalogue/XmlPacketWriter.h"
#include "tests/catalogue/OfferSamples.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/RegionalFixtures.h"

using namespace consulta::catalogue;
using namespace consulta::testing;

namespace {

const std::string kOffersFile = std::string(CP_TEST_DATA_DIR) + "/xml-packet-offers/DBProdutos.xml";

const std::string kPlainHead =
    R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="BarCode" fieldtype="string" WIDTH="50"/>)"
    R"(<FIELD attrname="Produto" fieldtype="string" WIDTH="20"/>)"
    R"(<FIELD attrname="Preco" fieldtype="r8" SUBTYPE="Money"/>)";

}  // namespace

TEST(ProductOfferTest, AFileWithOffersReadsAsTheyAreAndWritesBackByteForByte) {
    const std::string file = samples::readFile(kOffersFile);
    const ProductData data = xmlpacket::read(file);
    ASSERT_EQ(data.versions.size(), 6u);
    ASSERT_EQ(data.offerFields.size(), kOfferFieldCount);
    ASSERT_EQ(data.extraFields.size(), 1u);  // Estoque stays another program's field
    ASSERT_EQ(data.offers.size(), 4u);
    ASSERT_EQ(data.offers.find(0), samples::coffeeOnPromotion());
    ASSERT_EQ(data.offers.find(1), samples::cheeseByWeight());
    ASSERT_EQ(data.offers.find(2), std::nullopt);
    ProductOffer cloth;
    cloth.promotionalPrice = 250;
    cloth.unit = MeasureUnit::SquareMetre;
    cloth.quantity = 125;
    cloth.soldByWeight = false;
    ASSERT_EQ(data.offers.find(5), cloth);
    ASSERT_EQ(xmlpacket::write(data), file);
}

// Another program that reads the packet with a generic XML reader sees ten ordinary fields,
// each of the packet format's own types, and the values as ordinary row attributes.
TEST(ProductOfferTest, AGenericReaderSeesOrdinaryFields) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(kOffersFile.c_str()));
    std::vector<std::string> described;
    for (const pugi::xpath_node& found : document.select_nodes("//FIELDS/FIELD")) {
        const pugi::xml_node field = found.node();
        described.push_back(std::string(field.attribute("attrname").value()) + ":" +
                            field.attribute("fieldtype").value());
    }
    ASSERT_EQ(described,
              (std::vector<std::string>{"BarCode:string", "Produto:string", "Preco:r8", "Estoque:i4",
                                        "PrecoPromocional:r8", "InicioPromocao:date", "FimPromocao:date",
                                        "Unidade:string", "Quantidade:r8", "Pesavel:boolean"}));
    const pugi::xml_node first = document.select_node("//ROWDATA/ROW").node();
    ASSERT_STREQ(first.attribute("BarCode").value(), "7891000315507");
    ASSERT_STREQ(first.attribute("PrecoPromocional").value(), "9.9");
    ASSERT_STREQ(first.attribute("FimPromocao").value(), "20270105");
}

TEST(ProductOfferTest, EditsKeepTheOfferAndAPacketWithoutOfferFieldsGainsThemAtTheEnd) {
    ProductData plain;
    plain.append({rowstate::kInserted, "789", "CAFE", 12.9});
    plain.append({rowstate::kInserted, "790", "CHA", 5});
    plain.changeLog = {{1, 0, 4}, {2, 0, 4}};
    ProductTable table{brazilianSettings()};
    table.open(plain);
    // Unchanged, nothing about offers is written.
    ASSERT_EQ(xmlpacket::write(table.storedData()),
              kPlainHead +
                  R"(</FIELDS><PARAMS CHANGE_LOG="1 0 4 2 0 4"/></METADATA><ROWDATA>)"
                  R"(<ROW RowState="4" BarCode="789" Produto="CAFE" Preco="12.9"/>)"
                  R"(<ROW RowState="4" BarCode="790" Produto="CHA" Preco="5"/></ROWDATA></DATAPACKET>)");
    ProductOffer offer;
    offer.promotionalPrice = 1'099;
    offer.promotionEnd = samples::day(2027, 2, 28);
    table.replaceOffer(0, offer);
    ASSERT_EQ(table.changeCount(), 1u);
    table.replaceOffer(0, offer);  // the same offer again changes nothing
    ASSERT_EQ(table.changeCount(), 1u);
    table.first();
    table.edit();
    table.setFieldText(ProductField::Description, u"CAFE FORTE");
    table.post();
    ASSERT_EQ(table.currentOffer(), offer);
    ASSERT_EQ(xmlpacket::write(table.storedData()),
              kPlainHead +
                  R"(<FIELD attrname="PrecoPromocional" fieldtype="r8" SUBTYPE="Money"/>)"
                  R"(<FIELD attrname="FimPromocao" fieldtype="date"/>)"
                  R"(</FIELDS><PARAMS CHANGE_LOG="1 0 4 2 0 4 3 1 8 4 3 8"/></METADATA><ROWDATA>)"
                  R"(<ROW RowState="5" BarCode="789" Produto="CAFE" Preco="12.9"/>)"
                  R"(<ROW RowState="4" BarCode="790" Produto="CHA" Preco="5"/>)"
                  R"(<ROW RowState="13" BarCode="789" Produto="CAFE" Preco="12.9" PrecoPromocional="10.99")"
                  R"( FimPromocao="20270228"/>)"
                  R"(<ROW RowState="12" BarCode="789" Produto="CAFE FORTE" Preco="12.9")"
                  R"( PrecoPromocional="10.99" FimPromocao="20270228"/></ROWDATA></DATAPACKET>)");
    // Cleared, the record's next version has none, and the old ones keep theirs.
    table.replaceOffer(0, ProductOffer{});
    ASSERT_EQ(table.currentOffer(), std::nullopt);
    ASSERT_EQ(table.storedData().offers.size(), 2u);
}

TEST(ProductOfferTest, ValuesThatAreNotTheFieldsAreRefused) {
    const std::string head =
        kPlainHead +
        R"(<FIELD attrname="PrecoPromocional" fieldtype="r8" SUBTYPE="Money"/>)"
        R"(<FIELD attrname="InicioPromocao" fieldtype="date"/>)"
        R"(<FIELD attrname="Unidade" fieldtype="string" WIDTH="2"/>)"
        R"(<FIELD attrname="Quantidade" fieldtype="r8"/>)"
        R"(<FIELD attrname="Pesavel" fieldtype="boolean"/></FIELDS><PARAMS/></METADATA><ROWDATA>)";
    const std::string refused[] = {
        R"(InicioPromocao="2027-01-05")",
        R"(InicioPromocao="20270230")",
        R"(InicioPromocao="19991231")",
        R"(Unidade="kgs")",
        R"(Unidade="KG")",
        R"(Pesavel="sim")",
        R"(PrecoPromocional="9.999")",
        R"(PrecoPromocional="-1")",
        R"(PrecoPromocional="1e3")",
        R"(Quantidade="0.0005")",
        R"(Quantidade="")",
        R"(PrecoPromocional="42949672.96")",
    };
    for (const std::string& attribute : refused) {
        const std::string packet = head + R"(<ROW BarCode="1" )" + attribute + "/></ROWDATA></DATAPACKET>";
        ASSERT_EQ(errorMessage<DatabaseError>([&] { xmlpacket::read(packet); }), "Mismatch in datapacket.")
            << attribute;
    }
    const std::string taken =
        head + R"(<ROW BarCode="1" PrecoPromocional="+9.90" Pesavel="true" Quantidade="2.500"/>)"
               "</ROWDATA></DATAPACKET>";
    const ProductData data = xmlpacket::read(taken);
    ASSERT_EQ(data.offers.find(0)->promotionalPrice, 990);
    ASSERT_EQ(data.offers.find(0)->quantity, 2'500);
    ASSERT_EQ(data.offers.find(0)->soldByWeight, true);
}

TEST(ProductOfferTest, AFieldOfAnotherTypeIsAnotherProgramsField) {
    const std::string packet = kPlainHead +
                               R"(<FIELD attrname="Unidade" fieldtype="i4"/></FIELDS><PARAMS/></METADATA>)"
                               R"(<ROWDATA><ROW BarCode="1" Unidade="3"/></ROWDATA></DATAPACKET>)";
    const ProductData data = xmlpacket::read(packet);
    ASSERT_TRUE(data.offerFields.empty());
    ASSERT_EQ(data.extraFields.size(), 1u);
    ASSERT_EQ(data.extraValues, (std::vector<std::optional<std::string>>{"3"}));
    ASSERT_EQ(xmlpacket::write(data), packet);
}

TEST(ProductOfferTest, APromotionHoldsFromItsFirstToItsLastDay) {
    ProductOffer offer;
    offer.promotionStart = samples::day(2027, 1, 3);
    offer.promotionEnd = samples::day(2027, 1, 5);
    ASSERT_FALSE(offer.promotionHolds(samples::day(2027, 1, 4)));  // no promotional price
    offer.promotionalPrice = 990;
    const std::pair<LocalDay, bool> cases[] = {{samples::day(2027, 1, 2), false},
                                               {samples::day(2027, 1, 3), true},
                                               {samples::day(2027, 1, 5), true},
                                               {samples::day(2027, 1, 6), false}};
    for (const auto& [today, holds] : cases) {
        ASSERT_EQ(offer.promotionHolds(today), holds) << compactDateOf(today);
    }
    offer.promotionStart.reset();
    ASSERT_TRUE(offer.promotionHolds(samples::day(2020, 1, 1)));
    offer.promotionEnd.reset();
    ASSERT_TRUE(offer.promotionHolds(samples::day(2179, 6, 6)));
}

TEST(ProductOfferTest, DatesAndUnits) {
    ASSERT_EQ(dayOfCompactDate("19700101"), 0);
    ASSERT_EQ(dayOfCompactDate("20240229"), samples::day(2024, 2, 29));
    ASSERT_EQ(dayOfCompactDate("20230229"), std::nullopt);
    ASSERT_EQ(dayOfCompactDate("2024022"), std::nullopt);
    ASSERT_EQ(compactDateOf(samples::day(2027, 1, 5)), "20270105");
    for (const std::string_view unit : {"kg", "g", "l", "ml", "m", "m2", "un"}) {
        ASSERT_EQ(measureUnitText(*measureUnitOf(unit)), unit);
    }
    ASSERT_EQ(measureUnitOf("Kg"), std::nullopt);
    ASSERT_EQ(referenceUnitText(MeasureUnit::Gram), "kg");
    ASSERT_EQ(unitsPerReference(MeasureUnit::Millilitre), 1000);
    ASSERT_EQ(referenceUnitText(MeasureUnit::SquareMetre), "m2");
}
