#include "engine/Schedule.h"

void LoadSchedule(TScheduleCache& cache) {
    const auto db = OpenSettingsDatabase();
    TScheduleRow row;
    // Read into a temporary so that a failure or an empty table leaves the cache as it was.
    if (SettingsCatalogue::ReadSchedule(*db, row)) {
        cache = row;
    }
}
