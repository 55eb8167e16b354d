// A run the user follows and stops, and what its history then says.
#include "engine/BackupRun.h"
#include "engine/ChecksumIndex.h"
#include "engine/RunProgress.h"
#include "engine/RunReport.h"
#include "store/RunResults.h"
#include "store/SettingsDatabase.h"

#include "CopyHooksScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class TNoIndicator : public IIndicator {
public:
    void Start() override {}
    void Close() override {}
};

// Run blocks until the backup ends, so tests act in the middle of it through copy hooks. The hooks
// reach the progress object through the fixture, and that is how a test can stop a run at a chosen
// file.
class RunControlTest : public ::testing::Test {
protected:
    std::string Folder(const std::string& name) {
        const std::string path = settings_.Path() + "/" + name;
        std::filesystem::create_directories(PathOf(path));
        return path;
    }
    // A source of `count` files of `size` bytes each.
    std::string Source(const std::string& name, int count, std::size_t size = 10) {
        const std::string folder = Folder(name);
        for (int i = 0; i < count; ++i) {
            const std::string file = folder + "/f" + std::to_string(i) + ".txt";
            std::ofstream(PathOf(file), std::ios::binary) << std::string(size, 'x');
            // Also gives each file the same known time, which a test can move on to make the file
            // count as changed.
            SetModifiedTime(file, kLongAgo); // copies of files written just now are taken again
        }
        return folder;
    }
    void AddPair(const std::string& source, const std::string& destination) {
        SettingsCatalogue::InsertPair(*OpenSettingsDatabase(), {source, destination});
    }
    TBackupResult Run() {
        // Each run in a test starts at the same fixed moment.
        TBackupCollaborators with{indicator_, nullptr, [] { return when; }, {}};
        // Made anew for each run, so counts and a stop request do not carry over into the next
        // one. The fixture keeps it afterwards, which lets tests take a snapshot once the run has
        // ended; the run itself gets only a plain pointer.
        progress = std::make_unique<TRunProgress>();
        with.progress = progress.get();
        // Empty unless the test has set it before calling Run.
        with.volumeOf = volumeOf;
        return RunBackup(with);
    }
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf(folder)))
            names.push_back(TextOf(entry.path().filename()));
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<THistoryEntry> History() {
        return ResultCatalogue::ListHistory(*OpenSettingsDatabase());
    }

    static constexpr std::int64_t kLongAgo = 1700000000;
    static constexpr TLocalDateTime when{2026, 12, 18, 12, 0, 0, 6};
    TemporarySettings settings_{TemporarySettings::WithTables};
    TNoIndicator indicator_;
    std::unique_ptr<TRunProgress> progress;
    std::function<std::string(const std::string&)> volumeOf;
};

TEST_F(RunControlTest, AStopPutsWhatWasCopiedInPlaceWritesNoHistoryAndTheNextRunGoesOn) {
    const std::string first = Source("first", 10);
    const std::string second = Source("second", 3);
    const std::string backup = Folder("backup");
    AddPair(first, backup);
    AddPair(second, backup);
    // Counts across both runs. The hook stays set for the second run, where counting goes on from
    // 5, so the test for exactly 4 does not stop that run as well.
    int checked = 0;
    const TWithHooks hooks([&](TCopyTestHooks& set) {
        // Called while a file is being copied, so the stop comes during the fourth file. That file
        // is finished and no fifth is begun.
        set.beforeSourceCheck = [&](const std::string&) {
            if (++checked == 4)
                progress->Stop();
        };
    });

    const TBackupResult stopped = Run();

    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.filesCopied, 4u) << "the file being copied when asked is finished";
    EXPECT_EQ(stopped.failures, 0u);
    EXPECT_EQ(stopped.pairsCopied, 0u);
    // The first pair was cut short and the second never started. Only the latter counts here,
    // while the text checked below reports both as 2 件.
    EXPECT_EQ(stopped.pairsNotRun, 1u);
    EXPECT_EQ(Names(backup), (std::vector<std::string>{kChecksumIndexName, "first"}))
        << "no staging left behind";
    EXPECT_EQ(Names(backup + "/first").size(), 4u);
    for (const std::string& name : Names(backup + "/first"))
        EXPECT_EQ(ReadFileBytes(backup + "/first/" + name), std::string(10, 'x'));
    EXPECT_TRUE(History().empty()) << "a stopped pair is not a backup";
    const std::string text = RunFinishedText(stopped);
    // Finding the text with rfind from position 0 checks that the report begins with it.
    EXPECT_EQ(text.rfind("中止しました\nコピーしたファイル 4 件", 0), 0u) << text;
    EXPECT_NE(text.find("中止したバックアップ 2 件"), std::string::npos) << text;

    const TBackupResult next = Run();
    EXPECT_FALSE(next.stopped);
    // The six files left of the first pair and the three of the second; the four already in place
    // are not copied again.
    EXPECT_EQ(next.filesCopied, 6u + 3u);
    EXPECT_EQ(History().size(), 2u);
}

