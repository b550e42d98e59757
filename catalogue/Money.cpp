#include "catalogue/Money.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace consulta::catalogue::money {

namespace {

// Wide enough for a weight of 9.999.999 g times the largest price, with room to round.
__extension__ using Wide = unsigned __int128;

// numerator / denominator to the nearest whole number, halves up; both positive.
std::int64_t roundedQuotient(Wide numerator, Wide denominator) {
    return static_cast<std::int64_t>((numerator + denominator / 2) / denominator);
}

}  // namespace

std::optional<PriceTenThousandths> exactPrice(double price) {
    if (!std::isfinite(price) || price < 0) {
        return std::nullopt;
    }
    // The 15 digits the terminals' price text shows, in scientific form: d.dddE±x.
    std::array<char, 32> text{};
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), price, std::chars_format::scientific, 14);
    if (error != std::errc()) {
        return std::nullopt;
    }
    const std::string_view written(text.data(), static_cast<std::size_t>(end - text.data()));
    const std::size_t e = written.find('e');
    int exponent = 0;
    std::from_chars(written.data() + e + 1 + (written[e + 1] == '+'), end, exponent);
    std::int64_t digits = 0;  // the 15 significant digits as a whole number
    for (const char c : written.substr(0, e)) {
        if (c != '.') {
            digits = digits * 10 + (c - '0');
        }
    }
    // price = digits * 10^(exponent - 14); in ten-thousandths: digits * 10^(exponent - 10).
    int shift = exponent - 10;
    if (shift > 0) {
        if (exponent > 12) {
            return std::nullopt;
        }
        for (; shift > 0; --shift) {
            digits *= 10;
        }
    } else if (shift < 0) {
        if (shift < -15) {
            return 0;
        }
        std::int64_t divisor = 1;
        for (; shift < 0; ++shift) {
            divisor *= 10;
        }
        digits = roundedQuotient(static_cast<Wide>(digits), static_cast<Wide>(divisor));
    }
    if (digits > kLargestPrice) {
        return std::nullopt;
    }
    return digits;
}

Centavos weighedTotal(Thousandths grams, PriceTenThousandths pricePerKilogram) {
    // grams/1000 kg * price/10000 reais = grams*price / 10^7 reais = grams*price / 10^5 centavos.
    const auto product = static_cast<Wide>(grams) * static_cast<Wide>(pricePerKilogram);
    return roundedQuotient(product, 100'000);
}

std::optional<Centavos> unitPrice(PriceTenThousandths price, Thousandths quantity, int perReference) {
    if (quantity <= 0 || perReference <= 0 || price < 0) {
        return std::nullopt;
    }
    // price/10^4 reais for quantity/(1000*perReference) reference units:
    // price * 1000 * perReference / (quantity * 10^4) reais, times 100 for centavos.
    const auto numerator = static_cast<Wide>(price) * 10u * static_cast<unsigned>(perReference);
    return roundedQuotient(numerator, static_cast<Wide>(quantity));
}

std::u16string generalText(Centavos amount, char16_t decimalSymbol) {
    std::u16string text;
    if (amount < 0) {
        text += u'-';
    }
    const std::uint64_t magnitude =
        amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    const std::string reais = std::to_string(magnitude / 100);
    text.append(reais.begin(), reais.end());
    const auto cents = static_cast<unsigned>(magnitude % 100);
    if (cents != 0) {
        text += decimalSymbol;
        text += static_cast<char16_t>(u'0' + cents / 10);
        if (cents % 10 != 0) {
            text += static_cast<char16_t>(u'0' + cents % 10);
        }
    }
    return text;
}

std::u16string quantityText(Thousandths quantity, char16_t decimalSymbol) {
    const std::string whole = std::to_string(quantity / 1000);
    std::u16string text(whole.begin(), whole.end());
    std::string fraction = std::to_string(1000 + quantity % 1000).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    if (!fraction.empty()) {
        text += decimalSymbol;
        text.append(fraction.begin(), fraction.end());
    }
    return text;
}

}  // namespace consulta::catalogue::money
