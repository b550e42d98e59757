#include "catalogue/ProductOffer.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace consulta::catalogue {

namespace {

struct UnitName {
    MeasureUnit unit;
    std::string_view text;
    std::string_view reference;
    int perReference;
};
constexpr std::array<UnitName, 7> kUnits{{
    {MeasureUnit::Kilogram, "kg", "kg", 1},
    {MeasureUnit::Gram, "g", "kg", 1000},
    {MeasureUnit::Litre, "l", "l", 1},
    {MeasureUnit::Millilitre, "ml", "l", 1000},
    {MeasureUnit::Metre, "m", "m", 1},
    {MeasureUnit::SquareMetre, "m2", "m2", 1},
    {MeasureUnit::Unit, "un", "un", 1},
}};

const UnitName* unitName(MeasureUnit unit) {
    const auto at =
        std::find_if(kUnits.begin(), kUnits.end(), [&](const UnitName& u) { return u.unit == unit; });
    return at == kUnits.end() ? nullptr : &*at;
}

constexpr std::uint32_t kMostPacked = std::numeric_limits<std::uint32_t>::max();

LocalDay firstPackedDay() {
    static const LocalDay day = *dayOf(2000, 1, 1);
    return day;
}

bool dayFits(const std::optional<LocalDay>& day) {
    return !day || (*day >= firstPackedDay() && *day - firstPackedDay() <= 0xFFFF);
}

// "12.35", "10", "0.5": a whole number of 10^-decimals, as the file writes money.
std::string decimalText(std::int64_t value, int decimals) {
    std::int64_t unit = 1;
    for (int i = 0; i < decimals; ++i) {
        unit *= 10;
    }
    std::string text = std::to_string(value / unit);
    std::int64_t fraction = value % unit;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.';
        text += digits;
    }
    return text;
}

// Digits with an optional point and at most `decimals` significant decimals, as a whole
// number of 10^-decimals below 2^32; a leading "+" is taken.
std::optional<std::int64_t> parseDecimal(std::string_view text, int decimals) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    auto digitsOnly = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if ((whole.empty() && fraction.empty()) || !digitsOnly(whole) || !digitsOnly(fraction) ||
        (point != std::string_view::npos && fraction.empty() && whole.empty())) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : whole) {
        value = value * 10 + (c - '0');
        if (value > kMostPacked) {
            return std::nullopt;
        }
    }
    for (int i = 0; i < decimals; ++i) {
        value =
            value * 10 +
            (static_cast<std::size_t>(i) < fraction.size() ? fraction[static_cast<std::size_t>(i)] - '0' : 0);
    }
    if (fraction.size() > static_cast<std::size_t>(decimals) &&
        fraction.find_first_not_of('0', static_cast<std::size_t>(decimals)) != std::string_view::npos) {
        return std::nullopt;
    }
    return value <= kMostPacked ? std::optional(value) : std::nullopt;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

struct FieldName {
    OfferField field;
    std::string_view name;
    std::string_view xmlType;
};
constexpr std::array<FieldName, kOfferFieldCount> kFields{{
    {OfferField::PromotionalPrice, "PrecoPromocional", "r8"},
    {OfferField::PromotionStart, "InicioPromocao", "date"},
    {OfferField::PromotionEnd, "FimPromocao", "date"},
    {OfferField::Unit, "Unidade", "string"},
    {OfferField::Quantity, "Quantidade", "r8"},
    {OfferField::SoldByWeight, "Pesavel", "boolean"},
}};

std::size_t bitOf(OfferField field) {
    return static_cast<std::size_t>(field);
}
constexpr std::uint8_t kSoldByWeightAnswer = 1u << 6;

}  // namespace

std::optional<MeasureUnit> measureUnitOf(std::string_view text) {
    for (const UnitName& u : kUnits) {
        if (u.text == text) {
            return u.unit;
        }
    }
    return std::nullopt;
}

std::string_view measureUnitText(MeasureUnit unit) {
    const UnitName* name = unitName(unit);
    return name ? name->text : std::string_view();
}

std::string_view referenceUnitText(MeasureUnit unit) {
    const UnitName* name = unitName(unit);
    return name ? name->reference : std::string_view();
}

int unitsPerReference(MeasureUnit unit) {
    const UnitName* name = unitName(unit);
    return name ? name->perReference : 1;
}

std::optional<LocalDay> dayOf(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    if (year < 1900 || year > 9999 || !date.ok()) {
        return std::nullopt;
    }
    return static_cast<LocalDay>(std::chrono::sys_days(date).time_since_epoch().count());
}

CalendarDate calendarDateOf(LocalDay day) {
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(day))};
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day())};
}

