/*
 * Checks how numbers become text and how text becomes a number again, with the decimal symbol
 * passed in or taken from regional settings. Each test walks a table of inputs and expected texts
 * or values, and the assertions stop a test at its first mismatch. The three output forms share
 * two rules worth keeping: rounding follows the decimal digits a reader sees, and a result that is
 * zero carries no minus sign.
 */
#include "catalogue/NumberText.h"
#include "tests/support/RegionalFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace consulta::catalogue;
using namespace consulta::testing;

namespace {}  // namespace

TEST(NumberTextTest, GeneralFormBothSymbols) {
    struct Case {
        double value;
        std::u16string comma;
        std::u16string point;
    };
    // At most 15 significant digits are kept and trailing zeros are dropped. The exponent form
    // starts at 16 integer digits, which is checked after rounding: 999999999999999.9 rounds up to
    // 1E15. On the small side 0.00001 is still written out, while 0.000001 becomes 1E-6.
    const Case cases[] = {
        {3.5, u"3,5", u"3.5"},
        {3.50, u"3,5", u"3.5"},
        {10, u"10", u"10"},
        {0.99, u"0,99", u"0.99"},
        {1234.5, u"1234,5", u"1234.5"},
        {2.675, u"2,675", u"2.675"},
        {0, u"0", u"0"},
        {-0.0, u"0", u"0"},
        {-2.5, u"-2,5", u"-2.5"},
        {0.1 + 0.2, u"0,3", u"0.3"},  // 0.30000000000000004 rounds away at 15 digits
        {12.9, u"12,9", u"12.9"},
        {123456789012345, u"123456789012345", u"123456789012345"},
        {999999999999999, u"999999999999999", u"999999999999999"},
        {1e15, u"1E15", u"1E15"},
        {999999999999999.9, u"1E15", u"1E15"},  // rounds up into 16 integer digits
        {1234567890123456789.0, u"1,23456789012346E18", u"1.23456789012346E18"},
        {-2.5e20, u"-2,5E20", u"-2.5E20"},
        {0.00001, u"0,00001", u"0.00001"},
        {0.000012345, u"0,000012345", u"0.000012345"},
        {0.000001, u"1E-6", u"1E-6"},
        {1.5e-7, u"1,5E-7", u"1.5E-7"},
        {-1.5e-7, u"-1,5E-7", u"-1.5E-7"},
        {1e-300, u"1E-300", u"1E-300"},
        {1.7976931348623157e308, u"1,79769313486232E308", u"1.79769313486232E308"},
        {0.1234567890123456, u"0,123456789012346", u"0.123456789012346"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(numbertext::general(c.value, u','), c.comma) << c.value;
        ASSERT_EQ(numbertext::general(c.value, u'.'), c.point) << c.value;
    }
}

TEST(NumberTextTest, FixedEditText) {
    struct Case {
        double value;
        int decimals;
        std::u16string text;
    };
    // Halves round away from zero as the decimal text shows them: 2.675 is stored slightly below
    // that value, yet gives 2,68. Rounding happens once, so 0.994999999 gives 0,99 and is not
    // first raised to 0.995. No thousands separator appears, even in 1234567,50.
    const Case cases[] = {
        {3.5, 2, u"3,50"},
        {0, 2, u"0,00"},
        {1234567.5, 2, u"1234567,50"},
        {2.675, 2, u"2,68"},
        {0.125, 2, u"0,13"},
        {-2.5, 2, u"-2,50"},
        {-0.001, 2, u"0,00"},
        {9.999, 2, u"10,00"},
        {3.5, 0, u"4"},
        {0.5, 0, u"1"},
        {12.9, 3, u"12,900"},
        {1e20, 2, u"100000000000000000000,00"},
        {0.994999999, 2, u"0,99"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(numbertext::fixed(c.value, c.decimals, u','), c.text) << c.value;
    }
    ASSERT_EQ(numbertext::fixed(3.5, 2, u'.'), u"3.50");
}

TEST(NumberTextTest, CurrencyDisplayText) {
    const RegionalSettings br = brazilianSettings();
    const std::pair<double, std::u16string> cases[] = {
        {3.5, u"R$\u00A03,50"},
        {1234567.5, u"R$\u00A01.234.567,50"},
        {123456.789, u"R$\u00A0123.456,79"},
        {999.995, u"R$\u00A01.000,00"},
        {0, u"R$\u00A00,00"},
        {-2.5, u"-R$\u00A02,50"},
        {-0.004, u"R$\u00A00,00"},  // rounds to zero: not shown as a negative amount
        {2.675, u"R$\u00A02,68"},
    };
    for (const auto& [value, text] : cases) {
        ASSERT_EQ(numbertext::currency(value, br), text) << value;
    }
    // In these patterns "#" marks where the number goes.
    RegionalSettings us;  // defaults: "$#", "-$#", '.', ','
    ASSERT_EQ(numbertext::currency(1234.5, us), u"$1,234.50");
    // A zero character as separator turns grouping off. With no decimals, 1234.5 rounds to 1235,
    // and the negative pattern supplies the parentheses instead of a minus sign.
    us.thousandsSeparator = u'\0';
    us.currencyDecimals = 0;
    us.currencyNegative = u"($#)";
    ASSERT_EQ(numbertext::currency(-1234.5, us), u"($1235)");
}

TEST(NumberTextTest, ParseDecimalAcceptsOnlyDecimalNumbers) {
    // Digits on one side of the decimal symbol are enough, so "5," and ",5" are both numbers.
    const std::pair<std::u16string, double> valid[] = {
        {u"5", 5},
        {u"5,", 5},
        {u",5", 0.5},
        {u"5,5", 5.5},
        {u"-5,5", -5.5},
        {u"+5", 5},
        {u"1E3", 1000},
        {u"1e-3", 0.001},
        {u"2,5E+2", 250},
        {u"007", 7},
        {u"0,1", 0.1},
        {u"2,675", 2.675},
        {u",5e1", 5},
        {u"-0", -0.0},
        {u"123456789012345678901234567890", 123456789012345678901234567890.0},
    };
    for (const auto& [text, value] : valid) {
        const auto parsed = numbertext::parseDecimal(text, u',');
        ASSERT_TRUE(parsed.has_value()) << std::string(text.begin(), text.end());
        // For "-0" this accepts either sign of zero, because -0.0 and 0.0 compare equal.
        ASSERT_EQ(*parsed, value) << std::string(text.begin(), text.end());
    }
    // The whole text has to be a number: spaces around it, a second sign or an unfinished exponent
    // refuse it. "5.5" fails because the symbol here is a comma, "1E999" because it overflows a
    // double, and the last entry because a full-width digit is not accepted as a digit.
    const std::u16string invalid[] = {u"",      u"+",   u"-",     u",",   u"E5",   u"5E",    u"5E+",
                                      u"1,2,3", u" 5",  u"5 ",    u"5.5", u"1e5e", u"--5",   u"+-5",
                                      u"5-",    u"abc", u"1E999", u"inf", u"nan",  u"\uFF15"};
    for (const auto& text : invalid) {
        ASSERT_FALSE(numbertext::parseDecimal(text, u',').has_value())
            << std::string(text.begin(), text.end());
    }
    ASSERT_EQ(numbertext::parseDecimal(u"5.5", u'.'), 5.5);
    ASSERT_FALSE(numbertext::parseDecimal(u"5,5", u'.').has_value());
}
