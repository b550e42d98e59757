#include "catalogue/LabelLayouts.h"

#include "common/EnvironmentText.h"

#include <algorithm>

namespace consulta::catalogue {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Where the run of `letter` starts and how long it is; nullopt when it is not one run.
std::optional<std::pair<std::size_t, std::size_t>> runOf(std::string_view pattern, char letter) {
    const std::size_t start = pattern.find(letter);
    if (start == std::string_view::npos) {
        return std::pair<std::size_t, std::size_t>{0, 0};
    }
    const std::size_t end = pattern.find_first_not_of(letter, start);
    const std::size_t length = (end == std::string_view::npos ? pattern.size() : end) - start;
    if (pattern.find(letter, start + length) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{start, length};
}

}  // namespace

char ean13CheckDigit(std::string_view firstTwelve) {
    int sum = 0;
    for (std::size_t i = 0; i < firstTwelve.size(); ++i) {
        sum += (firstTwelve[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::optional<LabelLayouts::Layout> LabelLayouts::layoutOf(std::string_view pattern, std::string& reason) {
    if (pattern.size() != kLabelLength) {
        reason = "a layout has 13 characters, as the labels' EAN-13 codes";
        return std::nullopt;
    }
    if (!std::all_of(pattern.begin(), pattern.end(),
                     [](char c) { return isDigit(c) || c == 'C' || c == 'W' || c == 'P' || c == 'D'; })) {
        reason = "only digits and the letters C, W, P and D may stand in a layout";
        return std::nullopt;
    }
    if (pattern.back() != 'D' || std::count(pattern.begin(), pattern.end(), 'D') != 1) {
        reason = "the check digit D stands once, at the end";
        return std::nullopt;
    }
    const auto code = runOf(pattern, 'C');
    const auto weight = runOf(pattern, 'W');
    const auto price = runOf(pattern, 'P');
    if (!code || !weight || !price || code->second < 4 || code->second > 6) {
        reason = "the item code C is one run of 4 to 6 digits";
        return std::nullopt;
    }
    if ((weight->second == 0) == (price->second == 0)) {
        reason = "a layout carries either the weight W or the price P";
        return std::nullopt;
    }
    const auto value = weight->second != 0 ? *weight : *price;
    if (value.second < 5 || value.second > 7) {
        reason = "the weight or price is one run of 5 to 7 digits";
        return std::nullopt;
    }
    return Layout{std::string(pattern), code->first,
                  code->second,         value.first,
                  value.second,         weight->second != 0 ? LabelValue::Weight : LabelValue::Price};
}

LabelLayouts LabelLayouts::parse(std::string_view patterns, std::vector<Refusal>* refused) {
    LabelLayouts layouts;
    while (!trimmed(patterns).empty()) {
        const std::size_t comma = patterns.find(',');
        const std::string_view pattern = trimmed(patterns.substr(0, comma));
        patterns = comma == std::string_view::npos ? std::string_view() : patterns.substr(comma + 1);
        std::string reason;
        if (auto layout = layoutOf(pattern, reason)) {
            layouts.layouts_.push_back(std::move(*layout));
        } else if (refused != nullptr) {
            refused->push_back({std::string(pattern), std::move(reason)});
        }
    }
    return layouts;
}

LabelLayouts LabelLayouts::fromEnvironment() {
    const common::EnvironmentText setting{kVariable};
    std::vector<Refusal> refused;
    LabelLayouts layouts = parse(setting.read(), &refused);
    for (const Refusal& refusal : refused) {
        setting.refuse(refusal.pattern.empty() ? std::string("an empty pattern") : refusal.pattern,
                       refusal.reason);
    }
    return layouts;
}

LabelMatches LabelLayouts::read(std::u16string_view barcode) const {
    LabelMatches matches;
    if (layouts_.empty() || barcode.size() != kLabelLength ||
        !std::all_of(barcode.begin(), barcode.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        return matches;
    }
    std::string digits(barcode.begin(), barcode.end());
    for (const Layout& layout : layouts_) {
        bool fits = true;
        for (std::size_t i = 0; i < kLabelLength && fits; ++i) {
            fits = !isDigit(layout.pattern[i]) || layout.pattern[i] == digits[i];
        }
        if (!fits) {
            continue;
        }
        const char expected = ean13CheckDigit(std::string_view(digits).substr(0, kLabelLength - 1));
        if (digits.back() != expected) {
            if (!matches.wrongCheckDigit) {
                matches.wrongCheckDigit =
                    LabelMatches::WrongCheckDigit{layout.pattern, digits.back(), expected};
            }
            continue;
        }
        std::int64_t value = 0;
        for (std::size_t i = 0; i < layout.valueLength; ++i) {
            value = value * 10 + (digits[layout.valueStart + i] - '0');
        }
        matches.readings.push_back({digits.substr(layout.codeStart, layout.codeLength), layout.kind, value});
    }
    if (!matches.readings.empty()) {
        matches.wrongCheckDigit.reset();
    }
    return matches;
}

std::vector<std::string> LabelLayouts::itemKeys(const std::string& itemCode) {
    std::vector<std::string> keys{itemCode};
    const std::size_t significant = itemCode.find_first_not_of('0');
    const std::string bare =
        significant == std::string::npos ? std::string("0") : itemCode.substr(significant);
    if (bare != itemCode) {
        keys.push_back(bare);
    }
    return keys;
}

}  // namespace consulta::catalogue