std::optional<LocalDay> dayOfCompactDate(std::string_view text) {
    if (text.size() != 8 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    return dayOf(number(0, 4), static_cast<unsigned>(number(4, 2)), static_cast<unsigned>(number(6, 2)));
}

std::string compactDateOf(LocalDay day) {
    const CalendarDate date = calendarDateOf(day);
    std::string text = std::to_string(date.year * 10000 + static_cast<int>(date.month * 100 + date.day));
    text.insert(0, 8 - std::min<std::size_t>(8, text.size()), '0');
    return text;
}

bool ProductOffer::promotionHolds(LocalDay today) const {
    return promotionalPrice && (!promotionStart || *promotionStart <= today) &&
           (!promotionEnd || today <= *promotionEnd);
}

namespace offerfields {

std::string_view nameOf(OfferField field) {
    return kFields[bitOf(field)].name;
}

std::optional<OfferField> fieldOf(std::string_view name, std::string_view xmlFieldType) {
    for (const FieldName& f : kFields) {
        if (f.name == name) {
            return f.xmlType == xmlFieldType ? std::optional(f.field) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> descriptionOf(OfferField field) {
    const FieldName& f = kFields[bitOf(field)];
    std::vector<std::pair<std::string, std::string>> attributes{{"attrname", std::string(f.name)},
                                                                {"fieldtype", std::string(f.xmlType)}};
    if (field == OfferField::PromotionalPrice) {
        attributes.emplace_back("SUBTYPE", "Money");
    } else if (field == OfferField::Unit) {
        attributes.emplace_back("WIDTH", "2");
    }
    return attributes;
}

std::optional<std::string> textOf(const ProductOffer& offer, OfferField field) {
    switch (field) {
        case OfferField::PromotionalPrice:
            return offer.promotionalPrice ? std::optional(decimalText(*offer.promotionalPrice, 2))
                                          : std::nullopt;
        case OfferField::PromotionStart:
            return offer.promotionStart ? std::optional(compactDateOf(*offer.promotionStart)) : std::nullopt;
        case OfferField::PromotionEnd:
            return offer.promotionEnd ? std::optional(compactDateOf(*offer.promotionEnd)) : std::nullopt;
        case OfferField::Unit:
            return offer.unit != MeasureUnit::None ? std::optional(std::string(measureUnitText(offer.unit)))
                                                   : std::nullopt;
        case OfferField::Quantity:
            return offer.quantity ? std::optional(decimalText(*offer.quantity, 3)) : std::nullopt;
        case OfferField::SoldByWeight:
            return offer.soldByWeight ? std::optional(std::string(*offer.soldByWeight ? "TRUE" : "FALSE"))
                                      : std::nullopt;
    }
    return std::nullopt;
}

bool setFromText(ProductOffer& offer, OfferField field, std::string_view text) {
    switch (field) {
        case OfferField::PromotionalPrice:
            offer.promotionalPrice = parseDecimal(text, 2);
            return offer.promotionalPrice.has_value();
        case OfferField::PromotionStart:
            offer.promotionStart = dayOfCompactDate(text);
            return offer.promotionStart.has_value() && dayFits(offer.promotionStart);
        case OfferField::PromotionEnd:
            offer.promotionEnd = dayOfCompactDate(text);
            return offer.promotionEnd.has_value() && dayFits(offer.promotionEnd);
        case OfferField::Unit: {
            const std::optional<MeasureUnit> unit = measureUnitOf(text);
            offer.unit = unit.value_or(MeasureUnit::None);
            return unit.has_value();
        }
        case OfferField::Quantity:
            offer.quantity = parseDecimal(text, 3);
            return offer.quantity.has_value();
        case OfferField::SoldByWeight:
            if (equalIgnoringCase(text, "true") || equalIgnoringCase(text, "false")) {
                offer.soldByWeight = equalIgnoringCase(text, "true");
                return true;
            }
            return false;
    }
    return false;
}

}  // namespace offerfields

bool offerFits(const ProductOffer& offer) {
    auto amountFits = [](const std::optional<std::int64_t>& v) {
        return !v || (*v >= 0 && *v <= kMostPacked);
    };
    return amountFits(offer.promotionalPrice) && amountFits(offer.quantity) &&
           dayFits(offer.promotionStart) && dayFits(offer.promotionEnd);
}

std::optional<OfferProblem> offerProblem(const ProductOffer& offer, std::optional<double> price) {
    if (offer.promotionStart && offer.promotionEnd && *offer.promotionEnd < *offer.promotionStart) {
        return OfferProblem::EndsBeforeStart;
    }
    const auto exact = price ? money::exactPrice(*price) : std::nullopt;
    if (offer.promotionalPrice && exact && *offer.promotionalPrice * 100 >= *exact) {
        return OfferProblem::PromotionNotBelowPrice;
    }
    if (!offerFits(offer)) {
        return OfferProblem::DoesNotFit;
    }
    return std::nullopt;
}

std::optional<std::int64_t> wholeUnitsOf(double value, int decimals) {
    const auto exact = money::exactPrice(value);  // ten-thousandths
    std::int64_t divisor = 1;
    for (int i = decimals; i < 4; ++i) {
        divisor *= 10;
    }
    if (!exact || decimals > 4 || *exact % divisor != 0) {
        return std::nullopt;
    }
    return *exact / divisor;
}

OfferColumn::Packed OfferColumn::pack(const ProductOffer& offer) {
    Packed packed;
    auto mark = [&](OfferField field) { packed.present |= static_cast<std::uint8_t>(1u << bitOf(field)); };
    if (offer.promotionalPrice) {
        packed.promotionalPrice = static_cast<std::uint32_t>(*offer.promotionalPrice);
        mark(OfferField::PromotionalPrice);
    }
    if (offer.promotionStart) {
        packed.start = static_cast<std::uint16_t>(*offer.promotionStart - firstPackedDay());
        mark(OfferField::PromotionStart);
    }
    if (offer.promotionEnd) {
        packed.end = static_cast<std::uint16_t>(*offer.promotionEnd - firstPackedDay());
        mark(OfferField::PromotionEnd);
    }
    packed.unit = offer.unit;
    if (offer.quantity) {
        packed.quantity = static_cast<std::uint32_t>(*offer.quantity);
        mark(OfferField::Quantity);
    }
    if (offer.soldByWeight) {
        mark(OfferField::SoldByWeight);
        packed.present |= *offer.soldByWeight ? kSoldByWeightAnswer : 0;
    }
    return packed;
}

ProductOffer OfferColumn::unpack(const Packed& packed) {
    auto has = [&](OfferField field) { return (packed.present & (1u << bitOf(field))) != 0; };
    ProductOffer offer;
    if (has(OfferField::PromotionalPrice)) {
        offer.promotionalPrice = packed.promotionalPrice;
    }
    if (has(OfferField::PromotionStart)) {
        offer.promotionStart = firstPackedDay() + packed.start;
    }
    if (has(OfferField::PromotionEnd)) {
        offer.promotionEnd = firstPackedDay() + packed.end;
    }
    offer.unit = packed.unit;
    if (has(OfferField::Quantity)) {
        offer.quantity = packed.quantity;
    }
    if (has(OfferField::SoldByWeight)) {
        offer.soldByWeight = (packed.present & kSoldByWeightAnswer) != 0;
    }
    return offer;
}

std::optional<ProductOffer> OfferColumn::find(std::uint32_t versionIndex) const {
    const auto at = std::lower_bound(indexes_.begin(), indexes_.end(), versionIndex);
    if (at == indexes_.end() || *at != versionIndex) {
        return std::nullopt;
    }
    return unpack(offers_[static_cast<std::size_t>(at - indexes_.begin())]);
}

void OfferColumn::set(std::uint32_t versionIndex, const ProductOffer& offer) {
    const auto at = std::lower_bound(indexes_.begin(), indexes_.end(), versionIndex);
    const auto n = at - indexes_.begin();
    const bool held = at != indexes_.end() && *at == versionIndex;
    if (offer.empty()) {
        if (held) {
            indexes_.erase(at);
            offers_.erase(offers_.begin() + n);
        }
        return;
    }
    if (held) {
        offers_[static_cast<std::size_t>(n)] = pack(offer);
        return;
    }
    indexes_.insert(at, versionIndex);
    offers_.insert(offers_.begin() + n, pack(offer));
}

ProductOffer OfferColumn::offerAt(std::size_t n) const {
    return unpack(offers_[n]);
}

void OfferColumn::reserve(std::size_t n) {
    indexes_.reserve(n);
    offers_.reserve(n);
}

std::array<bool, kOfferFieldCount> OfferColumn::fieldsInUse() const {
    std::uint8_t present = 0;
    for (const Packed& packed : offers_) {
        present |= packed.present;
        if (packed.unit != MeasureUnit::None) {
            present |= static_cast<std::uint8_t>(1u << bitOf(OfferField::Unit));
        }
    }
    std::array<bool, kOfferFieldCount> inUse{};
    for (std::size_t f = 0; f < kOfferFieldCount; ++f) {
        inUse[f] = (present & (1u << f)) != 0;
    }
    return inUse;
}

}  // namespace consulta::catalogue
