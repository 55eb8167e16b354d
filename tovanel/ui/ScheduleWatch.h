// The schedule the main window checks once a second: one run per scheduled minute, and a
// schedule that does not convert reported once.
#pragma once

#include "engine/Schedule.h"

#include <array>
#include <optional>

class TScheduleWatch {
public:
    // Takes the schedule as just loaded.
    void Loaded(const TScheduleCache& schedule);
    // Whether a run is due now: at most once in a scheduled minute, however many ticks or list
    // items fall in it. Raises EConvertError when the schedule does not convert, the first time
    // only; after that it gives false until another schedule is loaded.
    bool RunDue(const TLocalDateTime& now, const TRegionalSettings& regional);
    // False once the schedule was found not to convert, until another one is loaded.
    bool Usable() const { return !failureReported_; }
    const TScheduleCache& Schedule() const { return schedule_; }

private:
    TScheduleCache schedule_;
    bool failureReported_ = false;
    std::optional<std::array<int, 5>> lastRunMinute_;
};
