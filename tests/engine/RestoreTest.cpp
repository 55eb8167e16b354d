// Restores from a backup made by real runs with versions kept: the tree as of a moment, and a
// file or folder brought back into a picked folder or its source place.
#include "engine/Restore.h"
#include "engine/BackupRun.h"
#include "engine/LocalTime.h"
#include "engine/Options.h"
#include "engine/Versions.h"
#include "store/SettingsDatabase.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class TNoIndicator : public IIndicator {
public:
    void Start() override {}
    void Close() override {}
};

// The first run copies a good table; the second, after the table was damaged and a file added,
// keeps the good one as its version.
class RestoreTest : public ::testing::Test {
protected:
    RestoreTest() {
        fs::create_directories(PathOf(source_ + "/深い"));
        fs::create_directories(PathOf(backup_));
        Write(source_ + "/表.txt", "good table", kFirst);
        Write(source_ + "/深い/メモ.txt", "memo", kFirst);
        // RunBackup is handed no folders, so the pair and the option have to be in the settings
        // database before the first run.
        SettingsCatalogue::InsertPair(*OpenSettingsDatabase(), pair_);
        SetOption("keep-versions", "always", {});
        Run(kFirstRun);
        // Both the size, 7 bytes against 10, and the time differ from the first table, so the
        // second run has a change to find.
        Write(source_ + "/表.txt", "damaged", kLater);
        Write(source_ + "/新.txt", "added after", kAdded);
        Run(kSecondRun);
    }
    static void Write(const std::string& path, const std::string& content, std::int64_t time) {
        // The stream is a temporary that is closed at the end of this statement. The time can
        // therefore be set afterwards without the write changing it again.
        std::ofstream(PathOf(path), std::ios::binary) << content;
        SetModifiedTime(path, time);
    }
    static void Run(const TLocalDateTime& start) {
        TNoIndicator indicator;
        // The fixed clock gives each run a known start, from which the tests work out restore
        // points and version folder names.
        TBackupCollaborators with{indicator, nullptr, [start] { return start; }, {}};
        RunBackup(with);
    }
    // By default this asks for the state the first run left; passing false leaves asOf empty,
    // which means the latest backup. An empty relative stands for the whole source, and an empty
    // toFolder for the source place.
    TRestoreRequest Request(const std::string& relative, const std::string& toFolder,
                            bool beforeSecondRun = true) const {
        TRestoreRequest request{pair_, relative, std::nullopt, toFolder};
        if (beforeSecondRun)
            request.asOf = RestorePointBefore(kSecondRun);
        return request;
    }
    // Keeps the order of the entries, so comparisons against it check the sorting too.
    static std::vector<std::string> Names(const std::vector<TBackedUpEntry>& entries) {
        std::vector<std::string> names;
        for (const TBackedUpEntry& entry : entries)
            names.push_back(entry.name);
        return names;
    }

    // File times well before the runs, but for the file added, dated after the second run.
    static constexpr std::int64_t kFirst = 1700000000; // 2023-11-14
    static constexpr std::int64_t kLater = kFirst + 3600;
    // Run moments are local times and file times are seconds since 1970. The gap of more than four
    // days keeps this file later than the second run in every time zone.
    static constexpr std::int64_t kAdded = 1702166400; // 2023-12-10, after the second run
    static constexpr TLocalDateTime kFirstRun{2023, 11, 20, 12, 0, 0};
    static constexpr TLocalDateTime kSecondRun{2023, 12, 5, 12, 0, 0};
    // Passed to Restore as the current moment; it names the version folder that receives what a
    // restore replaces.
    static constexpr TLocalDateTime kRestoreMoment{2023, 12, 6, 9, 30, 0};
    // Must stay the first of these members: the paths and the pair below are built from its path,
    // and members are initialised in the order they are declared.
    TemporarySettings settings_{TemporarySettings::WithTables};
    const std::string source_ = settings_.Path() + "/src";
    const std::string backup_ = settings_.Path() + "/backup";
    // Not created by the constructor, so a test can tell whether a restore made it.
    const std::string picked_ = settings_.Path() + "/picked";
    const TBackupPair pair_{source_, backup_};
};

