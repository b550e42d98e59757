#include "service/PriceLookup.h"

#include <vector>

#include "catalogue/CodePage.h"
#include "catalogue/Money.h"
#include "catalogue/ProductTable.h"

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

}  // namespace

PriceAnswer PriceLookup::answer(std::u16string_view barcode) {
    const catalogue::LabelMatches labels = labels_.read(barcode);
    if (labels.readings.empty()) {
        if (!table_.find(barcode)) {
            return {false,
                    {},
                    {},
                    labels.wrongCheckDigit ? wrongCheckDigitReason(barcode, *labels.wrongCheckDigit) : u""};
        }
        return {true, table_.descriptionText(), table_.priceText(), {}};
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
        return {true, table_.descriptionText(), table_.priceText(), {}};
    }
    return labelAnswer(*readingOfKey[*found]);
}

PriceAnswer PriceLookup::labelAnswer(const catalogue::LabelReading& reading) const {
    PriceAnswer answer{true, table_.descriptionText(), {}, {}};
    const char16_t decimalSymbol = table_.regionalSettings().decimalSymbol;
    if (reading.kind == catalogue::LabelValue::Price) {
        answer.price = catalogue::money::generalText(reading.value, decimalSymbol);
        return answer;
    }
    // A weight: the table's price is the item's price per kilogram. No price, no total.
    const std::optional<double> pricePerKilogram = table_.currentPrice();
    const auto exact = pricePerKilogram ? catalogue::money::exactPrice(*pricePerKilogram) : std::nullopt;
    if (exact) {
        answer.price = catalogue::money::generalText(catalogue::money::weighedTotal(reading.value, *exact),
                                                     decimalSymbol);
    }
    return answer;
}

}  // namespace consulta::service
