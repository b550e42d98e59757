#include "catalogue/csv/ShopPrice.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "catalogue/csv/CsvText.h"

namespace consulta::catalogue::csv::shopprice {

namespace {

std::u16string_view trimmed(std::u16string_view text) {
    while (!text.empty() && csvtext::isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && csvtext::isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Takes a sign and the currency symbol in either order ("-R$ 3,50", "R$ -3,50").
std::u16string_view takeSignAndSymbol(std::u16string_view text, bool& negative) {
    // Each round takes one item, so two rounds cover both orders: "-R$ 3,50" loses "-" and then
    // "R$", leaving "3,50".
    for (int round = 0; round < 2; ++round) {
        text = trimmed(text);
        if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
            negative = negative || text.front() == u'-';
            text.remove_prefix(1);
        } else if (text.size() >= 2 && (text[0] == u'R' || text[0] == u'r') && text[1] == u'$') {
            text.remove_prefix(2);
        }
    }
    return trimmed(text);
}

// Digits grouped by `separator` in threes after a first group of one to three; the digits
// alone are appended to `out`.
bool takeGroupedDigits(std::u16string_view digits, char16_t separator, std::string& out) {
    std::size_t group = 0;
    bool first = true;
    for (char16_t c : digits) {
        if (c == separator) {
            // A separator closes the group before it: one to three digits for the first group,
            // exactly three for later ones.
            if (group == 0 || group > 3 || (!first && group != 3)) {
                return false;
            }
            first = false;
            group = 0;
        } else if (isDigit(c)) {
            out += static_cast<char>(c);
            ++group;
        } else {
            return false;
        }
    }
    // The last group has no separator after it, so it is checked here: "1.29" grouped by "." fails
    // with two digits left.
    return first || group == 3;
}

bool takeDigits(std::u16string_view digits, std::string& out) {
    for (char16_t c : digits) {
        if (!isDigit(c)) {
            return false;
        }
        out += static_cast<char>(c);
    }
    return true;
}

// The number as from_chars reads it ("1299.00", "1.5e-7"); empty when it is not a number.
std::string plainNumber(std::u16string_view text) {
    std::string exponent;
    // Not find_first_of: over a set of two it costs more than the rest of the price.
    const auto found =
        std::find_if(text.begin(), text.end(), [](char16_t c) { return c == u'e' || c == u'E'; });
    if (found != text.end()) {
        const auto e = static_cast<std::size_t>(found - text.begin());
        std::u16string_view power = text.substr(e + 1);
        exponent += 'e';
        if (!power.empty() && (power.front() == u'-' || power.front() == u'+')) {
            exponent += static_cast<char>(power.front());
            power.remove_prefix(1);
        }
        if (power.empty() || !takeDigits(power, exponent)) {
            return {};
        }
        text = text.substr(0, e);
    }
    const std::size_t lastPoint = text.rfind(u'.');
    const std::size_t lastComma = text.rfind(u',');
    std::size_t decimalAt = std::u16string_view::npos;
    char16_t grouping = 0;
    if (lastPoint != std::u16string_view::npos && lastComma != std::u16string_view::npos) {
        decimalAt = std::max(lastPoint, lastComma);
        grouping = text[decimalAt] == u'.' ? u',' : u'.';
    } else if (lastPoint != std::u16string_view::npos || lastComma != std::u16string_view::npos) {
        const std::size_t at = lastPoint != std::u16string_view::npos ? lastPoint : lastComma;
        if (text.find(text[at]) == at) {
            decimalAt = at;  // appears once
        } else {
            grouping = text[at];
        }
    }
    std::string number;
    const std::u16string_view whole = text.substr(0, decimalAt);
    if (!(grouping != 0 ? takeGroupedDigits(whole, grouping, number) : takeDigits(whole, number))) {
        return {};
    }
    if (decimalAt != std::u16string_view::npos) {
        const std::u16string_view fraction = text.substr(decimalAt + 1);
        number += '.';
        if (fraction.empty() || !takeDigits(fraction, number)) {
            return {};
        }
    }
    if (number.empty()) {
        return {};
    }
    number += exponent;
    return number;
}

}  // namespace

PriceReading read(std::u16string_view text) {
    if (trimmed(text).empty()) {
        return {Reading::Blank, std::nullopt};
    }
    bool negative = false;
    text = takeSignAndSymbol(text, negative);
    if (text.empty()) {
        return {Reading::Unreadable, std::nullopt};
    }
    const std::string number = plainNumber(text);
    double value = 0;
    if (number.empty()) {
        return {Reading::Unreadable, std::nullopt};
    }
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A value out of double's range, such as "1e999", arrives here as an error.
    if (error != std::errc() || end != number.data() + number.size()) {
        return {Reading::Unreadable, std::nullopt};
    }
    // "-0,00" counts as a price of zero, not as a negative one.
    if (negative && value != 0) {
        return {Reading::Negative, -value};
    }
    return {Reading::Price, value};
}

}  // namespace consulta::catalogue::csv::shopprice
