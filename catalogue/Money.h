// Exact money for what the shop charges by measure: a weighed item's total and the price per
// unit of measure, in whole centavos computed from decimal integers, never from binary
// fractions, so the texts the customer reads are the ones the scale and the shelf print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace consulta::catalogue::money {

using Centavos = std::int64_t;
// A price held exactly to four decimals of a real (hundredths of a centavo): every price a
// shop writes, and the price per kilogram of a product sold by fractions of a centavo a gram.
using PriceTenThousandths = std::int64_t;
// A quantity in thousandths of its unit: grams of a label's weight, 0,5 kg as 500.
using Thousandths = std::int64_t;

// The table's price as the exact decimal its text shows (15 significant digits), rounded half
// up at the fourth decimal; nullopt for a negative price or one above kLargestPrice.
std::optional<PriceTenThousandths> exactPrice(double price);
inline constexpr PriceTenThousandths kLargestPrice = 10'000'000'000'000;  // R$ 1.000.000.000

// `grams` of an item priced per kilogram, rounded to the nearest centavo, halves up: what a
// price-computing scale prints as the total to pay.
Centavos weighedTotal(Thousandths grams, PriceTenThousandths pricePerKilogram);

// The price of one reference unit (kg, l, m, m2, un) of a package holding `quantity`
// thousandths of its unit, that unit being `perReference` times smaller than the reference
// (1000 for g and ml, 1 for the rest); nearest centavo, halves up. nullopt when the quantity
// is not above zero.
std::optional<Centavos> unitPrice(PriceTenThousandths price, Thousandths quantity, int perReference);

// The terminals' price form of an amount: general form, no trailing zeros after the decimal
// symbol, none at all for whole reais (19,8; 20; 0,04).
std::u16string generalText(Centavos amount, char16_t decimalSymbol);
// A quantity of thousandths in the same form (2,504; 0,5; 1).
std::u16string quantityText(Thousandths quantity, char16_t decimalSymbol);

}  // namespace consulta::catalogue::money
