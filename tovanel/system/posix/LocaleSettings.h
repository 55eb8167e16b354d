// The user's regional settings on Linux: the reduction of a Qt locale (QLocale::system() for the
// user's) to the value the program formats and parses with.
#pragma once

#include "system/RegionalSettings.h"

class QLocale;

TRegionalSettings RegionalSettingsFromLocale(const QLocale& locale);
