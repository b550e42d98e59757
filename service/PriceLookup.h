// What a scanned barcode answers: the product the table holds under it, or, for a weighed
// item's label, the item under the label's code with the label's total. Moves the table's
// current record as a find does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/LabelLayouts.h"

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::service {

struct PriceAnswer {
    bool found = false;
    std::u16string description;
    std::u16string price;  // the terminals' price text
    // For the activity log, when a label was not read: why (a wrong check digit).
    std::u16string notFoundReason;
};

class PriceLookup {
public:
    explicit PriceLookup(catalogue::ProductTable& table) : table_(table) {}

    void setLabelLayouts(catalogue::LabelLayouts layouts) { labels_ = std::move(layouts); }

    // Ends a pending edit first, as the table's find does; its error propagates.
    PriceAnswer answer(std::u16string_view barcode);

private:
    PriceAnswer labelAnswer(const catalogue::LabelReading& reading) const;

    catalogue::ProductTable& table_;
    catalogue::LabelLayouts labels_;
};

}  // namespace consulta::service