TEST_F(RunControlTest, AStopInsideAFileLeavesNoPartOfItAndIsNoFailure) {
    AddPair(Source("source", 1, 3 << 20), Folder("backup"));
    const TWithHooks hooks([&](TCopyTestHooks& set) {
        // Used only for its timing: it asks for the stop while data is being written, and returns
        // 0 so that no write error is reported. Unlike a stop at the source check, this one gives
        // up the file.
        set.writeError = [&](const std::string&) {
            progress->Stop();
            return 0ul;
        };
    });

    const TBackupResult result = Run();

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.failures, 0u);
    EXPECT_EQ(result.filesCopied, 0u);
    // The folder for the source has been made by then, but holds neither the file nor a partial
    // copy.
    EXPECT_TRUE(Names(settings_.Path() + "/backup/source").empty());
    EXPECT_EQ(Names(settings_.Path() + "/backup"),
              (std::vector<std::string>{kChecksumIndexName, "source"}));
}

TEST_F(RunControlTest, APairWhoseDriveWentAwayDuringItsCopyIsInterruptedNotHistory) {
    const std::string backup = Folder("usb");
    AddPair(Source("photos", 3), backup);
    AddPair(Source("mail", 2), Folder("disk"));
    bool pulled = false;
    // Each folder reports a drive of its own until the flag is set; then the usb folder alone
    // reports another one, as when a drive is gone and its path now belongs to the system disk.
    // The disk folder keeps its answer, so the second pair still completes.
    volumeOf = [&](const std::string& folder) {
        return folder == backup && pulled ? std::string("system disk") : "drive of " + folder;
    };
    const TWithHooks hooks([&](TCopyTestHooks& set) {
        // The change comes just before a copied file is put in place, after the pair has already
        // begun on the original drive.
        set.beforeCommit = [&](const std::string&) { pulled = true; };
    });

    const TBackupResult result = Run();

    ASSERT_EQ(result.pairsInterrupted.size(), 1u);
    EXPECT_EQ(result.pairsInterrupted[0].bkupFolder, backup);
    EXPECT_EQ(result.pairsCopied, 1u);
    const std::vector<THistoryEntry> history = History();
    ASSERT_EQ(history.size(), 1u);
    // In a history row targetFolder is the folder that was backed up, here the source of the
    // second pair.
    EXPECT_EQ(history[0].row.targetFolder, settings_.Path() + "/mail");
    const std::string text = RunFinishedText(result);
    EXPECT_NE(text.find("中断したバックアップが 1 件"), std::string::npos) << text;
    EXPECT_NE(text.find("コピー先: " + backup + " (中断)"), std::string::npos) << text;
    EXPECT_NE(RunShortfallNotice(result).find("(中断)"), std::string::npos);
}

TEST_F(RunControlTest, EachHistoryRowSaysHowItsRunWentAndGoesWithItsResult) {
    AddPair(Source("good", 2), Folder("backup"));
    const std::string bad = Source("bad", 3);
    std::ofstream(PathOf(bad + "/broken.txt")) << "b";
    AddPair(bad, Folder("backup2"));
    const TWithHooks hooks([&](TCopyTestHooks& set) {
        // Fails the writing of this one file with a non-zero error and lets the others through.
        set.writeError = [&](const std::string& name) { return name == "broken.txt" ? 5ul : 0ul; };
    });
    {
        const auto db = OpenSettingsDatabase();
        // Adds a bare history row with no result beside it. The enclosing block lets go of the
        // database before the run opens it.
        SettingsCatalogue::InsertHistory(*db, {"C:\\old", "D:\\old", "2020/01/01 09:00"});
    }

    const TBackupResult result = Run();

    const std::vector<THistoryEntry> history = History();
    // Rows come in the order they were added: the old one, then the good pair, then the bad one.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(HistoryResultText(history[0].result), "") << "a row from before has no result";
    ASSERT_TRUE(history[1].result);
    EXPECT_EQ(history[1].result->filesCopied, 2u);
    EXPECT_EQ(HistoryResultText(history[1].result), "完了");
    EXPECT_EQ(history[1].result->runLog, result.runLog);
    ASSERT_TRUE(history[2].result);
    EXPECT_EQ(HistoryResultText(history[2].result), "一部失敗 (1)");
    // Four entries were seen and three copied; the one that failed is the 1 in the result text.
    EXPECT_EQ(history[2].result->filesCopied, 3u);
    EXPECT_EQ(history[2].result->entriesSeen, 4u);

    const auto db = OpenSettingsDatabase();
    // Removing the row must take its result along. Latest then finds nothing for the second pair,
    // while the first pair keeps its own.
    ResultCatalogue::DeleteHistory(*db, history[2].row);
    const std::vector<THistoryEntry> left = ResultCatalogue::ListHistory(*db);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].row, history[1].row);
    EXPECT_FALSE(ResultCatalogue::Latest(*db, SettingsCatalogue::ListStoredPairs(*db)[1]));
    EXPECT_TRUE(ResultCatalogue::Latest(*db, SettingsCatalogue::ListStoredPairs(*db)[0]));
}