TEST_F(RestoreTest, TheBackupAsOfARunHoldsWhatItReplacedAndNothingMadeLater) {
    const std::vector<TLocalDateTime> points = RestorePoints(pair_);
    ASSERT_EQ(points.size(), 1u) << "the first run replaced nothing";
    EXPECT_EQ(RunStampName(points[0]), RunStampName(kSecondRun));

    const auto latest = BackupEntries(pair_, "", std::nullopt);
    EXPECT_EQ(Names(latest), (std::vector<std::string>{"深い", "新.txt", "表.txt"}))
        << "folders first, then by name; the versions folder never shown";
    EXPECT_EQ(ReadFileBytes(latest[2].path), "damaged");
    // An empty keptBy marks the backup's current copy; a set one marks a version that a later run
    // put aside.
    EXPECT_FALSE(latest[2].keptBy);

    const auto before = BackupEntries(pair_, "", RestorePointBefore(kSecondRun));
    EXPECT_EQ(Names(before), (std::vector<std::string>{"深い", "表.txt"}))
        << "a file dated after the moment was not in the backup then";
    EXPECT_EQ(ReadFileBytes(before[1].path), "good table");
    ASSERT_TRUE(before[1].keptBy);
    EXPECT_EQ(before[1].size, 10u);
    // The version carries the modified time of the good table, not that of the run which put it
    // aside.
    EXPECT_EQ(SecondsFromCivil(before[1].modified), SecondsFromCivil(LocalDateTimeAt(kFirst)));
    // The memo was never replaced, so the view of the past takes it from the current backup, its
    // date being before the moment.
    EXPECT_EQ(Names(BackupEntries(pair_, "深い", RestorePointBefore(kSecondRun))),
              std::vector<std::string>{"メモ.txt"});
}

TEST_F(RestoreTest, IntoAPickedFolderNothingDifferentIsReplacedUnlessTheUserSaysSo) {
    // The whole source goes into a folder named after it, picked/src. The two files are the table,
    // taken from its version, and the memo.
    const TRestoreResult whole = Restore(Request("", picked_), false, kRestoreMoment);
    EXPECT_EQ(whole.filesRestored, 2u);
    // The streamed text is evaluated only if the check fails, and then failures does have a first
    // element.
    EXPECT_TRUE(whole.failures.empty())
        << whole.failures[0].path << ": " << whole.failures[0].reason;
    EXPECT_EQ(ReadFileBytes(picked_ + "/src/表.txt"), "good table");
    EXPECT_EQ(ModifiedTime(picked_ + "/src/表.txt"), kFirst);
    EXPECT_EQ(ReadFileBytes(picked_ + "/src/深い/メモ.txt"), "memo");
    EXPECT_FALSE(fs::exists(PathOf(picked_ + "/src/新.txt")));

    const TRestoreResult again = Restore(Request("", picked_), false, kRestoreMoment);
    // Files that already match are counted apart and not written again.
    EXPECT_EQ(again.filesRestored, 0u);
    EXPECT_EQ(again.filesAlreadyThere, 2u);

    // The latest table differs from what the picked folder holds now: asked, not replaced.
    const TRestoreRequest latest = Request("表.txt", picked_ + "/src", false);
    EXPECT_EQ(FilesToAskAbout(latest).size(), 1u);
    // The second argument says whether differing files may be replaced. With false the file is
    // counted and left as it is; the same request with true replaces it.
    EXPECT_EQ(Restore(latest, false, kRestoreMoment).filesNotReplaced, 1u);
    EXPECT_EQ(ReadFileBytes(picked_ + "/src/表.txt"), "good table");
    EXPECT_EQ(Restore(latest, true, kRestoreMoment).filesRestored, 1u);
    EXPECT_EQ(ReadFileBytes(picked_ + "/src/表.txt"), "damaged");
    for (const auto& entry : fs::recursive_directory_iterator(PathOf(picked_)))
        EXPECT_EQ(entry.path().filename().u8string().find(".tovanel"), std::string::npos)
            << "no temporary left: " << entry.path().u8string();
}

