// Versions kept by a run: the old content of every copy it replaces, at the same path in the
// run's folder of the destination's versions folder, before the new copy takes its place.
#include "engine/BackupRun.h"
#include "engine/Options.h"
#include "engine/RunReport.h"
#include "engine/Versions.h"
#include "store/SettingsDatabase.h"
#include "system/System.h"

#include "CopyHooksScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Drives whole backup runs and checks what becomes of copies that are replaced or whose source is
// gone. The fixture writes a small source, enters it with its destination as a pair in the
// settings database, and starts runs at a chosen time, which names the run's folder. A test sets
// its options, if any, before a first run that fills the backup, then changes the source and runs
// again; it compares the files on disk with the run's result, its texts and its log. The indicator
// does nothing, as the tests have nothing to show.
class TNoIndicator : public IIndicator {
public:
    void Start() override {}
    void Close() override {}
};

class KeptVersionsTest : public ::testing::Test {
protected:
    KeptVersionsTest() {
        std::filesystem::create_directories(PathOf(source_ + "/深い"));
        std::filesystem::create_directories(PathOf(backup_));
        Write("表.txt", "old table", kFirst);
        Write("深い/メモ.txt", "old memo", kFirst);
        // Run hands no paths to RunBackup; the pair entered here is how a run learns of the two
        // folders.
        SettingsCatalogue::InsertPair(*OpenSettingsDatabase(), {source_, backup_});
    }
    // Contents written in turn often have the same length, as "old table" and "new table" do, so a
    // changed file is given a later time to set it apart from its copy.
    void Write(const std::string& relative, const std::string& content, std::int64_t time) {
        const std::string path = source_ + "/" + relative;
        // The stream closes with this statement; if it closed later, writing its content would
        // undo the time set next.
        std::ofstream(PathOf(path), std::ios::binary) << content;
        SetModifiedTime(path, time);
    }
    TBackupResult Run(const TLocalDateTime& start) {
        TNoIndicator indicator;
        // The clock gives the same start however often it is asked, so a test knows the folder
        // name beforehand: 18 December 2026 at 12:00:00 becomes 2026-12-18_120000.
        TBackupCollaborators with{indicator, nullptr, [start] { return start; }, {}};
        startClock_ = start;
        return RunBackup(with);
    }
    // Copies lie below the name of the source folder: 表.txt is at backup/src/表.txt.
    std::string Copy(const std::string& relative) const {
        return ReadFileBytes(backup_ + "/src/" + relative);
    }
    std::string Versions() const { return backup_ + "/" + kVersionsFolderName; }
    static std::string LogOf(const TBackupResult& result) {
        std::ifstream log(PathOf(result.runLog));
        return std::string((std::istreambuf_iterator<char>(log)), {});
    }

    static constexpr std::int64_t kFirst = 1700000000;
    static constexpr std::int64_t kLater = kFirst + 3600;
    // Members are initialised in the order of declaration, and both paths are built from
    // settings_, so it has to stay above them.
    TemporarySettings settings_{TemporarySettings::WithTables};
    const std::string source_ = settings_.Path() + "/src";
    const std::string backup_ = settings_.Path() + "/backup";
    TLocalDateTime startClock_;
};

TEST_F(KeptVersionsTest, WithVersionsOffAReplacedCopyIsGoneAsBefore) {
    // No option is set, so this run works with the defaults; it makes the copy that the next run
    // replaces.
    Run({});
    Write("表.txt", "new table", kLater);
    const TBackupResult result = Run({});
    EXPECT_EQ(Copy("表.txt"), "new table");
    EXPECT_EQ(result.versionsKept, 0u);
    EXPECT_FALSE(std::filesystem::exists(PathOf(Versions())));
}

