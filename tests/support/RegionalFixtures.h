// Regional settings the tests run under: Brazilian money and a decimal comma.
#pragma once

#include "RegionalSettings.h"

inline RegionalSettings brazilianSettings() {
    RegionalSettings settings;
    settings.decimalSymbol = u',';
    settings.thousandsSeparator = u'.';
    settings.currencyDecimals = 2;
    settings.currencyPositive = u"R$\u00A0#";
    settings.currencyNegative = u"-R$\u00A0#";
    return settings;
}
