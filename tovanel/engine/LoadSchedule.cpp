#include "engine/Schedule.h"

void LoadSchedule(TScheduleCache& cache, int busyWaitMs) {
    const auto db = OpenSettingsDatabase(busyWaitMs);
    TScheduleRow row;
    // Read into a temporary so that a failure or an empty table leaves the cache as it was.
    if (SettingsCatalogue::ReadSchedule(*db, row)) {
        cache = row;
    }
}
