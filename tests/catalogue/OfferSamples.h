// The offers the sample lists and files hold, as the catalogue reads them: coffee on promotion
// for three days, sold by the gram, and cheese sold by weight by the kilogram.
#pragma once

#include "catalogue/ProductOffer.h"

namespace consulta::testing::samples {

inline catalogue::LocalDay day(int year, unsigned month, unsigned d) {
    return *catalogue::dayOf(year, month, d);
}

inline catalogue::ProductOffer coffeeOnPromotion() {
    catalogue::ProductOffer coffee;
    coffee.promotionalPrice = 990;
    coffee.promotionStart = day(2027, 1, 3);
    coffee.promotionEnd = day(2027, 1, 5);
    coffee.unit = catalogue::MeasureUnit::Gram;
    coffee.quantity = 500'000;
    return coffee;
}

inline catalogue::ProductOffer cheeseByWeight() {
    catalogue::ProductOffer cheese;
    cheese.unit = catalogue::MeasureUnit::Kilogram;
    cheese.quantity = 1'000;
    cheese.soldByWeight = true;
    return cheese;
}

}  // namespace consulta::testing::samples
