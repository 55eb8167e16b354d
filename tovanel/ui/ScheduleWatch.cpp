#include "ui/ScheduleWatch.h"

void TScheduleWatch::Loaded(const TScheduleCache& schedule) {
    const bool same = schedule.type == schedule_.type && schedule.week == schedule_.week &&
                      schedule.month == schedule_.month && schedule.time == schedule_.time;
    schedule_ = schedule;
    if (!same)
        failureReported_ = false;
}

bool TScheduleWatch::RunDue(const TLocalDateTime& now, const TRegionalSettings& regional) {
    int runs = 0;
    try {
        runs = ScheduledRunsDue(schedule_, now, regional);
    } catch (const EConvertError&) {
        if (failureReported_)
            return false;
        failureReported_ = true;
        throw;
    }
    // The tick of second 1 comes after a run that ended within second 0 or 1, and a list may
    // name a day twice: neither may start a second run in the same minute.
    const std::array<int, 5> minute{now.year, now.month, now.day, now.hour, now.minute};
    if (runs == 0 || lastRunMinute_ == minute)
        return false;
    lastRunMinute_ = minute;
    return true;
}
