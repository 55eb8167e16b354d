// The rules of kept versions: run folders' names, their age, the content as of a moment, and
// the guard of following the source.
#include "engine/Versions.h"

#include <gtest/gtest.h>

namespace {

// Sets the two options the age rule is tested with and leaves the others at their defaults. The
// days are filled in for Always and Off as well, where the cases expect them to have no effect.
TBackupOptions Keep(TBackupOptions::TKeep keep, int days = 30) {
    TBackupOptions options;
    options.keepVersions = keep;
    options.keepDays = days;
    return options;
}

TEST(Versions, RunFoldersAreNamedByTheirStartAndOnlyThoseNamesAreRuns) {
    // Month, day and time are padded to two digits, so second 5 ends the name as "05"; the seventh
    // number leaves no trace in it.
    EXPECT_EQ(RunStampName({2026, 12, 17, 12, 0, 5, 5}), "2026-12-17_120005");
    const struct {
        const char* name;
        bool run;
    } cases[] = {
        {"2026-12-17_120005", true},
        {"2024-02-29_235959", true},
        {"2026-02-29_120000", false}, // no such day
        {"2026-13-01_120000", false},
        {"2026-12-17_240000", false},
        {"2026-12-17_12000", false},
        {"2026-12-17 120005", false},
        {"2026-12-17_120005.old", false},
        {"写真", false},
        {"", false},
        {"2026-12-17_12000x", false},
    };
    for (const auto& c : cases) {
        // A name that is no run gives an empty result, not an exception, so any folder name may be
        // passed in.
        const auto start = ParseRunStamp(c.name);
        EXPECT_EQ(start.has_value(), c.run) << c.name;
        if (start) {
            // An accepted name must format back to the same text, so that a run's start and its
            // folder's name can stand for each other.
            EXPECT_EQ(RunStampName(*start), c.name);
        }
    }
}

TEST(Versions, ARunFolderGoesOnlyOnceOlderThanTheKeptDays) {
    // A fixed moment instead of the clock. Thirty days before it is 2026-11-18 12:00:00, as
    // November has 30 days: a run of that very second stays, one a second older goes.
    const TLocalDateTime now{2026, 12, 18, 12, 0, 0, 6};
    const struct {
        const char* name;
        TBackupOptions options;
        bool expired;
    } cases[] = {
        {"2026-11-18_120000", Keep(TBackupOptions::TKeep::Days), false}, // exactly 30 days
        {"2026-11-18_115959", Keep(TBackupOptions::TKeep::Days), true},
        {"2026-12-17_120000", Keep(TBackupOptions::TKeep::Days, 1), false},
        {"2026-12-17_115959", Keep(TBackupOptions::TKeep::Days, 1), true},
        {"2020-01-01_000000", Keep(TBackupOptions::TKeep::Always), false},
        {"2020-01-01_000000", Keep(TBackupOptions::TKeep::Off),
         false}, // switching off removes nothing
        {"2027-06-01_000000", Keep(TBackupOptions::TKeep::Days, 1), false}, // a clock set back
        {"2020-01-01", Keep(TBackupOptions::TKeep::Days, 1), false},        // a user's folder
        {"2020-01-01_000000 のコピー", Keep(TBackupOptions::TKeep::Days, 1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunFolderExpired(c.name, now, c.options), c.expired) << c.name;
}

// A run keeps what it replaces: the content at a moment is in the earliest run after it.
TEST(Versions, TheContentAsOfAMomentIsTheEarliestRunAfterIt) {
    // Out of order on purpose and with a folder that is no run, so the search may rely neither on
    // sorting nor on every name being a date.
    const std::vector<std::string> runs{"2026-12-17_120000", "2026-12-10_120000", "メモ",
                                        "2026-12-15_090000"};
    const struct {
        TLocalDateTime asOf;
        std::optional<std::string> version;
    } cases[] = {
        {{2026, 12, 1, 0, 0, 0}, "2026-12-10_120000"},
        {{2026, 12, 10, 12, 0, 0}, "2026-12-15_090000"}, // that run had replaced it already
        {{2026, 12, 10, 11, 59, 59}, "2026-12-10_120000"},
        {{2026, 12, 16, 0, 0, 0}, "2026-12-17_120000"},
        {{2026, 12, 17, 12, 0, 0}, std::nullopt}, // the current copy
    };
    // "After" is strict. For 2026-12-10 12:00:00 the run of that second does not count; those of
    // the 15th and the 17th remain, and the 15th is the earlier. From the last run's own second
    // on, no run is left and the result is empty.
    for (const auto& c : cases)
        EXPECT_EQ(VersionAsOf(runs, c.asOf), c.version) << RunStampName(c.asOf);
    // With no runs at all nothing was replaced, so the answer is again the current copy.
    EXPECT_EQ(VersionAsOf({}, {2026, 1, 1, 0, 0, 0}), std::nullopt);
}

// Up to half of the backup may move: 50 of 100 passes, 51 does not. An empty source gets its own
// verdict ahead of the half rule, as 500 of 500 would break that too, but with an empty backup
// there is nothing to lose and the move is allowed.
TEST(Versions, FollowingTheSourceNeverTakesAVanishedSourceForEverythingRemoved) {
    const struct {
        std::uint64_t source, backup, toMove;
        TFollowVerdict verdict;
    } cases[] = {
        {100, 100, 0, TFollowVerdict::Move},        {0, 0, 0, TFollowVerdict::Move},
        {0, 500, 500, TFollowVerdict::SourceEmpty}, {1, 500, 499, TFollowVerdict::TooMuch},
        {50, 100, 50, TFollowVerdict::Move}, // half: a renamed folder
        {49, 100, 51, TFollowVerdict::TooMuch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FollowVerdict(c.source, c.backup, c.toMove), c.verdict)
            << c.source << " " << c.backup << " " << c.toMove;
    // A permitted move has no refusal to show, so its text is empty.
    EXPECT_EQ(FollowRefusalText(TFollowVerdict::Move, 0, 0), "");
    // The sentence names the total first and the moved items second, the reverse of the argument
    // order.
    EXPECT_NE(FollowRefusalText(TFollowVerdict::TooMuch, 51, 100).find("100 項目のうち 51 項目"),
              std::string::npos);
}

} // namespace
