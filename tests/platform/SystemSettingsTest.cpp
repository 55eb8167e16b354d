/*
 * Checks how a Qt locale is reduced to the separators, flags and AM/PM texts of TRegionalSettings,
 * and which directory ApplicationDirectory reports. Each locale case runs through two tests: one
 * compares the fields with the expected ones, the other formats a time and parses it again with
 * the same settings. The directory tests look for the test binary itself in the reported
 * directory, the second of them while a QCoreApplication exists.
 */
#include "system/System.h"
#include "system/posix/LocaleSettings.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

struct LocaleCase {
    std::string name;
    TRegionalSettings expected;
};

// Three flags stand side by side, so their order matters: ko_KR passes false, true, true for no
// leading zero, a twelve-hour clock and the designator in front of the time.
TRegionalSettings Expect(const std::string& date, const std::string& time, bool leadingZero,
                         bool twelveHour, bool before, const std::string& am,
                         const std::string& pm) {
    TRegionalSettings settings;
    settings.dateSeparator = date;
    settings.timeSeparator = time;
    settings.hourLeadingZero = leadingZero;
    settings.twelveHour = twelveHour;
    settings.designatorBefore = before;
    settings.amDesignator = am;
    settings.pmDesignator = pm;
    return settings;
}

// What the machine must have: Qt's own locale data (in QtCore, from the Unicode CLDR); the
// system's locales (glibc's locale archive) are not needed.
TEST(SystemSettingsMachine, QtKnowsTheLocalesTheTestsUse) {
    // QLocale falls back to the C locale for a name it cannot resolve. "C" itself is left out,
    // since its language is QLocale::C.
    for (const char* name : {"ja_JP", "en_US", "de_DE", "ko_KR", "fi_FI"}) {
        EXPECT_NE(QLocale(QString::fromLatin1(name)).language(), QLocale::C) << name;
    }
}

class SystemSettingsLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(SystemSettingsLocale, ReducesTheLocale) {
    const TRegionalSettings& expected = GetParam().expected;
    const TRegionalSettings actual =
        RegionalSettingsFromLocale(QLocale(QString::fromStdString(GetParam().name)));
    EXPECT_EQ(actual.dateSeparator, expected.dateSeparator);
    EXPECT_EQ(actual.timeSeparator, expected.timeSeparator);
    EXPECT_EQ(actual.hourLeadingZero, expected.hourLeadingZero);
    EXPECT_EQ(actual.twelveHour, expected.twelveHour);
    EXPECT_EQ(actual.designatorBefore, expected.designatorBefore);
    EXPECT_EQ(actual.amDesignator, expected.amDesignator);
    EXPECT_EQ(actual.pmDesignator, expected.pmDesignator);
}

TEST_P(SystemSettingsLocale, LongTimeReadsBack) {
    const TRegionalSettings settings =
        RegionalSettingsFromLocale(QLocale(QString::fromStdString(GetParam().name)));
    // An hour past noon: in a twelve-hour locale such as en_US it comes back as 21 only if the
    // designator is both written and understood.
    const TTimeOfDay evening{21, 5, 7};
    const TTimeOfDay parsed = ParseTime(settings, FormatLongTime(settings, evening));
    EXPECT_EQ(parsed.hour, evening.hour);
    EXPECT_EQ(parsed.minute, evening.minute);
    EXPECT_EQ(parsed.second, evening.second);
}

// The locale name becomes part of the test name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    SystemSettings, SystemSettingsLocale,
    testing::Values(LocaleCase{"C", Expect("/", ":", false, false, false, "AM", "PM")},
                    LocaleCase{"ja_JP", Expect("/", ":", false, false, false, "午前", "午後")},
                    LocaleCase{"en_US", Expect("/", ":", false, true, false, "AM", "PM")},
                    LocaleCase{"de_DE", Expect(".", ":", true, false, false, "AM", "PM")},
                    LocaleCase{"ko_KR", Expect(". ", ":", false, true, true, "오전", "오후")},
                    LocaleCase{"fi_FI", Expect(".", ".", false, false, false, "ap.", "ip.")}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return info.param.name; });

// An empty directory would make the check look in the file system root.
bool HoldsThisTestProgram(const std::string& directory) {
    return !directory.empty() && directory.back() != '/' &&
           std::filesystem::is_regular_file(directory + "/platform_tests");
}

TEST(SystemSettingsApplicationDirectory, HoldsTheRunningExecutable) {
    EXPECT_TRUE(HoldsThisTestProgram(ApplicationDirectory()));
}

TEST(SystemSettingsApplicationDirectory, SameOnceTheApplicationExists) {
    // QCoreApplication keeps references to argc and argv, so they must outlive it; only one
    // instance may exist at a time.
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr) {
        app.emplace(argc, argv);
    }
    EXPECT_TRUE(HoldsThisTestProgram(ApplicationDirectory()));
}

} // namespace
