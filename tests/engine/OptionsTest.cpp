// The options beyond the Parts: what each takes, what it refuses, and where it is kept.
#include "engine/Options.h"
#include "store/OptionSettings.h"
#include "store/SettingsDatabase.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A fixed moment handed to SetOption by the Set helper, so that no result here depends on the day
// the tests run.
const TLocalDateTime kNow{2026, 12, 18, 9, 0, 0, 6};

class OptionsTest : public ::testing::Test {
protected:
    // The error's text, or "" when the option was taken.
    static std::string Set(const std::string& name, const std::string& value) {
        // Only EOptionError counts as a refusal; an exception of another type leaves the helper
        // and fails the test.
        try {
            SetOption(name, value, kNow);
            return {};
        } catch (const EOptionError& error) {
            return error.what();
        }
    }
    // Options are read anew on each call, so a check after Set sees what was kept, including after
    // a refusal.
    static std::string Shown(const char* name) {
        return OptionValueText(ReadBackupOptions(), name);
    }

    // GoogleTest builds a new fixture for each test, so this is set up before each body runs and
    // the tests can start from the defaults.
    TemporarySettings settings_{TemporarySettings::WithTables};
};

TEST_F(OptionsTest, EverythingIsOffUntilSwitchedOn) {
    const TBackupOptions options = ReadBackupOptions();
    EXPECT_EQ(options.keepVersions, TBackupOptions::TKeep::Off);
    EXPECT_FALSE(options.followSource);
    EXPECT_FALSE(options.catchUp);
    // Holds although the settings were made WithTables: m_option is not there until an option is
    // written.
    EXPECT_FALSE(OpenSettingsDatabase()->HasTable("m_option")) << "nothing written by reading";
}

TEST_F(OptionsTest, KeepVersionsTakesOffAlwaysOrDaysWithinTheRange) {
    const struct {
        const char* value;
        const char* shown; // after setting it; the last value taken when refused
        bool taken;
    } cases[] = {
        {"30", "30", true},         {"1", "1", true},         {"36500", "36500", true},
        {"always", "always", true}, {"0", "always", false},   {"36501", "always", false},
        {"-1", "always", false},    {"7日", "always", false}, {"", "always", false},
        {"off", "off", true},       {"ALWAYS", "off", false},
    };
    // The rows share one store, so their order matters: "0" comes after "always" was taken and
    // must leave "always" standing, and "ALWAYS" must leave "off", which also shows that case
    // counts.
    for (const auto& c : cases) {
        const std::string error = Set("keep-versions", c.value);
        EXPECT_EQ(error.empty(), c.taken) << c.value << ": " << error;
        if (!c.taken) {
            EXPECT_NE(error.find("off | always | 日数 (1-36500)"), std::string::npos) << error;
        }
        EXPECT_EQ(Shown("keep-versions"), c.shown) << c.value;
    }
}

// Following the source moves what it no longer has into the versions: never without them.
TEST_F(OptionsTest, FollowingTheSourceNeedsVersionsKept) {
    // Versions are still off by default here, so the refusal comes from that dependency and not
    // from the value "on".
    EXPECT_NE(Set("follow-source", "on").find("keep-versions を有効に"), std::string::npos);
    EXPECT_EQ(Shown("follow-source"), "off");
    EXPECT_EQ(Set("keep-versions", "14"), "");
    EXPECT_EQ(Set("follow-source", "on"), "");
    EXPECT_NE(Set("keep-versions", "off").find("follow-source が on の間は"), std::string::npos);
    EXPECT_EQ(Shown("keep-versions"), "14");
    // Position 0 means the error begins with this text; an empty error would give npos and fail.
    EXPECT_EQ(Set("follow-source", "yes").find("follow-source に指定できる値ではありません"), 0u);
    // This order is needed: while follow-source is on, switching keep-versions off is refused, as
    // checked above.
    EXPECT_EQ(Set("follow-source", "off"), "");
    EXPECT_EQ(Set("keep-versions", "off"), "");
}

TEST_F(OptionsTest, TheDaysLastChosenAreKeptWhileVersionsAreKeptAlwaysOrNot) {
    EXPECT_EQ(ReadBackupOptions().keepDays, 30);
    EXPECT_EQ(Set("keep-versions", "14"), "");
    // Nothing sets the days again between the two values, so 14 has to outlast "always" and then
    // "off".
    for (const char* value : {"always", "off"}) {
        EXPECT_EQ(Set("keep-versions", value), "");
        EXPECT_EQ(ReadBackupOptions().keepDays, 14) << value;
    }
}

TEST_F(OptionsTest, VerifyEveryTakesOffOrDaysWithinTheRange) {
    EXPECT_EQ(ReadBackupOptions().verifyEveryDays, 0) << "off until switched on";
    const struct {
        const char* value;
        const char* shown; // after setting it; the last value taken when refused
    } cases[] = {{"7", "7"},   {"3650", "3650"}, {"3651", "3650"}, {"0", "3650"},
                 {"", "3650"}, {"1週", "3650"},  {"off", "off"},   {"1", "1"}};
    for (const auto& c : cases) {
        const std::string error = Set("verify-every", c.value);
        // A row is taken exactly when its value equals what is shown afterwards: "3650" gives no
        // error, while "3651" still shows "3650" and must give one. A refused row must therefore
        // not repeat the value in force.
        EXPECT_EQ(error.empty(), std::string(c.value) == c.shown) << c.value << ": " << error;
        EXPECT_EQ(Shown("verify-every"), c.shown) << c.value;
    }
    EXPECT_EQ(ReadBackupOptions().verifyEveryDays, 1);
}

TEST_F(OptionsTest, CatchUpIsTheTrayItemsSettingAndUnknownNamesAreRefused) {
    EXPECT_EQ(Set("catch-up", "on"), "");
    EXPECT_TRUE(ReadBackupOptions().catchUp);
    EXPECT_EQ(Set("keep-version", "30"), "そのような設定はありません: keep-version");
    // Reading refuses an unknown name as well, even from default options.
    EXPECT_THROW(OptionValueText({}, "keep-version"), EOptionError);
}

TEST_F(OptionsTest, AStoredValueThatDoesNotReadKeepsTheDefault) {
    {
        // Writing through the catalogue gets round SetOption, which would refuse "forever". The
        // inner block lets go of this handle before Shown reads the settings.
        const auto db = OpenSettingsDatabase();
        StoredOptionCatalogue::Write(*db, "keep-versions", "forever");
        StoredOptionCatalogue::Write(*db, "follow-source", "1");
    }
    EXPECT_EQ(Shown("keep-versions"), "off");
    EXPECT_EQ(Shown("follow-source"), "off");
}

} // namespace
