// A price as a shop's spreadsheet writes it: decimal comma or point, an optional thousands
// separator (1.299,00 or 1,299.00), an optional "R$" before it, blanks around.
#pragma once

#include <optional>
#include <string_view>

namespace consulta::catalogue::csv::shopprice {

enum class Reading { Price, Blank, Negative, Unreadable };

struct PriceReading {
    Reading reading = Reading::Unreadable;
    std::optional<double> value;  // for Price (and Negative, the value read)
};

// When both "." and "," appear, the last one is the decimal separator and the other groups
// thousands (groups of three digits); one of them alone is the decimal separator unless it
// appears more than once. An exponent (1,5E-7) is read too, as the exports may write it.
PriceReading read(std::u16string_view text);

}  // namespace consulta::catalogue::csv::shopprice
