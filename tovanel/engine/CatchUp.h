// Catching up a scheduled run that was missed while the computer was off or the program was not
// running: the rule, and the setting and the last run's start as the settings database keeps
// them (store/CatchUpSettings.h).
#pragma once

#include "engine/Schedule.h"

#include <optional>
#include <string>

// The latest scheduled minute whose starting seconds (the two in which a tick starts its run)
// are over by `now`, looking back a year at most; nothing when there is none. Raises
// EConvertError when the schedule does not convert.
std::optional<TLocalDateTime> LastPassedScheduledTime(const TScheduleCache& schedule,
                                                      const TLocalDateTime& now,
                                                      const TRegionalSettings& regional);

// Whether one run catches up: a scheduled time passed after the last run started. However many
// times passed, it is one run; a clock set back before the last run catches up nothing. A
// schedule that does not convert catches up nothing either (the ticks say why).
bool CatchUpDue(const TScheduleCache& schedule, const TLocalDateTime& lastRun,
                const TLocalDateTime& now, const TRegionalSettings& regional);

// Whether a tick is about to start a scheduled run: its starting seconds are now, or begin within
// the next minute. A catch-up waits for that run, which makes up for the missed one too. False
// when the schedule does not convert.
bool ScheduledRunImminent(const TScheduleCache& schedule, const TLocalDateTime& now,
                          const TRegionalSettings& regional);

// The same moment to the second (the day of the week left out).
bool SameMoment(const TLocalDateTime& a, const TLocalDateTime& b);

// The moment as the settings database keeps it, "2024-05-01 12:00:00", and back; nothing for
// a text of any other shape.
std::string CatchUpTimeText(const TLocalDateTime& moment);
std::optional<TLocalDateTime> ParseCatchUpTime(const std::string& text);

struct TCatchUpSetting {
    bool on = false;
    std::optional<TLocalDateTime> lastRun;
};

// Raises ESQLiteException when the database cannot be read.
TCatchUpSetting ReadCatchUpSetting(int busyWaitMs = kSettingsBusyWaitMs);
// Raises ESQLiteException when the database cannot be written.
void SwitchCatchUp(bool on, const TLocalDateTime& now);
// Records the start of a run. Never raises: a start that cannot be recorded can only make a
// later start catch up once more.
void RecordRunStart(const TLocalDateTime& start);
