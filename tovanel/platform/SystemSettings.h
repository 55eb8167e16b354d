// What the program reads from the desktop it runs on: the platform interface, and on Linux the
// reduction of a Qt locale to the regional settings (QLocale::system() for the user's).
#pragma once

#include "platform/Platform.h"

class QLocale;

TRegionalSettings RegionalSettingsFromLocale(const QLocale& locale);
