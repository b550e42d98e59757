// What a scanned barcode answers: the product the table holds under it at the price the
// customer pays today (its promotional price while today's local date lies in the promotion),
// or, for a weighed item's label, the item under the label's code with the label's total.
// Moves the table's current record as a find does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/LabelLayouts.h"
#include "catalogue/ProductOffer.h"
#include "common/LocalClock.h"

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::service {

struct PriceAnswer {
    bool found = false;
    std::u16string description;
    std::u16string price;      // the terminals' price text
    bool promotional = false;  // the price is the promotional one
    // What web terminals get beside it, TAB-separated (docs/terminal-protocol.md): the
    // regular price and the promotion's last day while it holds, the price per unit of
    // measure and that unit, a weighed label's weight and price per kilogram.
    std::u16string webFields;
    // For the activity log, when a label was not read: why (a wrong check digit).
    std::u16string notFoundReason;
};

class PriceLookup {
public:
    explicit PriceLookup(catalogue::ProductTable& table);

    // Where today's date comes from (the system's local time until set); read at each answer,
    // so a promotion begins and ends at local midnight in a running program.
    void setClock(const common::LocalClock& clock) { clock_ = &clock; }

    void setLabelLayouts(catalogue::LabelLayouts layouts) { labels_ = std::move(layouts); }

    // Ends a pending edit first, as the table's find does; its error propagates.
    PriceAnswer answer(std::u16string_view barcode);

private:
    PriceAnswer productAnswer(catalogue::LocalDay today) const;
    PriceAnswer labelAnswer(const catalogue::LabelReading& reading, catalogue::LocalDay today) const;
    catalogue::LocalDay today() const;
    struct WebFields {
        std::u16string regularPrice, promotionEnd, unitPrice, unit, weight, pricePerKilogram;
    };
    static std::u16string joined(const WebFields& fields);

    catalogue::ProductTable& table_;
    const common::LocalClock* clock_;
    catalogue::LabelLayouts labels_;
};

}  // namespace consulta::service