TEST_F(KeptVersionsTest, EveryReplacedCopyIsKeptAtItsPathInTheRunsFolder) {
    SetOption("keep-versions", "30", {});
    const TBackupResult first = Run({});
    EXPECT_EQ(first.versionsKept, 0u) << "new copies replace nothing";
    // The versions folder comes with the first version kept, not with the option.
    EXPECT_FALSE(std::filesystem::exists(PathOf(Versions())));
    Write("表.txt", "new table", kLater);
    Write("深い/メモ.txt", "new memo", kLater);
    // This name has no old copy, so the run below copies three files but keeps two versions.
    Write("追加.txt", "added", kLater);
    // At the moment a new copy replaces its old one, the old content is at both places.
    std::vector<std::string> seenAtTheSwap;
    // The hook is called just before a new copy takes its place. The object has to stay in scope
    // until the run below is over.
    const TWithHooks hooks([&](TCopyTestHooks& set) {
        set.beforeCommit = [&](const std::string& name) {
            // Other files pass through the hook too. If it were not called for this one, the list
            // would stay empty and the comparison below would fail.
            if (name == "表.txt")
                seenAtTheSwap = {Copy("表.txt"),
                                 ReadFileBytes(Versions() + "/2026-12-18_120000/src/表.txt")};
        };
    });

    const TBackupResult second = Run({2026, 12, 18, 12, 0, 0, 6});

    EXPECT_EQ(seenAtTheSwap, (std::vector<std::string>{"old table", "old table"}));
    EXPECT_EQ(second.versionsKept, 2u);
    EXPECT_EQ(Copy("表.txt"), "new table");
    EXPECT_EQ(Copy("深い/メモ.txt"), "new memo");
    const std::string run = Versions() + "/2026-12-18_120000/src";
    EXPECT_EQ(ReadFileBytes(run + "/表.txt"), "old table");
    EXPECT_EQ(ReadFileBytes(run + "/深い/メモ.txt"), "old memo");
    EXPECT_FALSE(std::filesystem::exists(PathOf(run + "/追加.txt")));
    EXPECT_NE(RunFinishedText(second).find("古い版 2 件"), std::string::npos)
        << RunFinishedText(second);
    std::ifstream log(PathOf(second.runLog));
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logged.find("古い版として残したコピー 2 件: "), std::string::npos) << logged;
}

// A file or a user's own folder where the versions folder goes is never used: the old copy
// stays as it is and the entry is named.
TEST_F(KeptVersionsTest, ACopyWhoseOldContentCannotBeKeptIsNotReplaced) {
    SetOption("keep-versions", "always", {});
    // Makes the old copy while nothing is in the way yet; a first copy replaces nothing and so
    // needs no versions folder.
    Run({});
    const auto makeFile = [this] { std::ofstream(PathOf(Versions())) << "a user's file"; };
    // The inner folder is named like a run's, which must not be enough to pass for the program's
    // own. There is no TOVANEL-VERSIONS.txt beside it, the file that the next test finds where the
    // runs made the folder themselves.
    const auto makeFolder = [this] {
        std::filesystem::create_directories(PathOf(Versions() + "/2020-01-01_000000"));
        std::ofstream(PathOf(Versions() + "/2020-01-01_000000/日記.txt")) << "a user's diary";
    };
    for (const auto& make : {std::function<void()>(makeFile), std::function<void()>(makeFolder)}) {
        // Clears what the pass before put there; in the first pass there is nothing yet, as the
        // run above kept no version.
        RemoveTree(Versions());
        make();
        // The first pass leaves "old table" in the backup, so the same new file is due for copying
        // again in the second.
        Write("表.txt", "new table", kLater);

        const TBackupResult result = Run({2026, 12, 18, 12, 0, 0, 6});

        EXPECT_EQ(Copy("表.txt"), "old table");
        EXPECT_EQ(result.failures, 1u);
        // Ends the test on a wrong count, because the next check reads the first element.
        ASSERT_EQ(result.firstFailures.size(), 1u);
        EXPECT_EQ(result.firstFailures[0].reason,
                  "コピー先の .tovanel-versions はこのプログラムが作ったものではないため使いません"
                  "（古い版を残せないため置き換えませんでした）");
        // In the pass with the plain file there is no folder to look into.
        if (std::filesystem::is_directory(PathOf(Versions()))) {
            EXPECT_EQ(ReadFileBytes(Versions() + "/2020-01-01_000000/日記.txt"), "a user's diary");
        }
    }
}

