/*
 * Runs whole backups against real folders, a real SQLite settings database and a real log folder,
 * all under one temporary root. A test usually stores folder pairs, calls Run(), and then compares
 * the returned result with what is left on disk: the copies, the history rows and the log text.
 * Run() hands the program a counting indicator, a balloon counter and a clock that stands still,
 * so dates and call counts are predictable. The clock also serves as the way into a run in
 * progress: a hook set in onClock executes whenever the run asks for the time. Two tests leave out
 * the run and use TRunLog and ValidUtf8 directly.
 */
#include "engine/BackupRun.h"
#include "engine/RunLog.h"
#include "store/Cp932.h"
#include "store/SettingsDatabase.h"

#include "FileTree.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

// Counts calls instead of showing anything, so a test can tell that each start was matched by a
// close even when the run ended in an exception.
class TFakeIndicator : public IIndicator {
public:
    void Start() override { ++starts; }
    void Close() override { ++closes; }
    int starts = 0;
    int closes = 0;
};

// While it lives, the default file layer of SQLite is one that tells when a connection of this
// process sleeps in its busy wait: when the run waits for another connection's lock.
class TLockWaitWatch {
public:
    // The watched layer is a copy of the default one with only its name and sleep function
    // changed, so file access behaves as before. The current pointer is set before registration
    // because SleepWatched relies on it. The final 1 makes this layer the default, so only
    // connections opened from here on are watched.
    TLockWaitWatch() : base_(sqlite3_vfs_find(nullptr)), watched_(*base_) {
        watched_.zName = "tovanel-lock-wait-watch";
        watched_.xSleep = &SleepWatched;
        current = this;
        sqlite3_vfs_register(&watched_, 1);
    }
    // Unregistering makes the former default layer the default again. A connection opened through
    // the watched layer keeps using it, so such connections have to be closed before this object
    // goes.
    ~TLockWaitWatch() {
        sqlite3_vfs_unregister(&watched_);
        current = nullptr;
    }
    TLockWaitWatch(const TLockWaitWatch&) = delete;
    TLockWaitWatch& operator=(const TLockWaitWatch&) = delete;

    // Bounded, so that a run that never waits fails the test instead of hanging it.
    bool WaitUntilSomeoneWaits() {
        // The flag is the condition, not the notification, so a sleep that happened before this
        // call counts too. After 30 seconds without one the result is false.
        std::unique_lock<std::mutex> lock(mutex_);
        return slept_.wait_for(lock, std::chrono::seconds(30), [this] { return sleeping_; });
    }

private:
    // SQLite takes a plain function pointer here, which cannot carry an object, so the watch is
    // reached through the static pointer. The sleep itself is passed on to the original layer with
    // that layer's own pointer, so the busy wait keeps its real timing.
    static int SleepWatched(sqlite3_vfs*, int microseconds) {
        {
            const std::lock_guard<std::mutex> lock(current->mutex_);
            current->sleeping_ = true;
        }
        current->slept_.notify_all();
        return current->base_->xSleep(current->base_, microseconds);
    }

    // There is one slot for the whole process, so two watches must not live at the same time.
    static inline TLockWaitWatch* current = nullptr;
    sqlite3_vfs* base_;
    sqlite3_vfs watched_;
    // Guards sleeping_, which is set on the thread that sleeps and read on the one that waits.
    std::mutex mutex_;
    std::condition_variable slept_;
    // Stays true once set, so each wait to be observed needs a new watch.
    bool sleeping_ = false;
};

// Gives each test its own temporary root and fresh counters. The helpers open a database
// connection for the length of one call, so none of theirs is still held when the run starts.
class BackupRunTest : public ::testing::Test {
protected:
    // Creates one level only, so a parent has to be made before its child. The result of mkdir is
    // not looked at.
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
    // Uses the fixture's indicator, counters and clock, so their counts add up when one test runs
    // several backups.
    TBackupResult Run(const TRegionalSettings& regional = {}) {
        TBackupCollaborators with{indicator, [this] { ++balloons; }, [this] { return Clock(); },
                                  regional};
        return RunBackup(with);
    }
    std::string LogFolder() const { return root_ + "/log"; }
    // The count goes up before the hook is called, so a hook sees clockReads == 1 on the first
    // read. The hook finishes before the time is handed back, which means the run stands still
    // while it works.
    TLocalDateTime Clock() {
        ++clockReads;
        if (onClock)
            onClock();
        return when;
    }