TEST_F(RestoreTest, IntoTheSourcePlaceANewerFileIsAskedAboutAndWhatGoesIsKeptAsAVersion) {
    const TRestoreRequest table = Request("表.txt", "");
    // The path is normalised before comparing, because the answer lists files in that form.
    ASSERT_EQ(FilesToAskAbout(table),
              std::vector<std::string>{PathOf(source_ + "/表.txt").lexically_normal().u8string()});
    const TRestoreResult declined = Restore(table, false, kRestoreMoment);
    EXPECT_EQ(declined.filesNotReplaced, 1u);
    EXPECT_EQ(ReadFileBytes(source_ + "/表.txt"), "damaged");

    const TRestoreResult replaced = Restore(table, true, kRestoreMoment);
    EXPECT_EQ(replaced.filesRestored, 1u);
    EXPECT_EQ(replaced.replacedKept, 1u);
    EXPECT_EQ(ReadFileBytes(source_ + "/表.txt"), "good table");
    // What a restore overwrites in the source is put aside like a file replaced by a run: under
    // the versions folder, by the stamp of the restore, then by source folder and name. It keeps
    // its own modified time.
    const std::string kept =
        backup_ + "/" + kVersionsFolderName + "/" + RunStampName(kRestoreMoment) + "/src/表.txt";
    EXPECT_EQ(ReadFileBytes(kept), "damaged");
    EXPECT_EQ(ModifiedTime(kept), kLater);

    // A file gone from the source comes back without a question; one there already is left.
    fs::remove(PathOf(source_ + "/深い/メモ.txt"));
    const TRestoreResult folder = Restore(Request("深い", ""), false, kRestoreMoment);
    EXPECT_EQ(folder.filesRestored, 1u);
    EXPECT_EQ(ReadFileBytes(source_ + "/深い/メモ.txt"), "memo");
}

TEST_F(RestoreTest, NothingIsWrittenWhereTheSourceOrTheEntryIsNotThere) {
    EXPECT_TRUE(Restore(Request("新.txt", picked_), false, kRestoreMoment).nothingThere)
        << "the file was not in the backup before the second run";
    // Finding nothing must not leave an empty picked folder behind.
    EXPECT_FALSE(fs::exists(PathOf(picked_)));

    RemoveTree(source_); // an unmounted drive leaves an empty mount point, or none
    // Even with replacing allowed, a missing source root is one failure and is not created.
    // Otherwise the files would end up on whatever disk holds the mount point.
    const TRestoreResult result = Restore(Request("深い", ""), true, kRestoreMoment);
    EXPECT_EQ(result.filesRestored, 0u);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_FALSE(fs::exists(PathOf(source_)));
}

TEST(RestorePointTest, TheMomentJustBeforeARun) {
    // One second is taken off the start of the run. The last two rows make it carry across a year
    // and into the leap day of 2028.
    const struct {
        TLocalDateTime run;
        const char* before;
    } cases[] = {
        {{2026, 12, 17, 12, 0, 0}, "2026-12-17 11:59:59"},
        {{2027, 1, 1, 0, 0, 0}, "2026-12-31 23:59:59"},
        {{2028, 3, 1, 0, 0, 0}, "2028-02-29 23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MomentText(RestorePointBefore(c.run), "%04d-%02d-%02d %02d:%02d:%02d"), c.before);
}

TEST(RestorePointTest, AMomentIsReadOnlyAsWrittenAndOnlyWhenItExists) {
    // Seconds may be left out and are then read as 00, but each field needs its full digits and
    // the date must exist: 29 February is read for 2024 and refused for 2023.
    const struct {
        const char* text;
        const char* read; // nullptr: refused
    } cases[] = {
        {"2024-05-01 09:05", "2024-05-01 09:05:00"},
        {"2024-02-29 23:59:59", "2024-02-29 23:59:59"},
        {"2023-02-29 10:00", nullptr},
        {"2024-13-01 10:00", nullptr},
        {"2024-05-01 24:00", nullptr},
        {"2024-05-01 09:60", nullptr},
        {"2024-5-01 09:05", nullptr},
        {"2024-05-01T09:05", nullptr},
        {"2024-05-01 09:05:", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto moment = ParseMoment(c.text);
        // Ends the test on a mismatch, so a refused row, whose read is null, never reaches the
        // text comparison.
        ASSERT_EQ(moment.has_value(), c.read != nullptr) << c.text;
        if (moment) {
            EXPECT_EQ(MomentText(*moment, "%04d-%02d-%02d %02d:%02d:%02d"), c.read);
        }
    }
}

} // namespace