// At the end of a run, the run folders older than the kept days go, whole; nothing else in the
// versions folder is touched.
TEST_F(KeptVersionsTest, RunFoldersOlderThanTheKeptDaysGoAndNothingElse) {
    SetOption("keep-versions", "30", {});
    Run({});
    std::int64_t changed = kLater;
    // Each run keeps the content from before it: the first "old table", the second v1, the third
    // v2. For the run of 1 December the folder of 1 November is exactly 30 days old, as November
    // has 30 days, so it is still there after the loop.
    for (const auto& [start, content] :
         {std::pair<TLocalDateTime, const char*>{{2026, 11, 1, 9, 0, 0, 1}, "v1"},
          {{2026, 11, 18, 12, 0, 0, 4}, "v2"},
          {{2026, 12, 1, 9, 0, 0, 3}, "v3"}}) {
        // Ten seconds later each time, since the contents are equally long.
        Write("表.txt", content, changed += 10);
        Run(start);
    }
    // A folder whose name is not a run's start, so the clean-up has to leave it alone.
    std::filesystem::create_directories(PathOf(Versions() + "/メモ"));
#ifndef _WIN32
    const std::string outside = settings_.Path() + "/outside.txt";
    std::ofstream(PathOf(outside)) << "outside";
    // Planted inside the run folder that is about to go, so its removal has to deal with a link
    // that leads out of the versions folder.
    std::filesystem::create_symlink(PathOf(outside),
                                    PathOf(Versions() + "/2026-11-01_090000/src/link"));
#endif
    // One more change, so that the run below replaces a copy and makes a folder of its own.
    Write("表.txt", "v4", changed + 10);

    // Thirty days before 18 December 12:00 is 18 November 12:00. The folder of that moment lies
    // exactly on the limit and stays; that of 1 November is 47 days old and goes.
    const TBackupResult result = Run({2026, 12, 18, 12, 0, 0, 6});

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(Versions())))
        left.push_back(TextOf(entry.path().filename()));
    // Directories are read in no fixed order, and the list is compared as a whole.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"2026-11-18_120000", "2026-12-01_090000",
                                              "2026-12-18_120000", "TOVANEL-VERSIONS.txt", "メモ"}))
        << "one exactly 30 days old stays";
#ifndef _WIN32
    EXPECT_EQ(ReadFileBytes(outside), "outside") << "a link is removed, never followed";
#endif
    std::ifstream log(PathOf(result.runLog));
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logged.find("古い版の実行フォルダー 1 件を削除しました"), std::string::npos)
        << logged;
}

// Following the source: what left it moves into the run's versions and the run says where;
// an emptied source moves nothing, and the box, the notification and the log say why.
TEST_F(KeptVersionsTest, WhatLeftTheSourceMovesIntoTheRunsVersionsAndTheRunSaysSo) {
    SetOption("keep-versions", "30", {});
    SetOption("follow-source", "on", {});
    Run({});
    // The backup holds three entries: 表.txt, 深い and the memo in it. One of three is less than
    // half, so the move is not refused.
    RemoveTree(source_ + "/表.txt");

    const TBackupResult moved = Run({2026, 12, 18, 12, 0, 0, 6});

    EXPECT_EQ(moved.movedToVersions, 1u);
    EXPECT_FALSE(std::filesystem::exists(PathOf(backup_ + "/src/表.txt")));
    EXPECT_EQ(ReadFileBytes(Versions() + "/2026-12-18_120000/src/表.txt"), "old table");
    EXPECT_NE(RunFinishedText(moved).find("コピー元から消えた項目 1 件を、古い版としてコピー先の"
                                          "フォルダー " +
                                          JoinPath(kVersionsFolderName, "2026-12-18_120000") +
                                          " に移しました"),
              std::string::npos)
        << RunFinishedText(moved);
    EXPECT_EQ(RunShortfallNotice(moved), "") << "nothing for a scheduled run to say";
    EXPECT_NE(LogOf(moved).find("コピー元から消えたため古い版に移しました: "), std::string::npos);

    // Takes out what was left in the source, while the source folder itself stays, now empty.
    RemoveTree(source_ + "/深い");
    const TBackupResult refused = Run({2026, 12, 19, 12, 0, 0, 0});

    EXPECT_EQ(refused.movedToVersions, 0u);
    EXPECT_EQ(Copy("深い/メモ.txt"), "old memo");
    // After the first move the backup holds two entries, 深い and its memo, and both are gone from
    // the source: 2 of 2.
    const std::string why = FollowRefusalText(TFollowVerdict::SourceEmpty, 2, 2);
    // Guards the access to the first refusal in the next check.
    ASSERT_EQ(refused.followRefusals.size(), 1u);
    EXPECT_EQ(refused.followRefusals[0].reason, why);
    EXPECT_NE(RunFinishedText(refused).find(why), std::string::npos) << RunFinishedText(refused);
    EXPECT_NE(RunShortfallNotice(refused).find(why), std::string::npos)
        << RunShortfallNotice(refused);
    // The two spaces belong to the check: the log indents the reason.
    EXPECT_NE(LogOf(refused).find("  " + why), std::string::npos);
}

} // namespace
