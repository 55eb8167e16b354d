// The schedule cache and the once-a-second decision whether scheduled runs are due.
#pragma once

#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"

using TScheduleCache = TScheduleRow;

// Reads the stored schedule into the cache; with no row the cache keeps its texts.
// Raises ESQLiteException (or ECodePageError) when the database cannot be read, after waiting
// up to busyWaitMs for another connection's lock.
void LoadSchedule(TScheduleCache& cache, int busyWaitMs = kSettingsBusyWaitMs);

// How many runs this tick starts: one per matching item. Raises EConvertError when the cached
// time or an item of the list in use does not convert.
int ScheduledRunsDue(const TScheduleCache& cache, const TLocalDateTime& now,
                     const TRegionalSettings& settings);
