// What the program reads from the desktop it runs on.
#pragma once

#include "engine/RegionalSettings.h"

#include <string>

// The system locale's date and time conventions (QLocale::system()).
TRegionalSettings SystemRegionalSettings();
// Directory of the running executable, without a trailing "/".
std::string ApplicationDirectory();