    // Has to be declared before root_, which is initialised from its path.
    TemporarySettings settings_{TemporarySettings::WithTables};
    const std::string root_ = settings_.Path();
    TFakeIndicator indicator;
    int balloons = 0;
    int clockReads = 0;
    std::function<void()> onClock;
    // The history date stops at the minute: 9, 5, 42 appears there as 09:05, and the 42 seconds
    // are dropped.
    TLocalDateTime when{2024, 5, 1, 9, 5, 42, 4};
};

// The first and fourth pairs are identical and both count, giving two copies and two equal rows;
// the two with a missing folder give neither. The apostrophe in the folder name would break SQL
// put together without binding or quoting, and the Japanese part has to survive the way into the
// database and back.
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
    // The source folder itself is recreated under the destination, not just its contents.
    EXPECT_EQ(ReadFileBytes(destination + "/it's 写真/a.txt"), "alpha");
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
    // The three runs share one database and each adds a row, so back() stands for the row just
    // written as long as the history is listed oldest first. An empty separator joins the parts
    // directly: 20240501.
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
        // The inner block ends this connection before the run opens its own.
        auto db = OpenSettingsDatabase();
        // SQLite does not accept bound parameters inside a trigger, so the path is written into
        // the text; a quote in it would end the literal early. The trigger refuses the first
        // pair's row and leaves the second's alone.
        db->RunStatement("create trigger refuse before insert on m_log when new.target_folder = '" +
                         first + "' begin select raise(abort, 'refused'); end");
    }
    // Counts copies, not rows: both folders were copied although one row was refused.
    EXPECT_EQ(Run().pairsCopied, 2u);
    const auto history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].targetFolder, second);
    struct stat attributes;
    EXPECT_EQ(stat((destination + "/first").c_str(), &attributes), 0) << "first pair copied";
}

TEST_F(BackupRunTest, DatabaseFailureEndsTheRunWithTheIndicatorClosed) {
    // The database cannot be opened in a folder that does not exist, so the exception leaves
    // RunBackup. The counts below show that the indicator had been started by then and is closed
    // on the way out.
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

// The log names the unreadable pair by the half that can be read, and the other by its bytes.
TEST_F(BackupRunTest, PairThatIsNotCp932IsSkippedAndCountedAndTheOthersRun) {
    const std::string source = MakeFolder("src");
    const std::string destination = MakeFolder("dst");
    const std::string japanese = root_ + "/保存";
    {
        auto db = OpenSettingsDatabase();
        db->RunStatement("insert into m_bkup values (?,?)",
                         {std::string("/\x81\x20"), ToCp932(japanese)});
    }
    AddPair(source, destination);

    const TBackupResult result = Run();

    EXPECT_EQ(result.pairsUnreadable, 1u);
    EXPECT_EQ(result.pairsCopied, 1u);
    EXPECT_EQ(History(), (std::vector<THistoryRow>{{source, destination, "2024/05/01 09:05"}}));
    const std::string log = ReadFileBytes(result.runLog);
    // The byte 81 is logged as the four characters \x81. Of the two spaces after it, the first is
    // the stored byte 20 and the second belongs to the separator.
    EXPECT_NE(log.find("読み込めなかったバックアップ設定: /\\x81  / " + japanese + "\n"),
              std::string::npos)
        << log;
}

// CP932 has more than one code for ≒. The stored bytes 87 90 decode to the folder made here, so
// the pair is copied, but encoding that text again would give other bytes. The history row must
// therefore take the bytes from the pair and not from the decoded path.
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
    // Reads the column directly, since History() returns UTF-8 text, in which the two codes for ≒
    // look the same.
    const auto table = db->QueryTable("select target_folder from m_log");
    ASSERT_EQ(table->RowTotal(), 1u);
    EXPECT_EQ(table->ColumnText(0), root_ + "/\x87\x90");
}

