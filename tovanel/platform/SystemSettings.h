// What the program reads from the desktop it runs on.
#pragma once

#include "engine/RegionalSettings.h"

#include <string>

class QLocale;

// The system locale's date and time conventions (QLocale::system()).
TRegionalSettings SystemRegionalSettings();
// The same reduction for any locale.
TRegionalSettings RegionalSettingsFromLocale(const QLocale& locale);
// Directory of the running executable, without a trailing "/".
std::string ApplicationDirectory();
