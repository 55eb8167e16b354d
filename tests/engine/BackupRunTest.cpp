#include "engine/BackupRun.h"
#include "store/SettingsDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

class TFakeIndicator : public IIndicator {
public:
    void Start() override { ++starts; }
    void Close() override { ++closes; }
    int starts = 0;
    int closes = 0;
};

class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovanel-run-XXXXXX";
        root_ = mkdtemp(pattern);
        SetSettingsDirectoryForTesting(root_);
        auto db = OpenSettingsDatabase();
        SettingsCatalogue::CreateMissingTables(*db);
    }
    void TearDown() override {
        SetSettingsDirectoryForTesting({});
        std::system(("rm -rf '" + root_ + "'").c_str());
    }

    std::string MakeFolder(const std::string& name) {
        const std::string path = root_ + "/" + name;
        mkdir(path.c_str(), 0755);
        return path;
    }
    void WriteFile(const std::string& path, const std::string& content) {
        std::ofstream(path) << content;
    }
    void AddPair(const std::string& source, const std::string& destination) {
        auto db = OpenSettingsDatabase();
        SettingsCatalogue::InsertPair(*db, {source, destination});
    }
    std::vector<THistoryRow> History() {
        auto db = OpenSettingsDatabase();
        return SettingsCatalogue::ListHistory(*db);
    }
    TBackupResult Run(const TRegionalSettings& regional = {}) {
        TBackupCollaborators with{indicator, [this] { ++balloons; }, [this] { return Clock(); },
                                  regional};
        return RunBackup(with);
    }
    TLocalDateTime Clock() {
        ++clockReads;
        if (onClock)
            onClock();
        return when;
    }

    std::string root_;
    TFakeIndicator indicator;
    int balloons = 0;
    int clockReads = 0;
    std::function<void()> onClock;
    TLocalDateTime when{2024, 5, 1, 9, 5, 42, 4};
};

TEST_F(BackupRunTest, CopiesExistingPairsAndWritesOneHistoryRowEach) {
    const std::string source = MakeFolder("it's 写真");
    WriteFile(source + "/a.txt", "alpha");
    const std::string destination = MakeFolder("backup");
    AddPair(source, destination);
    AddPair(root_ + "/missing-source", destination);
    AddPair(source, root_ + "/missing-destination");
    AddPair(source, destination);

    const TBackupResult result = Run();

    EXPECT_EQ(result.pairsCopied, 2u);
    EXPECT_EQ(result.failures, 0u);
    std::ifstream copy(destination + "/it's 写真/a.txt");
    std::string content;
    copy >> content;
    EXPECT_EQ(content, "alpha");
    const THistoryRow expected{source, destination, "2024/05/01 09:05"};
    EXPECT_EQ(History(), (std::vector<THistoryRow>{expected, expected}));
    EXPECT_EQ(indicator.starts, 1);
    EXPECT_EQ(indicator.closes, 1);
    EXPECT_EQ(balloons, 1);
}

TEST_F(BackupRunTest, DateTextFollowsRegionalSeparators) {
    struct Case {
        std::string dateSeparator, timeSeparator, expected;
    };
    const std::string source = MakeFolder("src");
    const std::string destination = MakeFolder("dst");
    AddPair(source, destination);
    for (const Case& c : {Case{"/", ":", "2024/05/01 09:05"}, Case{".", ":", "2024.05.01 09:05"},
                          Case{"", ".", "20240501 09.05"}}) {
        TRegionalSettings regional;
        regional.dateSeparator = c.dateSeparator;
        regional.timeSeparator = c.timeSeparator;
        Run(regional);
        EXPECT_EQ(History().back().bkupDate, c.expected);
    }
}

TEST_F(BackupRunTest, ReadsEveryPairBeforeTheFirstCopy) {
    const std::string source = MakeFolder("src");
    const std::string destination = MakeFolder("dst");
    AddPair(source, destination);
    // A pair stored while the run copies is not part of this run.
    onClock = [&] {
        if (clockReads == 1)
            AddPair(source, destination);
    };
    EXPECT_EQ(Run().pairsCopied, 1u);
    EXPECT_EQ(History().size(), 1u);
}

