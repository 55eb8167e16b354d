#include "engine/CatchUp.h"

#include "engine/LocalTime.h"
#include "engine/StoredSchedule.h"
#include "store/CatchUpSettings.h"

#include <cstdint>
#include <cstdio>
#include <tuple>

namespace {

// A scheduled time missed over a longer time than this is not looked for: monthly on the 31st
// is found within two months.
constexpr int kDaysLookedBack = 366;
// A scheduled run this close is waited for rather than caught up beside.
constexpr std::int64_t kImminentSeconds = 60;

auto Ordered(const TLocalDateTime& t) {
    return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

} // namespace

std::optional<TLocalDateTime> LastPassedScheduledTime(const TScheduleCache& schedule,
                                                      const TLocalDateTime& now,
                                                      const TRegionalSettings& regional) {
    // Read as a tick reads it, so that a list the ticks refuse catches nothing up.
    const TStoredSchedule stored = ReadRunSchedule(schedule, regional);
    const long today = DaysFromCivil(now.year, now.month, now.day);
    for (long day = today; day >= today - kDaysLookedBack; --day) {
        TLocalDateTime moment = CivilFromDays(day);
        moment.hour = stored.time.hour;
        moment.minute = stored.time.minute;
        // Passed once its starting seconds are over: until then a tick may still start it.
        moment.second = kStartingSeconds;
        if (Ordered(moment) > Ordered(now) || stored.TimesNamed(moment) == 0)
            continue;
        moment.second = 0;
        return moment;
    }
    return std::nullopt;
}

bool CatchUpDue(const TScheduleCache& schedule, const TLocalDateTime& lastRun,
                const TLocalDateTime& now, const TRegionalSettings& regional) {
    try {
        const auto missed = LastPassedScheduledTime(schedule, now, regional);
        return missed && Ordered(*missed) > Ordered(lastRun);
    } catch (const EConvertError&) {
        return false;
    }
}

bool ScheduledRunImminent(const TScheduleCache& schedule, const TLocalDateTime& now,
                          const TRegionalSettings& regional) {
    TStoredSchedule stored;
    try {
        stored = ReadRunSchedule(schedule, regional);
    } catch (const EConvertError&) {
        return false;
    }
    const long today = DaysFromCivil(now.year, now.month, now.day);
    // Tomorrow's time is the next one when today's has passed shortly before midnight.
    for (const long day : {today, today + 1}) {
        TLocalDateTime moment = CivilFromDays(day);
        moment.hour = stored.time.hour;
        moment.minute = stored.time.minute;
        const std::int64_t ahead = SecondsFromCivil(moment) - SecondsFromCivil(now);
        if (ahead > -kStartingSeconds && ahead <= kImminentSeconds && stored.TimesNamed(moment) > 0)
            return true;
    }
    return false;
}

bool SameMoment(const TLocalDateTime& a, const TLocalDateTime& b) {
    return Ordered(a) == Ordered(b);
}

std::string CatchUpTimeText(const TLocalDateTime& moment) {
    return MomentText(moment, kMomentFormat);
}

std::optional<TLocalDateTime> ParseCatchUpTime(const std::string& text) {
    TLocalDateTime moment;
    int length = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &moment.year, &moment.month,
                    &moment.day, &moment.hour, &moment.minute, &moment.second, &length) != 6 ||
        static_cast<std::size_t>(length) != text.size())
        return std::nullopt;
    moment.dayOfWeek =
        CivilFromDays(DaysFromCivil(moment.year, moment.month, moment.day)).dayOfWeek;
    return moment;
}

TCatchUpSetting ReadCatchUpSetting(int busyWaitMs) {
    const auto db = OpenSettingsDatabase(busyWaitMs);
    TCatchUpRow row;
    TCatchUpSetting setting;
    if (CatchUpCatalogue::Read(*db, row)) {
        setting.on = row.on;
        setting.lastRun = ParseCatchUpTime(row.lastRun);
    }
    return setting;
}

void SwitchCatchUp(bool on, const TLocalDateTime& now) {
    const auto db = OpenSettingsDatabase();
    db->StartTransaction();
    CatchUpCatalogue::Switch(*db, on, CatchUpTimeText(now));
    db->CommitTransaction();
}

void RecordRunStart(const TLocalDateTime& start) {
    try {
        const auto db = OpenSettingsDatabase();
        CatchUpCatalogue::RecordRun(*db, CatchUpTimeText(start));
    } catch (const std::exception&) {
    }
}
