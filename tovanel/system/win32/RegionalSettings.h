// The user's regional settings on Windows, read from the locale's format pictures.
#pragma once

#include "system/RegionalSettings.h"

#include <string>

// The reduction of Windows format pictures ("yyyy/MM/dd", "tt h:mm") and designators.
TRegionalSettings RegionalSettingsFromFormats(const std::wstring& shortDate,
                                              const std::wstring& shortTime, const std::wstring& am,
                                              const std::wstring& pm);
