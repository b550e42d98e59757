#include "catalogue/Money.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace consulta::catalogue;

TEST(MoneyTest, TablePricesAreTheDecimalsTheirTextShows) {
    struct Case {
        double price;
        std::optional<money::PriceTenThousandths> exact;
    };
    const Case cases[] = {
        {39.9, 399'000},  // not 39.89999999999999857891452847979962825775146484375
        {0.1 + 0.2, 3'000},
        {2.675, 26'750},
        {12.9, 129'000},
        {0, 0},
        {0.00005, 1},  // half of a ten-thousandth rounds up
        {0.00004, 0},
        {1e-300, 0},
        {999'999.99, 9'999'999'900},
        {1e9, money::kLargestPrice},
        {1e9 + 1, std::nullopt},
        {-2.5, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(money::exactPrice(c.price), c.exact) << c.price;
    }
}

// Each case in exact decimals: the weight in grams, the price per kilogram, the total.
TEST(MoneyTest, WeighedTotalsRoundToTheNearestCentavoHalvesUp) {
    struct Case {
        money::Thousandths grams;
        double pricePerKilogram;
        money::Centavos total;
    };
    const Case cases[] = {
        {500, 39.90, 1'995},                     // 0,5 kg at R$ 39,90/kg
        {2'504, 39.90, 9'991},                   // 99,9096 -> 99,91
        {1, 39.90, 4},                           // 0,001 kg: 0,0399 -> 0,04
        {1, 9.99, 1},                            // 0,00999 -> 0,01
        {1, 4.99, 0},                            // 0,00499 -> 0,00
        {125, 0.20, 3},                          // 0,025: a half, up
        {375, 1.00, 38},                         // 0,375 -> 0,38
        {99'999, 999.99, 9'999'800},             // the largest 5-digit weight: 99,999 kg, 99.998,00001
        {9'999'999, 99'999.99, 99'999'980'000},  // 9.999,999 kg at R$ 99.999,99: 999.999.800,00001
        {0, 39.90, 0},
        {1'000, 2.675, 268},  // a price of fractions of a centavo per kg
    };
    for (const auto& c : cases) {
        const auto price = money::exactPrice(c.pricePerKilogram);
        ASSERT_TRUE(price) << c.pricePerKilogram;
        ASSERT_EQ(money::weighedTotal(c.grams, *price), c.total) << c.grams << " g at " << c.pricePerKilogram;
    }
}

TEST(MoneyTest, UnitPricesPerReferenceUnit) {
    struct Case {
        double price;
        money::Thousandths quantity;
        int perReference;
        std::optional<money::Centavos> perUnit;
    };
    const Case cases[] = {
        {2.00, 3'000, 1'000, 66'667},              // 3 g at R$ 2,00 a packet: R$ 666,67/kg
        {9.90, 500'000, 1'000, 1'980},             // 500 g: R$ 19,80/kg
        {39.90, 500, 1, 7'980},                    // 0,5 kg: R$ 79,80/kg
        {4.99, 1'000, 1, 499},                     // 1 l
        {3.49, 350'000, 1'000, 997},               // 350 ml: 9,971 -> R$ 9,97/l
        {12.90, 1, 1, 1'290'000},                  // 0,001 kg: R$ 12.900,00/kg
        {25.00, 2'500, 1, 1'000},                  // 2,5 m2
        {10.00, 3'000, 1, 333},                    // 3 un: 3,333 -> R$ 3,33/un
        {0.05, 3'000, 1, 2},                       // 0,01666 -> 0,02
        {1e9, 1, 1'000, 100'000'000'000'000'000},  // the largest price for 0,001 g
        {9.90, 0, 1'000, std::nullopt},
        {9.90, -5, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto price = money::exactPrice(c.price);
        ASSERT_TRUE(price) << c.price;
        ASSERT_EQ(money::unitPrice(*price, c.quantity, c.perReference), c.perUnit)
            << c.price << " / " << c.quantity;
    }
}

TEST(MoneyTest, GeneralTextHasNoTrailingZeros) {
    struct Case {
        money::Centavos amount;
        std::u16string comma;
    };
    const Case cases[] = {
        {1'980, u"19,8"},
        {2'000, u"20"},
        {4, u"0,04"},
        {0, u"0"},
        {1'995, u"19,95"},
        {66'667, u"666,67"},
        {-250, u"-2,5"},
        {9'999'800, u"99998"},
        {std::numeric_limits<money::Centavos>::min(), u"-92233720368547758,08"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(money::generalText(c.amount, u','), c.comma) << c.amount;
    }
    ASSERT_EQ(money::generalText(1'995, u'.'), u"19.95");
}
