// The operator's regional settings for numbers and money, taken from a QLocale.
#pragma once

#include <QLocale>

#include "catalogue/RegionalSettings.h"

namespace consulta::host {

catalogue::RegionalSettings regionalSettingsOf(const QLocale& locale);

}  // namespace consulta::host