// Another connection holds the database: a short hold is waited for, a long one costs the
// row, which the result counts instead of hiding.
TEST_F(BackupRunTest, LockedDatabaseIsWaitedForThenTheLostRowIsCounted) {
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "lock released while the run waits" : "lock held throughout");
        // Declared before the holder, so the holder's connection, which goes through the watched
        // layer, is closed first at the end of the round.
        TLockWaitWatch lockWait;
        TSQLiteDatabase holder(SettingsDatabasePath());
        std::thread release;
        // The lock is taken at the clock read because the pairs have been read by then and the
        // history row has not been written. Nothing guards against a second read, so the test
        // relies on a run with one pair asking the time once: a second begin on the same
        // connection would fail inside the open transaction.
        onClock = [&] {
            holder.RunStatement("begin exclusive");
            if (released) {
                // The commit has to come from another thread, because the run's own thread is busy
                // waiting for the lock. Waiting for the first sleep proves that the run met the
                // lock before it was released.
                release = std::thread([&] {
                    EXPECT_TRUE(lockWait.WaitUntilSomeoneWaits()) << "the run never waited";
                    holder.RunStatement("commit");
                });
            }
        };
        const TBackupResult result = Run();
        // The thread exists only in the round that releases the lock, and a std::thread destroyed
        // unjoined ends the process. In the other round the lock is given up here, after the run
        // has stopped waiting for it.
        if (release.joinable())
            release.join();
        else
            holder.RunStatement("commit");
        // The hook refers to locals of this round, so it is cleared before they go out of scope.
        onClock = nullptr;
        EXPECT_EQ(result.historyRowsLost, released ? 0u : 1u);
    }
    // Two rounds leave one row: the first waited and wrote, the second lost its row.
    EXPECT_EQ(History().size(), 1u);
}