TEST_F(RunControlTest, ProgressCountsTheRunAndExpectsWhatThePairsLastRunSaw) {
    const std::string source = Source("source", 5, 1000);
    AddPair(source, Folder("backup"));
    Run();
    TProgressSnapshot seen = progress->Snapshot();
    EXPECT_EQ(seen.pairNumber, 1u);
    EXPECT_EQ(seen.pairCount, 1u);
    EXPECT_EQ(seen.source, source);
    EXPECT_EQ(seen.filesCopied, 5u);
    EXPECT_EQ(seen.bytesCopied, 5000u);
    EXPECT_EQ(seen.entriesSeen, 5u);

    // The next run knows from its first file what there is to look at.
    std::vector<TProgressSnapshot> seenByFile;
    const TWithHooks hooks([&](TCopyTestHooks& set) {
        set.beforeSourceCheck = [&](const std::string&) {
            seenByFile.push_back(progress->Snapshot());
        };
    });
    // New times make all five files count as changed. Unchanged ones would not be copied again,
    // and the hook would not be called for them.
    for (int i = 0; i < 5; ++i)
        SetModifiedTime(source + "/f" + std::to_string(i) + ".txt", kLongAgo + 10);
    Run();
    ASSERT_EQ(seenByFile.size(), 5u);
    // An entry is counted only after its own check, so the first file sees 0. The expected 5 is
    // what the previous run of this pair saw.
    EXPECT_EQ(seenByFile[0].entriesSeen, 0u);
    EXPECT_EQ(seenByFile[0].entriesExpected, 5u);
    // At the second file one entry has been looked at, but its copy is not counted yet.
    EXPECT_EQ(ProgressCountText(seenByFile[1]), "確認 1 / 約 5 件、コピー 0 件 (0 バイト)");
}

TEST(RunProgressText, TimeLeftIsToldOnceItMeansSomething) {
    using namespace std::chrono_literals;
    // The estimate assumes the remaining entries take as long as those already seen. With 100 of
    // 1000 in 10 seconds, 900 remain at 0.1 seconds each, 90 seconds, shown as 2 minutes; with 10
    // of 1000 in 60 seconds, 990 at 6 seconds give 5940 seconds, or 1 hour 39 minutes. A stop
    // request takes the place of any estimate.
    struct TCase {
        std::uint64_t seen, expected;
        std::chrono::seconds inPair;
        bool stopAsked;
        const char* text;
    } cases[] = {
        {100, 1000, 3s, false, ""}, // too early
        {100, 0, 60s, false, ""},   // a first run: nothing to go by
        {100, 100, 60s, false, ""}, // more than last time
        {100, 1000, 10s, false, "残り 約 2 分"},
        {500, 1000, 20s, false, "残り 約 20 秒"},
        {10, 1000, 60s, false, "残り 約 1 時間 39 分"},
        {100, 1000, 10s, true, "中止しています"},
    };
    for (const TCase& c : cases) {
        TProgressSnapshot progress;
        progress.pairNumber = 1;
        progress.pairCount = 1;
        progress.entriesSeen = c.seen;
        progress.entriesExpected = c.expected;
        progress.inPair = c.inPair;
        progress.stopAsked = c.stopAsked;
        EXPECT_EQ(ProgressTimeLeftText(progress), c.text) << c.seen << " of " << c.expected;
    }
}

TEST(RunProgressText, ByteSizesAsPeopleReadThem) {
    // Units step by 1024, so 1023 is still given in bytes. Small values keep one decimal, as in
    // 1.5 GB, but 12900000 bytes, about 12.3 MB, are shown as 12 MB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 バイト"},     {1023, "1023 バイト"},  {1024, "1.0 KB"},
        {12900000, "12 MB"}, {1610612736, "1.5 GB"}, {5ull << 40, "5.0 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ByteSizeText(bytes), text) << bytes;
}

} // namespace
