// Calendar arithmetic on local dates and times, without the system's time zone rules: what a
// schedule, a catch-up and a versions folder's age are counted in.
#pragma once

#include "system/RegionalSettings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back (the day of the
// week set too).
long DaysFromCivil(int year, int month, int day);
TLocalDateTime CivilFromDays(long days);
// Seconds since 1970-01-01 00:00:00 of the local moment, as if every day had 86,400.
std::int64_t SecondsFromCivil(const TLocalDateTime& moment);
// The moment of a count SecondsFromCivil gives.
TLocalDateTime CivilFromSeconds(std::int64_t seconds);
// "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS", each number with its digits, a date that exists;
// none for any other text.
std::optional<TLocalDateTime> ParseMoment(const std::string& text);
// The moment as people and scripts read it here: "2026-12-17 12:00:00".
constexpr const char* kMomentFormat = "%04d-%02d-%02d %02d:%02d:%02d";
// The moment as the format puts its year, month, day, hour, minute and second, in that order,
// each as a number ("%04d-%02d-%02d %02d:%02d:%02d").
std::string MomentText(const TLocalDateTime& moment, const char* format);

// Seconds since 1970-01-01 00:00:00 UTC of a file's time.
std::int64_t UnixSeconds(std::filesystem::file_time_type time);