TEST_F(BackupRunTest, PairsWithAMissingFolderAreNamedInTheResultAndTheLogWithoutHistory) {
    const std::string source = MakeFolder("写真");
    const std::string destination = MakeFolder("backup");
    AddPair(root_ + "/no-source", destination);
    AddPair(source, root_ + "/no-destination");
    AddPair(root_ + "/no-source", root_ + "/no-destination");

    const TBackupResult result = Run();

    // When both folders are missing, the source is the one reported, as the third entry shows. The
    // last field is the word that opens the indented second line of the log entry.
    const struct {
        std::string source, destination;
        TSkippedPair::TMissing missing;
        const char* logged;
    } expected[] = {
        {root_ + "/no-source", destination, TSkippedPair::SourceMissing, "コピー元"},
        {source, root_ + "/no-destination", TSkippedPair::DestinationMissing, "コピー先"},
        {root_ + "/no-source", root_ + "/no-destination", TSkippedPair::SourceMissing, "コピー元"},
    };
    // Stops the test on a different count, since the loop below indexes the skipped pairs by
    // position.
    ASSERT_EQ(result.pairsSkipped.size(), std::size(expected));
    const std::string log = ReadFileBytes(result.runLog);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TSkippedPair& skipped = result.pairsSkipped[i];
        EXPECT_EQ(skipped.targetFolder, expected[i].source);
        EXPECT_EQ(skipped.bkupFolder, expected[i].destination);
        EXPECT_EQ(skipped.missing, expected[i].missing) << i;
        EXPECT_NE(log.find("コピー元: " + expected[i].source +
                           " / コピー先: " + expected[i].destination + "\n  " + expected[i].logged +
                           "のフォルダが見つからないため実行しませんでした\n"),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(result.pairsCopied, 0u);
    EXPECT_TRUE(History().empty());
    // A search from the end limited to position 0 can match only at the start, so this is a prefix
    // test; the opening line of the log is checked the same way.
    EXPECT_EQ(result.runLog.rfind(LogFolder() + "/run-", 0), 0u) << result.runLog;
    EXPECT_EQ(log.rfind("開始: ", 0), 0u) << log;
    EXPECT_NE(log.find("\n終了: "), std::string::npos) << log;
}

// Unreadable files (as a user without root's rights): each is named with the system's reason,
// the result keeps only the first few, the log has every one, and the pair still gets its row.
TEST_F(BackupRunTest, UnreadableFilesAreNamedWithTheSystemsReasonAndAllOfThemLogged) {
    const std::string source = MakeFolder("src");
    const std::string destination = MakeFolder("dst");
    WriteFile(source + "/readable.txt", "ok");
    // Three more than the result keeps, so the result's short list and the log's full one must
    // differ.
    const std::size_t unreadable = kNamedFailures + 3;
    for (std::size_t i = 0; i < unreadable; ++i) {
        const std::string path = source + "/secret-" + std::to_string(i);
        WriteFile(path, "secret");
        Check(chmod(path.c_str(), 0) == 0, "chmod");
    }
    AddPair(source, destination);
    // What root created belongs to root, yet the unprivileged child still has to write the copy,
    // the log and the history row. The whole tree therefore changes owner first.
    if (geteuid() == 0)
        Check(std::system(("chown -R 65534:65534 '" + root_ + "'").c_str()) == 0, "chown");

    // The result crosses from the unprivileged child as lines: count, log, then each failure.
    std::istringstream answer(AsUnprivilegedUser([this] {
        const TBackupResult result = Run();
        std::string lines = std::to_string(result.failures) + "\n" + result.runLog + "\n";
        for (const TCopyFailure& failure : result.firstFailures)
            lines += failure.path + "\t" + (failure.side == TSide::Source ? "source" : "copy") +
                     "\t" + failure.reason + "\n";
        return lines;
    }));
    std::string failures, runLog, line;
    std::getline(answer, failures);
    std::getline(answer, runLog);
    std::vector<std::string> named;
    while (std::getline(answer, line))
        named.push_back(line);

    EXPECT_EQ(failures, std::to_string(unreadable));
    ASSERT_EQ(named.size(), kNamedFailures);
    const std::string reason = std::strerror(EACCES);
    // Which failures are kept depends on the order in which the folder is listed, so only the
    // common start of the path is checked, then everything from the first tab on.
    for (const std::string& failure : named) {
        EXPECT_EQ(failure.rfind(source + "/secret-", 0), 0u) << failure;
        EXPECT_EQ(failure.substr(failure.find('\t')), "\tsource\t" + reason);
    }
    const std::string log = ReadFileBytes(runLog);
    for (std::size_t i = 0; i < unreadable; ++i) {
        EXPECT_NE(log.find("  コピーできなかった項目 (コピー元): " + source + "/secret-" +
                           std::to_string(i) + ": " + reason + "\n"),
                  std::string::npos)
            << i;
    }
    // The one copied file is readable.txt; the failures are counted in full, not just the ones the
    // result names.
    EXPECT_NE(log.find("コピーしたファイル 1 件、コピーできなかった項目 " +
                       std::to_string(unreadable) + " 件"),
              std::string::npos)
        << log;
    EXPECT_EQ(History().size(), 1u);
}

TEST_F(BackupRunTest, SpecialFilesAreNamedInTheLogAsSkippedNotAsFailures) {
    const std::string source = MakeFolder("src");
    const std::string destination = MakeFolder("dst");
    WriteFile(source + "/a.txt", "a");
    // Opening a pipe for reading blocks until someone writes to it, so a run that treated this one
    // as a file would hang here.
    Check(mkfifo((source + "/pipe").c_str(), 0644) == 0, "mkfifo");
    AddPair(source, destination);

    const TBackupResult result = Run();

    EXPECT_EQ(result.failures, 0u);
    EXPECT_TRUE(result.firstFailures.empty());
    const std::string log = ReadFileBytes(result.runLog);
    EXPECT_NE(log.find("\n  コピーしない特殊ファイル (ソケット、パイプ、デバイス): " + source +
                       "/pipe\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("コピーしたファイル 1 件、コピーできなかった項目 0 件"), std::string::npos)
        << log;
}

TEST_F(BackupRunTest, OldestLogsPastTheBoundAreRemovedAndOtherFilesKept) {
    constexpr std::size_t kKept = 50; // as the README promises, not read from the program
    MakeFolder("log");
    std::vector<std::string> old;
    // Seconds 00 to 50 give 51 names, one more than the bound even before this run adds its own.
    for (std::size_t second = 0; second <= kKept; ++second) {
        char name[40];
        std::snprintf(name, sizeof name, "run-2000-01-01-0000%02zu.log", second);
        old.push_back(name);
    }
    // Goes in second place because that is where it sorts: after 000000.log, since a dot comes
    // before an underscore, and before 000001.log. The loop below depends on this order.
    old.insert(old.begin() + 1, "run-2000-01-01-000000_02.log");
    // Each name misses the log pattern in one respect: another name altogether, an extra ending,
    // no time, a capital R, a letter among the digits. The two from 1999 would be the first to go
    // if they were taken for logs.
    const std::vector<std::string> foreign = {"notes.txt", "run-2000-01-01-000000.log.bak",
                                              "run-latest.log", "Run-1999-01-01-000000.log",
                                              "run-1999-01-01-00000x.log"};
    for (const std::string& name : old)
        WriteFile(LogFolder() + "/" + name, "old");
    for (const std::string& name : foreign)
        WriteFile(LogFolder() + "/" + name, "not ours");

    const TBackupResult result = Run();

    // The old ones and this run's: as many of the oldest go as bring them down to the bound.
    const std::size_t removed = old.size() + 1 - kKept;
    for (std::size_t i = 0; i < old.size(); ++i)
        EXPECT_EQ(Exists(LogFolder() + "/" + old[i]), i >= removed) << old[i];
    EXPECT_TRUE(Exists(result.runLog));
    for (const std::string& name : foreign)
        EXPECT_TRUE(Exists(LogFolder() + "/" + name)) << name;
}

// Fifty logs named after a clock once set years ahead: this run's log stays, and the oldest of
// the others goes.
TEST_F(BackupRunTest, LogsNamedInTheFutureNeverTakeThisRunsOwnLog) {
    MakeFolder("log");
    for (int second = 0; second < 50; ++second) {
        char name[40];
        std::snprintf(name, sizeof name, "run-2099-01-01-0000%02d.log", second);
        WriteFile(LogFolder() + "/" + name, "from a clock set ahead");
    }

    // The clock says 2024, so by name this run's log is the oldest of 51 and would be the one
    // removed if names alone decided.
    const TBackupResult result = Run();

    EXPECT_TRUE(Exists(result.runLog)) << result.runLog;
    EXPECT_FALSE(Exists(LogFolder() + "/run-2099-01-01-000000.log"));
    EXPECT_TRUE(Exists(LogFolder() + "/run-2099-01-01-000001.log"));
}

TEST_F(BackupRunTest, LogsOfRunsStartedInOneSecondGetNamesOfTheirOwnThatSortByTime) {
    const TLocalDateTime start{2026, 12, 16, 13, 45, 0, 4};
    // The log folder has not been created at this point, so the constructor has to make it; the
    // empty Problem() at the end confirms that it could.
    const TRunLog first(LogFolder(), start);
    const TRunLog second(LogFolder(), start);
    const TRunLog later(LogFolder(), {2026, 12, 16, 13, 45, 1, 4});
    EXPECT_EQ(first.Path(), LogFolder() + "/run-2026-12-16-134500.log");
    EXPECT_EQ(second.Path(), LogFolder() + "/run-2026-12-16-134500_02.log");
    // The order holds as plain text: a dot sorts before an underscore, and 134500 before 134501
    // whatever follows. Removing the oldest logs by name depends on this.
    EXPECT_LT(first.Path(), second.Path());
    EXPECT_LT(second.Path(), later.Path());
    EXPECT_TRUE(first.Problem().empty());
}

TEST_F(BackupRunTest, LogThatCannotBeWrittenDoesNotStopTheRunAndTheResultSaysSo) {
    WriteFile(LogFolder(), "a file where the log folder would be");
    AddPair(MakeFolder("src"), MakeFolder("dst"));

    const TBackupResult result = Run();

    EXPECT_EQ(result.pairsCopied, 1u);
    EXPECT_EQ(History().size(), 1u);
    EXPECT_TRUE(result.runLog.empty());
    // A path that leads through a regular file fails with ENOTDIR. The problem names the folder,
    // while runLog stays empty because there is no log to point to.
    EXPECT_EQ(result.runLogProblem, LogFolder() + ": " + std::strerror(ENOTDIR));
}

// Invalid UTF-8 (a file name in another encoding) never reaches the log's text.
TEST(RunLogText, InvalidBytesBecomeReplacementCharacters) {
    // Every byte that is not part of a valid sequence is replaced by itself, so a character cut
    // short after two bytes gives two marks, not one. The literal with 81 is split before the b
    // because a hex escape takes in all the hex digits that follow, and b is one.
    const struct {
        std::string text, valid;
    } cases[] = {
        {"写真/a.txt", "写真/a.txt"},
        {"a\x81"
         "b",
         "a\uFFFD"
         "b"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},           // an overlong "/"
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"\xE5\x86", "\uFFFD\uFFFD"},           // cut short
        {"\xF0\x9F\x98\x80", "\U0001F600"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidUtf8(c.text), c.valid) << c.text;
}

} // namespace
