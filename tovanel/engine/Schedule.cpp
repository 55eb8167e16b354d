/*
 * Reads the schedule from the cache on each call and counts matching times only in its starting
 * seconds.
 */
#include "engine/Schedule.h"

#include "engine/StoredSchedule.h"

int ScheduledRunsDue(const TScheduleCache& cache, const TLocalDateTime& now,
                     const TRegionalSettings& settings) {
    const TStoredSchedule schedule = ReadRunSchedule(cache, settings);
    return schedule.InStartingSeconds(now) ? schedule.TimesNamed(now) : 0;
}
