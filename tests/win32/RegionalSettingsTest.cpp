/*
 * Checks how date and time pictures become separators, hour style and designators, and what the
 * running system reports for its region, clock and program folder. The table test passes in
 * literal pictures, while the other tests read live values and so depend on the machine and folder
 * they run in.
 */
#include "system/win32/RegionalSettings.h"
#include "system/System.h"

#include <gtest/gtest.h>

namespace {

TEST(Win32RegionalSettingsTest, FormatPicturesGiveSeparatorsHourStyleAndDesignators) {
    const struct {
        const wchar_t* date;
        const wchar_t* time;
        const char* dateSeparator;
        const char* timeSeparator;
        bool leadingZero;
        bool twelveHour;
        bool designatorBefore;
    } cases[] = {
        {L"yyyy/MM/dd", L"H:mm", "/", ":", false, false, false},
        {L"dd.MM.yyyy", L"HH:mm", ".", ":", true, false, false},
        {L"M/d/yyyy", L"h:mm tt", "/", ":", false, true, false},
        {L"yyyy-MM-dd", L"tt hh'時'mm", "-", "時", true, true, true},
        {L"d MMMM yyyy", L"H.mm", " ", ".", false, false, false},
        {L"yyyyMMdd", L"HHmm", "/", ":", true, false, false}, // no separator: the defaults
    };
    for (const auto& c : cases) {
        // For "tt hh'時'mm", tt ahead of the hours sets designatorBefore, the small hh gives a
        // twelve-hour clock with a leading zero, and the quoted 時 is the separator.
        const TRegionalSettings settings =
            RegionalSettingsFromFormats(c.date, c.time, L"午前", L"午後");
        EXPECT_EQ(settings.dateSeparator, c.dateSeparator) << c.date;
        EXPECT_EQ(settings.timeSeparator, c.timeSeparator) << c.time;
        EXPECT_EQ(settings.hourLeadingZero, c.leadingZero) << c.time;
        EXPECT_EQ(settings.twelveHour, c.twelveHour) << c.time;
        EXPECT_EQ(settings.designatorBefore, c.designatorBefore) << c.time;
        EXPECT_EQ(settings.amDesignator, "午前");
        EXPECT_EQ(settings.pmDesignator, "午後");
    }
}

// The test prefix is made under ja_JP.UTF-8: Japanese regional settings.
TEST(Win32RegionalSettingsTest, JapaneseUserSettingsAreRead) {
    const TRegionalSettings settings = SystemRegionalSettings();
    EXPECT_EQ(settings.dateSeparator, "/");
    EXPECT_EQ(settings.timeSeparator, ":");
    EXPECT_FALSE(settings.twelveHour);
}

// 1 = Sunday to 7 = Saturday, by Sakamoto's method.
int DayOfWeek(int year, int month, int day) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, which puts the leap day at the end of the
    // counted year. For 2024-01-15 the year becomes 2023, the sum is 2023 + 505 - 20 + 5 + 0 + 15
    // = 2528, the remainder by 7 is 1, and the result is 2, a Monday.
    if (month < 3)
        --year;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7 + 1;
}

TEST(Win32RegionalSettingsTest, ClockWeekdayAgreesWithTheDateAndTheFolderIsTheProgramsOwn) {
    const TLocalDateTime now = CurrentLocalDateTime();
    EXPECT_GE(now.year, 2024);
    EXPECT_EQ(now.dayOfWeek, DayOfWeek(now.year, now.month, now.day));
    const std::string folder = ApplicationDirectory();
    ASSERT_FALSE(folder.empty());
    // Callers add their own separator before a file name, so the folder must come without one.
    EXPECT_NE(folder.back(), '\\');
    EXPECT_NE(folder.find("tests"), std::string::npos) << folder;
}

} // namespace
