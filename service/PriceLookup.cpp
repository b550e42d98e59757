#include "service/PriceLookup.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "catalogue/CodePage.h"
#include "catalogue/Money.h"
#include "catalogue/ProductTable.h"
#include "common/SystemLocalClock.h"

namespace consulta::service {

namespace {

std::u16string ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

std::u16string wrongCheckDigitReason(std::u16string_view barcode,
                                     const catalogue::LabelMatches::WrongCheckDigit& wrong) {
    return u"Etiqueta de balança " + std::u16string(barcode) + u" (" + ascii(wrong.pattern) +
           u"): dígito verificador " + ascii({&wrong.found, 1}) + u", o certo é " +
           ascii({&wrong.expected, 1}) + u".";
}

const common::LocalClock& systemClock() {
    static const common::SystemLocalClock clock;
    return clock;
}

}  // namespace

PriceLookup::PriceLookup(catalogue::ProductTable& table) : table_(table), clock_(&systemClock()) {}

catalogue::LocalDay PriceLookup::today() const {
    const common::LocalTime now = clock_->now();
    const auto local = std::chrono::floor<std::chrono::days>(now.utc + now.offset);
    return static_cast<catalogue::LocalDay>(local.time_since_epoch().count());
}

std::u16string PriceLookup::joined(const WebFields& fields) {
    const std::u16string* all[] = {&fields.regularPrice, &fields.unitPrice, &fields.weight};
    if (std::all_of(std::begin(all), std::end(all), [](const std::u16string* f) { return f->empty(); })) {
        return {};
    }
    return fields.regularPrice + u"\t" + fields.promotionEnd + u"\t" + fields.unitPrice + u"\t" +
           fields.unit + u"\t" + fields.weight + u"\t" + fields.pricePerKilogram;
}

namespace {

std::u16string isoDate(catalogue::LocalDay day) {
    const std::string compact = catalogue::compactDateOf(day);
    const std::string iso = compact.substr(0, 4) + "-" + compact.substr(4, 2) + "-" + compact.substr(6, 2);
    return {iso.begin(), iso.end()};
}

}  // namespace

PriceAnswer PriceLookup::productAnswer(catalogue::LocalDay day) const {
    PriceAnswer answer{true, table_.descriptionText(), {}, false, {}, {}};
    const char16_t decimalSymbol = table_.regionalSettings().decimalSymbol;
    const std::optional<catalogue::ProductOffer> offer = table_.currentOffer();
    std::optional<catalogue::money::PriceTenThousandths> paid;
    WebFields web;
    if (offer && offer->promotionHolds(day)) {
        answer.price = catalogue::money::generalText(*offer->promotionalPrice, decimalSymbol);
        answer.promotional = true;
        paid = *offer->promotionalPrice * 100;
        web.regularPrice = table_.priceText();
        web.promotionEnd = offer->promotionEnd ? isoDate(*offer->promotionEnd) : u"";
    } else {
        answer.price = table_.priceText();
        const std::optional<double> price = table_.currentPrice();
        paid = price ? catalogue::money::exactPrice(*price) : std::nullopt;
    }
    if (offer && paid) {
        if (offer->unit != catalogue::MeasureUnit::None && offer->quantity) {
            const auto perUnit = catalogue::money::unitPrice(*paid, *offer->quantity,
                                                             catalogue::unitsPerReference(offer->unit));
            if (perUnit) {
                web.unitPrice = catalogue::money::generalText(*perUnit, decimalSymbol);
                const std::string_view unit = catalogue::referenceUnitText(offer->unit);
                web.unit.assign(unit.begin(), unit.end());
            }
        } else if (offer->soldByWeight.value_or(false)) {
            web.unitPrice = catalogue::money::generalText((*paid + 50) / 100, decimalSymbol);
            web.unit = u"kg";
        }
    }
    answer.webFields = joined(web);
    return answer;
}

PriceAnswer PriceLookup::answer(std::u16string_view barcode) {
    const catalogue::LabelMatches labels = labels_.read(barcode);
    if (labels.readings.empty()) {
        if (!table_.find(barcode)) {
            PriceAnswer notFound;
            if (labels.wrongCheckDigit) {
                notFound.notFoundReason = wrongCheckDigitReason(barcode, *labels.wrongCheckDigit);
            }
            return notFound;
        }
        return productAnswer(today());
    }
    // The barcode as it is first, then each reading's item codes: one pass over the table.
    std::vector<std::string> keys{catalogue::codepage::fromUtf16(barcode)};
    std::vector<const catalogue::LabelReading*> readingOfKey{nullptr};
    for (const catalogue::LabelReading& reading : labels.readings) {
        for (std::string& key : catalogue::LabelLayouts::itemKeys(reading.itemCode)) {
            keys.push_back(std::move(key));
            readingOfKey.push_back(&reading);
        }
    }
    const std::optional<std::size_t> found = table_.findFirstOf(keys);
    if (!found) {
        return {};
    }
    if (readingOfKey[*found] == nullptr) {
        return productAnswer(today());
    }
    return labelAnswer(*readingOfKey[*found], today());
}

PriceAnswer PriceLookup::labelAnswer(const catalogue::LabelReading& reading, catalogue::LocalDay day) const {
    PriceAnswer answer{true, table_.descriptionText(), {}, false, {}, {}};
    const char16_t decimalSymbol = table_.regionalSettings().decimalSymbol;
    if (reading.kind == catalogue::LabelValue::Price) {
        answer.price = catalogue::money::generalText(reading.value, decimalSymbol);
        return answer;
    }
    // A weight: the table's price is the item's price per kilogram, the promotional one while
    // it holds. No price, no total.
    std::optional<catalogue::money::PriceTenThousandths> exact;
    const std::optional<catalogue::ProductOffer> offer = table_.currentOffer();
    if (offer && offer->promotionHolds(day)) {
        exact = *offer->promotionalPrice * 100;
        answer.promotional = true;
    } else if (const std::optional<double> pricePerKilogram = table_.currentPrice()) {
        exact = catalogue::money::exactPrice(*pricePerKilogram);
    }
    if (exact) {
        answer.price = catalogue::money::generalText(catalogue::money::weighedTotal(reading.value, *exact),
                                                     decimalSymbol);
        WebFields web;
        web.weight = catalogue::money::quantityText(reading.value, decimalSymbol);
        web.pricePerKilogram = catalogue::money::generalText((*exact + 50) / 100, decimalSymbol);
        if (answer.promotional) {
            web.regularPrice = table_.priceText();
            web.promotionEnd = offer->promotionEnd ? isoDate(*offer->promotionEnd) : u"";
        }
        answer.webFields = joined(web);
    }
    return answer;
}

}  // namespace consulta::service