TEST_F(BackupRunTest, FailedHistoryInsertIsRolledBackAndTheRunGoesOn) {
    const std::string first = MakeFolder("first");
    const std::string second = MakeFolder("second");
    const std::string destination = MakeFolder("dst");
    AddPair(first, destination);
    AddPair(second, destination);
    {
        auto db = OpenSettingsDatabase();
        db->RunStatement("create trigger refuse before insert on m_log when new.target_folder = '" +
                         first + "' begin select raise(abort, 'refused'); end");
    }
    EXPECT_EQ(Run().pairsCopied, 2u);
    const auto history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].targetFolder, second);
    struct stat attributes;
    EXPECT_EQ(stat((destination + "/first").c_str(), &attributes), 0) << "first pair copied";
}

TEST_F(BackupRunTest, DatabaseFailureEndsTheRunWithTheIndicatorClosed) {
    SetSettingsDirectoryForTesting(root_ + "/no-such-folder");
    EXPECT_THROW(Run(), ESQLiteException);
    EXPECT_EQ(indicator.starts, 1);
    EXPECT_EQ(indicator.closes, 1);
    EXPECT_EQ(balloons, 1);
}

TEST_F(BackupRunTest, NoPairsStillStartsAndClosesTheIndicator) {
    const TBackupResult result = Run();
    EXPECT_EQ(result.pairsCopied, 0u);
    EXPECT_EQ(indicator.closes, 1);
    EXPECT_TRUE(History().empty());
}

TEST_F(BackupRunTest, CountsEntriesThatCouldNotBeCopied) {
    const std::string source = MakeFolder("src");
    WriteFile(source + "/clash", "file in the source");
    const std::string destination = MakeFolder("dst");
    MakeFolder("dst/src");
    MakeFolder("dst/src/clash"); // a folder where the source has a file
    AddPair(source, destination);
    const TBackupResult result = Run();
    EXPECT_EQ(result.failures, 1u);
    EXPECT_EQ(History().size(), 1u) << "the pair still gets its history row";
}

TEST_F(BackupRunTest, PairThatIsNotCp932IsSkippedAndCountedAndTheOthersRun) {
    const std::string source = MakeFolder("src");
    const std::string destination = MakeFolder("dst");
    {
        auto db = OpenSettingsDatabase();
        db->RunStatement("insert into m_bkup values (?,?)",
                         {std::string("/\x81\x20"), destination});
    }
    AddPair(source, destination);

    const TBackupResult result = Run();

    EXPECT_EQ(result.pairsUnreadable, 1u);
    EXPECT_EQ(result.pairsCopied, 1u);
    EXPECT_EQ(History(), (std::vector<THistoryRow>{{source, destination, "2024/05/01 09:05"}}));
}

TEST_F(BackupRunTest, HistoryRowKeepsThePairsOwnBytes) {
    const std::string source = MakeFolder("\xe2\x89\x92"); // ≒
    const std::string destination = MakeFolder("dst");
    {
        auto db = OpenSettingsDatabase();
        // The NEC form, which this build never writes itself.
        db->RunStatement("insert into m_bkup values (?,?)", {root_ + "/\x87\x90", destination});
    }
    EXPECT_EQ(Run().pairsCopied, 1u);
    auto db = OpenSettingsDatabase();
    const auto table = db->QueryTable("select target_folder from m_log");
    ASSERT_EQ(table->RowTotal(), 1u);
    EXPECT_EQ(table->ColumnText(0), root_ + "/\x87\x90");
}

// Another connection holds the database: a short hold is waited for, a long one costs the
// row, which the result counts instead of hiding.
TEST_F(BackupRunTest, LockedDatabaseIsWaitedForThenTheLostRowIsCounted) {
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "lock released after a second" : "lock held throughout");
        TSQLiteDatabase holder(SettingsDatabasePath());
        std::thread release;
        onClock = [&] {
            holder.RunStatement("begin exclusive");
            if (released) {
                release = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    holder.RunStatement("commit");
                });
            }
        };
        const TBackupResult result = Run();
        if (release.joinable())
            release.join();
        else
            holder.RunStatement("commit");
        onClock = nullptr;
        EXPECT_EQ(result.historyRowsLost, released ? 0u : 1u);
    }
    EXPECT_EQ(History().size(), 1u);
}

} // namespace
