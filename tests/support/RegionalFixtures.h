// Regional settings the tests run under: Brazilian money and a decimal comma.
#pragma once

#include "catalogue/RegionalSettings.h"

namespace consulta::testing {

inline catalogue::RegionalSettings brazilianSettings() {
    catalogue::RegionalSettings settings;
    settings.decimalSymbol = u',';
    settings.thousandsSeparator = u'.';
    settings.currencyDecimals = 2;
    settings.currencyPositive = u"R$\u00A0#";
    settings.currencyNegative = u"-R$\u00A0#";
    return settings;
}

}  // namespace consulta::testing
