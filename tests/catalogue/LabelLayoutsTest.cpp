#include "catalogue/LabelLayouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace consulta::catalogue;

TEST(LabelLayoutsTest, PatternsThatAreNotLayoutsAreRefusedWithTheirReason) {
    struct Case {
        std::string pattern;
        std::string reason;  // empty: taken
    };
    const Case cases[] = {
        {"2CCCCCCWWWWWD", ""},
        {"2CCCCPPPPPPPD", ""},
        {"20CCCCCPPPPPD", ""},
        {"2CCCCCWWWWWWD", ""},
        {"2CCCCCCWWWWD", "a layout has 13 characters, as the labels' EAN-13 codes"},
        {"2CCCCCCWWWWWWD", "a layout has 13 characters, as the labels' EAN-13 codes"},
        {"2cccccCWWWWWD", "only digits and the letters C, W, P and D may stand in a layout"},
        {"2CCCCCCWWWWW0", "the check digit D stands once, at the end"},
        {"2CCCCCDWWWWWD", "the check digit D stands once, at the end"},
        {"2CCCWWWWWWW0D", "the item code C is one run of 4 to 6 digits"},
        {"2CCC0CCWWWWWD", "the item code C is one run of 4 to 6 digits"},
        {"CCCCCCCWWWWWD", "the item code C is one run of 4 to 6 digits"},
        {"2CCCCCC00000D", "a layout carries either the weight W or the price P"},
        {"2CCCCCWWWPPPD", "a layout carries either the weight W or the price P"},
        {"21CCCCCWWWW0D", "the weight or price is one run of 5 to 7 digits"},
    };
    for (const auto& c : cases) {
        std::vector<LabelLayouts::Refusal> refused;
        const LabelLayouts layouts = LabelLayouts::parse(c.pattern, &refused);
        if (c.reason.empty()) {
            ASSERT_EQ(layouts.size(), 1u) << c.pattern;
            ASSERT_TRUE(refused.empty()) << c.pattern;
        } else {
            ASSERT_TRUE(layouts.empty()) << c.pattern;
            ASSERT_EQ(refused.size(), 1u) << c.pattern;
            ASSERT_EQ(refused[0].pattern, c.pattern);
            ASSERT_EQ(refused[0].reason, c.reason) << c.pattern;
        }
    }
}

TEST(LabelLayoutsTest, ListsKeepTheGoodPatternsInOrder) {
    std::vector<LabelLayouts::Refusal> refused;
    const LabelLayouts layouts = LabelLayouts::parse(" 2CCCCCCWWWWWD , bad,,2CCCCPPPPPPPD ", &refused);
    ASSERT_EQ(layouts.size(), 2u);
    ASSERT_EQ(refused.size(), 2u);
    ASSERT_EQ(refused[0].pattern, "bad");
    ASSERT_EQ(refused[1].pattern, "");
    ASSERT_TRUE(LabelLayouts::parse("").empty());
    ASSERT_TRUE(LabelLayouts::parse("  ").empty());
    // Both kinds read one barcode that fits both, in the order given.
    const LabelMatches both = layouts.read(u"2010085025049");
    ASSERT_EQ(both.readings, (std::vector<LabelReading>{{"010085", LabelValue::Weight, 2'504},
                                                        {"0100", LabelValue::Price, 8'502'504}}));
}

TEST(LabelLayoutsTest, LabelsReadAsTheirLayoutSays) {
    struct Case {
        std::u16string barcode;
        std::vector<LabelReading> readings;
        std::optional<LabelMatches::WrongCheckDigit> wrong;
    };
    const LabelLayouts layouts =
        LabelLayouts::parse("20CCCCCWWWWWD,21CCCCWWWWWWD,22CCCCCPPPPPD,23CCCCPPPPPPD");
    const Case cases[] = {
        {u"2001234012348", {{"01234", LabelValue::Weight, 1'234}}, {}},
        {u"2140010005003", {{"4001", LabelValue::Weight, 500}}, {}},
        {u"2212345002849", {{"12345", LabelValue::Price, 284}}, {}},
        {u"2300429999991", {{"0042", LabelValue::Price, 999'999}}, {}},
        {u"2140010005004", {}, LabelMatches::WrongCheckDigit{"21CCCCWWWWWWD", '4', '3'}},
        {u"2440010005004", {}, {}},   // no layout starts with 24
        {u"214001000500", {}, {}},    // 12 digits
        {u"21400100050030", {}, {}},  // 14 digits
        {u"21400100O5003", {}, {}},   // a letter
        {u"7891000315507", {}, {}},   // a maker's product
    };
    for (const auto& c : cases) {
        const LabelMatches matches = layouts.read(c.barcode);
        ASSERT_EQ(matches.readings, c.readings) << std::string(c.barcode.begin(), c.barcode.end());
        ASSERT_EQ(matches.wrongCheckDigit, c.wrong) << std::string(c.barcode.begin(), c.barcode.end());
    }
    ASSERT_TRUE(LabelLayouts().read(u"2140010005003").readings.empty());
}

TEST(LabelLayoutsTest, ItemCodesAreTriedAsPrintedThenWithoutLeadingZeros) {
    ASSERT_EQ(LabelLayouts::itemKeys("010085"), (std::vector<std::string>{"010085", "10085"}));
    ASSERT_EQ(LabelLayouts::itemKeys("000042"), (std::vector<std::string>{"000042", "42"}));
    ASSERT_EQ(LabelLayouts::itemKeys("4001"), (std::vector<std::string>{"4001"}));
    ASSERT_EQ(LabelLayouts::itemKeys("0000"), (std::vector<std::string>{"0000", "0"}));
}

TEST(LabelLayoutsTest, CheckDigitsOfTheScalesLabels) {
    ASSERT_EQ(ean13CheckDigit("201008502504"), '9');
    ASSERT_EQ(ean13CheckDigit("201490000284"), '0');
    ASSERT_EQ(ean13CheckDigit("789100031550"), '7');
}
