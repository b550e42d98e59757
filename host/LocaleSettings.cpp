#include "host/LocaleSettings.h"

#include <QString>

namespace consulta::host {

namespace {

char16_t firstOf(const QString& text) {
    return text.isEmpty() ? u'\0' : static_cast<char16_t>(text.front().unicode());
}

// Qt has no call for the currency's number of decimals, so it is read off a formatted sample.
int currencyDecimalsOf(const QLocale& locale, const QString& sample) {
    const qsizetype point = sample.lastIndexOf(locale.decimalPoint());
    if (point < 0) {
        return 0;
    }
    int digits = 0;
    for (qsizetype at = point + 1; at < sample.size() && sample.at(at).isDigit(); ++at) {
        ++digits;
    }
    return digits;
}

// The sample's number (1 with the currency's decimals) is replaced by '#', which keeps the
// symbol, the blanks and the sign exactly where the locale puts them.
std::u16string patternOf(QString formatted, const QString& number) {
    const qsizetype at = formatted.indexOf(number);
    if (at >= 0) {
        formatted.replace(at, number.size(), QStringLiteral("#"));
    }
    return formatted.toStdU16String();
}

}  // namespace

catalogue::RegionalSettings regionalSettingsOf(const QLocale& locale) {
    catalogue::RegionalSettings settings;
    settings.decimalSymbol = firstOf(locale.decimalPoint());
    settings.thousandsSeparator = firstOf(locale.groupSeparator());
    const QString positive = locale.toCurrencyString(1.0);
    settings.currencyDecimals = currencyDecimalsOf(locale, positive);
    const QString number = locale.toString(1.0, 'f', settings.currencyDecimals);
    settings.currencyPositive = patternOf(positive, number);
    settings.currencyNegative = patternOf(locale.toCurrencyString(-1.0), number);
    return settings;
}

}  // namespace consulta::host
