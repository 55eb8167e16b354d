// tovanel-run's core on both systems: what it prints and the status it ends with.
#include "cli/RunCommand.h"
#include "engine/ChecksumIndex.h"

#include "CopyHooksScope.h"
#include "OutputHook.h"
#include "TestSupport.h"
#include "cli/ConsoleLines.h"
#include "engine/CatchUp.h"
#include "store/CatchUpSettings.h"
#include "store/ExclusionSettings.h"
#include "store/SettingsDatabase.h"
#include "store/VolumeSettings.h"
#include "system/RunLock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// The clock handed to the runs. Its parts come back in what the tests expect: "2024/05/01 09:05"
// in the history, 2024-05-01_090542 in the name of a version folder.
const TLocalDateTime kNow{2024, 5, 1, 9, 5, 42, 4};

// A newline at the end makes no extra line: "a\nb\n" gives two lines, an empty text none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A database folder with its tables, a source and a destination folder, and tovanel-run on it.
class TRunFolder {
public:
    // source and destination are set in the body, not in an initialiser list: folder_ is declared
    // after them and would not exist yet. The connection that creates the tables closes with its
    // statement, before a run opens the file.
    TRunFolder() {
        SettingsCatalogue::CreateMissingTables(*Open());
        source = Folder("src");
        destination = Folder("dst");
    }

    std::string Database() const { return folder_.Path() + "/kwbackup.db"; }
    const std::string& Path() const { return folder_.Path(); }
    // The database by its path, as tovanel-run opens it.
    std::unique_ptr<TSQLiteDatabase> Open() const {
        // Each call opens a connection of its own, closed with the returned pointer. The helpers
        // below hold one for a single statement, so none of theirs is open while tovanel-run works
        // on the file.
        return std::make_unique<TSQLiteDatabase>(Database());
    }
    // Creates missing parents as well and accepts a folder that is already there, so a name such
    // as "src/web/node_modules/lib" takes one call.
    std::string Folder(const std::string& name) const {
        const std::string path = folder_.Path() + "/" + name;
        std::filesystem::create_directories(PathOf(path));
        return path;
    }
    // Binary, so that sizes and bytes are the same on both systems. A file already there is
    // replaced; its folder has to exist, as the stream does not create one.
    void Write(const std::string& path, const std::string& content) const {
        std::ofstream(PathOf(path), std::ios::binary) << content;
    }
    void AddPair(const std::string& from, const std::string& to) const {
        SettingsCatalogue::InsertPair(*Open(), {from, to});
    }
    std::size_t HistoryRows() const { return SettingsCatalogue::ListHistory(*Open()).size(); }

    // Output and errors share one stream, so a test sees them in the order they were written. The
    // caller's string is replaced by each run, not added to.
    int Run(std::string& output) const {
        std::ostringstream out;
        const int status = TRunCommand(Database(), out, out, [] { return kNow; }).Run();
        output = out.str();
        return status;
    }

    // {S}, {D} and {DB} in a text: the source, the destination and the database.
    std::string Filled(std::string text) const {
        const std::pair<std::string, std::string> marks[] = {
            {"{S}", source}, {"{D}", destination}, {"{DB}", Database()}};
        for (const auto& [mark, value] : marks) {
            // Searches from the start again after each replacement until the mark is gone. A value
            // must therefore not contain its own mark, or the loop would not end.
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), value);
        }
        return text;
    }

    std::string source;
    std::string destination;

private:
    TemporaryDirectory folder_;
};

// One row of the table below. firstLines is compared with the beginning of the output only, so a
// run may print more after it; an empty list asks for nothing there.
struct TCase {
    const char* name;
    // Prepares the folder; returns a run lock to hold during the run, if any.
    std::function<std::unique_ptr<TRunLock>(TRunFolder&)> prepare;
    int status;
    std::size_t historyRows;
    std::vector<std::string> firstLines; // with the marks of TRunFolder::Filled
};

// Each row gets a folder of its own, so no row sees the files, pairs or history of another.
TEST(RunCommand, ExitStatusAndLinesTellWhatTheRunDid) {
    const std::vector<TCase> cases{
        {"all copied",
         [](TRunFolder& c) {
             c.Write(c.source + "/写真.txt", "写真");
             c.AddPair(c.source, c.destination);
             return nullptr;
         },
         ExitAllCopied,
         1,
         {"コピー元: {S} / コピー先: {D}: コピーしたファイル 1 件、コピーできなかった項目 0 件",
          "バックアップ終了"}},
        {"a file that cannot be copied",
         [](TRunFolder& c) {
             c.Write(c.source + "/a.txt", "a");
             // A folder where the copy of a file would go: the copy fails, for root as well.
             c.Folder("dst/src/a.txt");
             // The pair still ran, so it gets a history row although nothing was copied; the pair
             // with a missing folder in the next row gets none.
             c.AddPair(c.source, c.destination);
             return nullptr;
         },
         ExitShortfall,
         1,
         {"コピー元: {S} / コピー先: {D}: コピーしたファイル 0 件、コピーできなかった項目 1 件",
          "バックアップ終了", "コピーできなかった項目が 1 件あります"}},
        {"a missing folder",
         [](TRunFolder& c) {
             // The subfolder is named but not created, so the pair is skipped before any copying.
             c.AddPair(c.source, c.destination + "/外付け");
             return nullptr;
         },
         ExitShortfall,
         0,
         {"コピー元: {S} / コピー先: {D}/外付け: "
          "コピー先のフォルダが見つからないため実行しませんでした",
          "バックアップ終了",
          "フォルダかドライブが見つからないため実行しなかったバックアップが 1 件あります",
          "  コピー元: {S} / コピー先: {D}/外付け (コピー先がありません)"}},
        {"a damaged database",
         [](TRunFolder& c) {
             // Writes 4096 letters over the tables just created, so the file is there but is no
             // SQLite database. The expected line holds a reason that the table cannot fix word
             // for word; the loop below checks its beginning instead.
             c.Write(c.Database(), std::string(4096, 'x'));
             return nullptr;
         },
         ExitDatabaseUnusable,
         0,
         {}},
        {"a busy database",
         [](TRunFolder& c) {
             c.Write(c.source + "/a.txt", "a");
             c.AddPair(c.source, c.destination);
             // Handing the lock back keeps it held during the run. The folder has a file to copy,
             // so a run that ignored the lock would show in the status and the history.
             return TakeRunLock(c.Database());
         },
         ExitBusy,
         0,
         {"Tovanel か別の tovanel-run "
          "がこのデータベースのバックアップを実行中のため、実行しませんでした: {DB}"}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        TRunFolder c;
        // Declared after the folder, so the lock is released before the folder goes at the end of
        // the round.
        const std::unique_ptr<TRunLock> held = test.prepare(c);
        // A null lock would mean that nothing is held, and the busy row would then test an
        // ordinary run.
        if (test.status == ExitBusy) {
            ASSERT_NE(held, nullptr);
        }
        std::string output;
        EXPECT_EQ(c.Run(output), test.status) << output;
        const std::vector<std::string> lines = Lines(output);
        // Has to stop the test here, as the loop below reads lines up to this index.
        ASSERT_GE(lines.size(), test.firstLines.size()) << output;
        for (std::size_t i = 0; i < test.firstLines.size(); ++i)
            EXPECT_EQ(lines[i], c.Filled(test.firstLines[i]));
        if (test.status == ExitDatabaseUnusable) {
            ASSERT_EQ(lines.size(), 1u) << output;
            // rfind with position 0 can match only at the very start, so comparing with 0 is a
            // test for "begins with". The text after the path is left open.
            EXPECT_EQ(lines[0].rfind("データベースを使用できません: " + c.Database() + ": ", 0), 0u)
                << output;
            // The history cannot be read from a damaged file, so the checks below are left out.
            continue;
        }
        EXPECT_EQ(c.HistoryRows(), test.historyRows);
        if (test.status == ExitShortfall) {
            // The path in this line must begin with the test's folder; the log's own name is not
            // fixed here.
            EXPECT_EQ(lines.back().rfind("詳しくは実行ログをご覧ください: " + c.Path(), 0), 0u)
                << output;
        }
    }
}

// GoogleTest builds the fixture anew for each test, so each starts with empty tables and empty
// source and destination folders.
class RunCommandTest : public ::testing::Test {
protected:
    TRunFolder folder_;
};

TEST_F(RunCommandTest, CopiesAsAManualRunDoesWithTheHistoryDateOfItsClock) {
    const std::string source = folder_.Folder("写真");
    const std::string destination = folder_.Folder("控え");
    folder_.Write(source + "/表.txt", "表");
    folder_.AddPair(source, destination);
    std::string output;
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << output;
    // The copy lies below the destination under the source folder's own name, so one destination
    // can serve several sources.
    EXPECT_EQ(ReadFileBytes(destination + "/写真/表.txt"), "表");
    const auto history = SettingsCatalogue::ListHistory(*folder_.Open());
    ASSERT_EQ(history.size(), 1u);
    // The history keeps minutes only: the clock's 09:05:42 is stored as 09:05.
    EXPECT_EQ(history[0], (THistoryRow{source, destination, "2024/05/01 09:05"}));
    // A run log beside the database, as the program writes one.
    EXPECT_FALSE(std::filesystem::is_empty(PathOf(folder_.Path() + "/log")));
}

TEST_F(RunCommandTest, AMissingDatabaseIsSaidAndNotCreated) {
    // Two streams here, unlike in TRunFolder::Run, because the test is about which of them gets
    // the message.
    std::ostringstream out;
    std::ostringstream err;
    const std::string missing = folder_.Path() + "/ない.db";
    EXPECT_EQ(TRunCommand(missing, out, err).Run(), ExitDatabaseUnusable);
    EXPECT_EQ(err.str(), "データベースがありません: " + missing + "\n");
    EXPECT_EQ(out.str(), "") << "errors go where a redirected output does not hide them";
    EXPECT_FALSE(std::filesystem::exists(PathOf(missing)));
    // The lock file must not be left behind either: a mistyped path should leave no trace in the
    // folder.
    EXPECT_FALSE(std::filesystem::exists(PathOf(RunLockPath(missing))));
}

// Recorded as the run begins, so that Tovanel deciding on a catch-up meanwhile sees it.
TEST_F(RunCommandTest, ARunRecordsItsStartWhereCatchUpIsKept) {
    // A date well before the clock's, so that the start written by the run can be told from what
    // was there.
    CatchUpCatalogue::Switch(*folder_.Open(), true, "2024-04-01 00:00:00");
    folder_.AddPair(folder_.source, folder_.destination);
    TCatchUpRow duringRun;
    // Reads the row through a second connection while the run is still printing, so duringRun
    // holds what another program would see at that moment.
    TOutputHook output([&] { CatchUpCatalogue::Read(*folder_.Open(), duringRun); });
    std::ostream out(&output);
    ASSERT_EQ(TRunCommand(folder_.Database(), out, out, [] { return kNow; }).Run(), ExitAllCopied)
        << output.str();
    // A start written only at the end of the run would still leave the older date here.
    EXPECT_EQ(duringRun.lastRun, CatchUpTimeText(kNow)) << "the first pair is done";
    TCatchUpRow row;
    ASSERT_TRUE(CatchUpCatalogue::Read(*folder_.Open(), row));
    // The run changes the time alone; catch-up stays switched on.
    EXPECT_TRUE(row.on);
    EXPECT_EQ(row.lastRun, CatchUpTimeText(kNow));
}

// A pair whose destination is not on the drive of its first copy (here the record names another
// drive) is skipped and named with the number that confirms it; once confirmed, the drive it is
// on now is recorded and the pair runs.
TEST_F(RunCommandTest, APairOnAnotherDriveWaitsUntilTheUserConfirmsIt) {
    folder_.AddPair(folder_.source, folder_.destination);
    folder_.Write(folder_.source + "/a.txt", "a");
    std::string output;
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << output;
    // The drive's record is read and written by the stored pair, so the pair is fetched back from
    // the database and not built from the two paths.
    const TStoredPair stored = SettingsCatalogue::ListStoredPairs(*folder_.Open()).at(0);
    const std::optional<std::string> first = VolumeCatalogue::Read(*folder_.Open(), stored);
    ASSERT_TRUE(first.has_value()) << "the first copy records its drive";
    VolumeCatalogue::Record(*folder_.Open(), stored, "another drive");
    // Takes away the copies of the first run, so that anything found under dst/src later was
    // written by a later run.
    RemoveTree(folder_.destination + "/src");
    const std::size_t rows = folder_.HistoryRows();

    EXPECT_EQ(folder_.Run(output), ExitShortfall);
    // The number is the pair's place in the list, 1 for the only pair here, and is what the run
    // below passes as confirmed.
    EXPECT_NE(output.find(": コピー先のドライブが見つからないため実行しませんでした "
                          "(別のドライブに移したときは --accept 1)"),
              std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(PathOf(folder_.destination + "/src")))
        << "nothing is written to a drive that is not the pair's";
    // A skipped pair adds no history row.
    EXPECT_EQ(folder_.HistoryRows(), rows);

    std::ostringstream out;
    // The {1} at the end is the list of confirmed pairs. The same command without it was refused
    // above, so the confirmation alone makes the difference.
    EXPECT_EQ(TRunCommand(folder_.Database(), out, out, [] { return kNow; }, {}, {1}).Run(),
              ExitAllCopied)
        << out.str();
    EXPECT_EQ(ReadFileBytes(folder_.destination + "/src/a.txt"), "a");
    // Confirming replaced "another drive" with the drive really in use, which is the one the first
    // copy recorded.
    EXPECT_EQ(VolumeCatalogue::Read(*folder_.Open(), stored), first);

    SettingsCatalogue::DeletePair(*folder_.Open(), {folder_.source, folder_.destination});
    EXPECT_FALSE(VolumeCatalogue::Read(*folder_.Open(), stored).has_value())
        << "a pair removed takes its drive's record with it";
}

#ifndef _WIN32
// One database reached through a symbolic link or a hard link is still one database: its run
// lock holds against both, and lets either in once it goes.
TEST_F(RunCommandTest, TheRunLockHoldsForEveryNameOfTheDatabase) {
    const std::string symbolic = folder_.Path() + "/through-a-link.db";
    // In another folder on purpose: a lock looked up by the path as given, or in the folder of
    // that name, would not be found from here.
    const std::string hard = folder_.Folder("elsewhere") + "/kwbackup.db";
    std::filesystem::create_symlink(PathOf(folder_.Database()), PathOf(symbolic));
    std::filesystem::create_hard_link(PathOf(folder_.Database()), PathOf(hard));
    {
        // Held only inside the braces, so that the check after them meets a free lock.
        const std::unique_ptr<TRunLock> held = TakeRunLock(folder_.Database());
        ASSERT_NE(held, nullptr);
        // Null is the answer for a lock somebody else holds, even where that is this same process.
        EXPECT_EQ(TakeRunLock(symbolic), nullptr);
        EXPECT_EQ(TakeRunLock(hard), nullptr);
    }
    EXPECT_NE(TakeRunLock(hard), nullptr);
}
#endif

// Ctrl+C or SIGTERM during a run: the copies made stay, the pair gets no history row, and the
// status says it was stopped. A pipe gets the progress as lines of their own meanwhile.
TEST_F(RunCommandTest, AStoppedRunSaysSoWithItsCountsAndItsOwnStatus) {
    // Four files, so that a stop during the second leaves some undone and the count of 2 differs
    // from a full run.
    for (int i = 0; i < 4; ++i)
        folder_.Write(folder_.source + "/f" + std::to_string(i) + ".txt", "f");
    folder_.AddPair(folder_.source, folder_.destination);
    std::ostringstream out;
    std::ostringstream err;
    // Asks for progress as plain lines with a time of 1 ms, far below the 50 ms that the hook
    // holds up each file, so that a progress line is due even in this short run.
    TRunCommand command(folder_.Database(), out, err, [] { return kNow; }, {}, {},
                        {TProgressStyle::PlainLines, 0, std::chrono::milliseconds(1)});
    int copied = 0;
    const TWithHooks hooks([&](TCopyTestHooks& set) {
        // Called before a source file is checked. The second call asks for the stop while that
        // file is in hand; it is still finished, which gives the two copied files in the expected
        // text.
        set.beforeSourceCheck = [&](const std::string&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // for the progress line
            if (++copied == 2)
                command.Progress().Stop();
        };
    });

    EXPECT_EQ(command.Run(), ExitStopped) << out.str();

    const std::string said = out.str();
    // The newline in front shows that the progress begins a line of its own and is not joined to
    // other text.
    EXPECT_NE(said.find(folder_.Filled("\n1/1 件目: {S}  確認 ")), std::string::npos) << said;
    // One search over three lines, so it checks their order too: the pair's line, the word that
    // the run was stopped, then the totals.
    EXPECT_NE(said.find(folder_.Filled("コピー元: {S} / コピー先: {D}: 中止しました "
                                       "(コピーしたファイル 2 件、履歴には記録しません)\n"
                                       "中止しました\nコピーしたファイル 2 件、")),
              std::string::npos)
        << said;
    // Being stopped is a result, not an error, so nothing goes to the error stream.
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(folder_.HistoryRows(), 0u);
}

// --settings shows every option, --set changes them in order and shows them; nothing runs.
TEST_F(RunCommandTest, SettingsAreShownAndSetWithoutARun) {
    folder_.AddPair(folder_.source, folder_.destination);
    folder_.Write(folder_.source + "/a.txt", "a");
    const auto command = [&](std::vector<std::string> arguments, std::string& out,
                             std::string& err) {
        // The database is named in each call; without it the command would use the default
        // settings database of whoever runs the tests.
        arguments.insert(arguments.begin(), {"--database", folder_.Database()});
        std::ostringstream said;
        std::ostringstream errors;
        const int status = RunCommandLine(arguments, said, errors);
        out = said.str();
        err = errors.str();
        return status;
    };
    std::string out;
    std::string err;
    EXPECT_EQ(command({"--settings"}, out, err), ExitAllCopied) << err;
    EXPECT_EQ(Lines(out).size(), 5u) << "four options and the database" << out;
    EXPECT_EQ(out.rfind("keep-versions=off  ", 0), 0u) << out;
    const std::string named = "データベース: ";
    ASSERT_EQ(Lines(out).back().rfind(named, 0), 0u) << out;
    // Compares the files, not the spelling of the paths, which may be printed in another form than
    // the test wrote.
    EXPECT_TRUE(std::filesystem::equivalent(PathOf(Lines(out).back().substr(named.size())),
                                            PathOf(folder_.Database())))
        << "the file in use";

    // Versions are switched on first, as follow-source goes together with them: the next call
    // shows that they cannot be switched off while it is on.
    EXPECT_EQ(command({"--set", "keep-versions=30", "--set", "follow-source=on"}, out, err),
              ExitAllCopied)
        << err;
    EXPECT_NE(out.find("\nfollow-source=on  "), std::string::npos) << out;
    EXPECT_EQ(command({"--set", "keep-versions=off"}, out, err), ExitDatabaseUnusable);
    EXPECT_EQ(err.rfind("follow-source が on の間は", 0), 0u) << err;
    // ExitDatabaseUnusable is also the status for arguments that cannot be used, not just for a
    // database that fails.
    EXPECT_EQ(command({"--set", "keep-versions"}, out, err), ExitDatabaseUnusable);
    EXPECT_EQ(err, "名前=値 の形で指定してください: keep-versions\n");
    EXPECT_EQ(command({"--settings"}, out, err), ExitAllCopied);
    // Still 30 after two refusals: neither the forbidden value nor the one without "=" left a
    // partial change.
    EXPECT_EQ(out.rfind("keep-versions=30  ", 0), 0u) << "a refused change changes nothing";

    EXPECT_EQ(folder_.HistoryRows(), 0u) << "no backup ran";
    EXPECT_FALSE(std::filesystem::exists(PathOf(folder_.destination + "/src")));
    std::ostringstream said;
    std::ostringstream errors;
    const std::string missing = folder_.Path() + "/ない.db";
    EXPECT_EQ(RunCommandLine({"--database", missing, "--settings"}, said, errors),
              ExitDatabaseUnusable);
    // Showing the settings must not create the database it was asked about, just as a run must
    // not.
    EXPECT_FALSE(std::filesystem::exists(PathOf(missing)));
}

// --versions names each kept version of a source file or folder with the moment it stands for.
TEST_F(RunCommandTest, TheKeptVersionsOfASourcePathAreListed) {
    folder_.AddPair(folder_.source, folder_.destination);
    folder_.Folder("src/深い");
    folder_.Write(folder_.source + "/深い/表.txt", "old");
    // "old" and "new" are both three bytes long, so the time is what tells the runs that the file
    // changed. The times are set by hand, 100 seconds apart, because two quick writes could fall
    // on the same tick of the file system.
    SetModifiedTime(folder_.source + "/深い/表.txt", 1700000000);
    folder_.Write(folder_.source + "/そのまま.txt", "same");
    SetModifiedTime(folder_.source + "/そのまま.txt", 1700000000); // not taken again
    std::string output;
    std::ostringstream said;
    std::ostringstream errors;
    // Versions have to be kept before the second run, which replaces the old copy and would
    // otherwise leave nothing to list.
    ASSERT_EQ(RunCommandLine({"--database", folder_.Database(), "--set", "keep-versions=30"}, said,
                             errors),
              ExitAllCopied);
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << output;
    folder_.Write(folder_.source + "/深い/表.txt", "new");
    SetModifiedTime(folder_.source + "/深い/表.txt", 1700000100);
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << output;

    const auto listed = [&](const std::string& path, std::string& text) {
        std::ostringstream out;
        std::ostringstream err;
        const int status =
            RunCommandLine({"--database", folder_.Database(), "--versions", path}, out, err);
        // Both streams are joined, since a path without versions may be answered on either.
        text = out.str() + err.str();
        return status;
    };
    std::string text;
    EXPECT_EQ(listed(folder_.source + "/深い/表.txt", text), ExitAllCopied);
    // The folder's name is the clock of the run that replaced the file, 2024-05-01 09:05:42; below
    // it the path is the same as in the backup, starting with src.
    const std::string version = folder_.destination + "/.tovanel-versions/2024-05-01_090542/src/"
                                                      "深い/表.txt";
    // The path is expected in the form the system writes it, as lexically_normal also turns the
    // separators into the system's own.
    EXPECT_EQ(Lines(text),
              (std::vector<std::string>{folder_.source + "/深い/表.txt の古い版: 1 件",
                                        "2024-05-01 09:05:42 に置き換えられる前の内容: " +
                                            TextOf(PathOf(version).lexically_normal())}))
        << text;
    EXPECT_EQ(ReadFileBytes(version), "old");
    // A folder is listed because something below it has a version, and it is marked as a folder.
    EXPECT_EQ(listed(folder_.source + "/深い", text), ExitAllCopied);
    EXPECT_NE(text.find(" (フォルダー)"), std::string::npos) << text;
    // This file was the same in both runs, so no copy was replaced. Finding no version gives
    // ExitShortfall, not an error status.
    EXPECT_EQ(listed(folder_.source + "/そのまま.txt", text), ExitShortfall);
    EXPECT_EQ(text, folder_.source + "/そのまま.txt の古い版はありません\n");
}

// --restore writes what the backup held at a moment, never over a file that differs.
TEST_F(RunCommandTest, ASourceFileIsRestoredAsOfAMomentIntoAFolder) {
    folder_.AddPair(folder_.source, folder_.destination);
    folder_.Folder("src/深い");
    const std::string table = folder_.source + "/深い/表.txt";
    folder_.Write(table, "old");
    SetModifiedTime(table, 1700000000);
    std::string output;
    std::ostringstream said;
    ASSERT_EQ(
        RunCommandLine({"--database", folder_.Database(), "--set", "keep-versions=30"}, said, said),
        ExitAllCopied);
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << output;
    folder_.Write(table, "new");
    SetModifiedTime(table, 1700000100);
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << output;

    // Not created here: the restore has to make the folder itself.
    const std::string out = folder_.Path() + "/戻す";
    const auto restore = [&](std::vector<std::string> arguments, std::string& text) {
        arguments.insert(arguments.begin(), {"--database", folder_.Database()});
        std::ostringstream printed;
        std::ostringstream errors;
        const int status = RunCommandLine(arguments, printed, errors);
        text = printed.str() + errors.str();
        return status;
    };
    std::string text;
    // 09:05 is taken as 09:05:00, which is 42 seconds before the clock of both runs. The old text
    // was replaced at 09:05:42, so at the moment asked for it was still the content.
    EXPECT_EQ(restore({"--restore", table, "--as-of", "2024-05-01 09:05", "--to", out}, text),
              ExitAllCopied)
        << text;
    EXPECT_EQ(ReadFileBytes(out + "/表.txt"), "old");
    EXPECT_EQ(Lines(text)[0],
              folder_.source + " → " + folder_.destination + " (2024-05-01 09:05:00 の時点)");
    // Without --as-of the latest content is meant, "new", while the file restored before still
    // holds "old".
    EXPECT_EQ(restore({"--restore", table, "--to", out}, text), ExitShortfall) << text;
    EXPECT_EQ(ReadFileBytes(out + "/表.txt"), "old") << "the latest differs: not replaced";
    EXPECT_NE(text.find("上書きしなかったファイル: 1 件"), std::string::npos) << text;

    // The folder above the source belongs to no pair, although a pair's source lies inside it.
    EXPECT_EQ(restore({"--restore", folder_.Path(), "--to", out}, text), ExitShortfall);
    EXPECT_EQ(text, "どのバックアップ設定のコピー元にもありません: " + folder_.Path() + "\n");
    // February 30 has the right form but is no date, so checking the pattern alone would let it
    // through.
    EXPECT_EQ(restore({"--restore", table, "--as-of", "2024-02-30 10:00", "--to", out}, text),
              ExitDatabaseUnusable);
    EXPECT_EQ(Lines(text)[0], "日時は \"YYYY-MM-DD HH:MM[:SS]\" の形で指定してください / not a "
                              "moment: 2024-02-30 10:00");
    EXPECT_EQ(restore({"--restore", table}, text), ExitDatabaseUnusable) << "no --to";
    // A restore is refused while a backup holds the lock, as that run could be changing the copies
    // being read.
    const auto held = TakeRunLock(folder_.Database());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(restore({"--restore", table, "--to", out}, text), ExitBusy);
}

// The pairs numbered as listed, and their exclusions edited by number; a refusal ends the command.
TEST_F(RunCommandTest, PairsAreListedAndTheirExclusionsEditedByNumber) {
    // Added second below and therefore number 2 in the listing; the edits that succeed are all
    // made on it.
    const std::string photos = folder_.Folder("写真");
    folder_.AddPair(folder_.source, folder_.destination);
    folder_.AddPair(photos, folder_.destination);
    const auto command = [&](std::vector<std::string> arguments, std::string& out,
                             std::string& err) {
        arguments.insert(arguments.begin(), {"--database", folder_.Database()});
        std::ostringstream printed;
        std::ostringstream errors;
        const int status = RunCommandLine(arguments, printed, errors);
        out = printed.str();
        err = errors.str();
        return status;
    };
    std::string out;
    std::string err;
    // The options are carried out from left to right and each edit prints the list as it then
    // stands, so the counts go 1, 2, 1 in the expected lines.
    EXPECT_EQ(command({"--pairs", "--exclude", "2", "~$*", "--exclude", "2", "node_modules/",
                       "--no-exclude", "2", "~$*"},
                      out, err),
              ExitAllCopied)
        << err;
    const std::string second = photos + " → " + folder_.destination;
    EXPECT_EQ(Lines(out), (std::vector<std::string>{
                              "1: " + folder_.source + " → " + folder_.destination, "2: " + second,
                              second + " の除外: 1 件", "  ~$*", second + " の除外: 2 件", "  ~$*",
                              "  node_modules/", second + " の除外: 1 件", "  node_modules/"}));
    // One row for each kind of refusal: a pattern that would leave nothing to back up, a number
    // past the two pairs, and a pattern the pair does not have.
    const struct {
        std::vector<std::string> arguments;
        const char* said;
    } refused[] = {
        {{"--exclude", "2", "**"}, "このパターンはコピー元のすべてを除外してしまいます: **"},
        {{"--exclude", "3", "*.tmp"},
         "その番号のバックアップ設定はありません (--pairs で確かめてください): 3"},
        {{"--no-exclude", "1", "*.tmp"}, "その設定はこのパターンを除外していません: *.tmp"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(command(c.arguments, out, err), ExitDatabaseUnusable);
        EXPECT_EQ(err, std::string(c.said) + "\n");
    }
    // After the refusals the second pair still has just the one pattern left by the first call.
    EXPECT_EQ(command({"--exclusions", "2"}, out, err), ExitAllCopied);
    EXPECT_EQ(Lines(out), (std::vector<std::string>{second + " の除外: 1 件", "  node_modules/"}));
    // --accept belongs to a run and --exclude does not start one, so the two together are refused
    // before anything is changed.
    EXPECT_EQ(command({"--exclude", "1", "*.tmp", "--accept", "1"}, out, err),
              ExitDatabaseUnusable);
    EXPECT_EQ(Lines(err)[0], "--accept は --exclude と一緒には使えません / --accept cannot be "
                             "combined with --exclude");
    EXPECT_EQ(folder_.HistoryRows(), 0u) << "no backup ran";
}

// --dry-run names what a run would copy and leave out, and writes nothing.
TEST_F(RunCommandTest, ADryRunSaysWhatARunWouldDoAndChangesNothing) {
    folder_.Folder("src/web/node_modules/lib");
    folder_.Write(folder_.source + "/報告.docx", "new");
    folder_.Write(folder_.source + "/~$報告.docx", "lock");
    folder_.Write(folder_.source + "/web/node_modules/lib/a.js", "a");
    folder_.Write(folder_.source + "/web/index.html", "same");
    // Same content and same time on both sides, so the file counts as copied already and must not
    // appear in the listing.
    SetModifiedTime(folder_.source + "/web/index.html", 1700000000);
    folder_.Folder("dst/src/web");
    folder_.Write(folder_.destination + "/src/web/index.html", "same");
    SetModifiedTime(folder_.destination + "/src/web/index.html", 1700000000);
    folder_.AddPair(folder_.source, folder_.destination);
    // This source folder is never created. The first pair alone would end with success; this one
    // turns the status into ExitShortfall.
    folder_.AddPair(folder_.Path() + "/外れたドライブ", folder_.destination);
    {
        // In braces so that this connection is closed before the command opens the database.
        const auto db = folder_.Open();
        for (const char* pattern : {"~$*", "node_modules/"})
            ExclusionCatalogue::Add(*db, {folder_.source, folder_.destination}, pattern);
    }
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCommandLine({"--database", folder_.Database(), "--dry-run"}, out, err),
              ExitShortfall)
        << err.str();
    const auto shown = [](const std::string& path) {
        return TextOf(PathOf(path).lexically_normal());
    };
    // The whole output is compared, so an extra line would fail as well. The excluded folder
    // counts once and a.js inside it is not named, which makes two exclusions with the lock file;
    // the one file to copy is "new", 3 bytes.
    EXPECT_EQ(
        Lines(out.str()),
        (std::vector<std::string>{
            "コピー元: " + folder_.source + " / コピー先: " + folder_.destination,
            "  除外: " + shown(folder_.source + "/web/node_modules"),
            "  除外: " + shown(folder_.source + "/~$報告.docx"),
            "  コピーする: " + shown(folder_.source + "/報告.docx"),
            "  コピーするファイル 1 件 (3 バイト)、除外 2 件、コピーしない特殊なファイル 0 "
            "件、読み込めないもの 0 件",
            "コピー元: " + folder_.Path() + "/外れたドライブ / コピー先: " + folder_.destination,
            "  実行しません: コピー元のフォルダが見つかりません",
            "何も変更していません (--dry-run)"}))
        << out.str();
    EXPECT_FALSE(std::filesystem::exists(PathOf(folder_.destination + "/src/報告.docx")));
    EXPECT_EQ(folder_.HistoryRows(), 0u);
}

// --verify reads the copies back against the checksums the run took: a flipped byte is named,
// and the next run copies that file again.
TEST_F(RunCommandTest, VerificationNamesACopyThatChangedOnTheBackupDrive) {
    folder_.Write(folder_.source + "/表.txt", "table");
    // With the 5 bytes of "table" this makes 3005 bytes, which the summary shows as 2.9 KB (3005 /
    // 1024 = 2.93).
    folder_.Write(folder_.source + "/写真.jpg", std::string(3000, 'p'));
    folder_.AddPair(folder_.source, folder_.destination);
    std::string output;
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << output;
    const auto verify = [&](std::string& text) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunCommandLine({"--database", folder_.Database(), "--verify"}, out, err);
        text = out.str() + err.str();
        return status;
    };
    std::string text;
    EXPECT_EQ(verify(text), ExitAllCopied) << text;
    const std::string pairLine =
        "コピー元: " + folder_.source + " / コピー先: " + folder_.destination;
    EXPECT_EQ(Lines(text), (std::vector<std::string>{
                               pairLine, "  読み戻したファイル 2 件 (2.9 KB)、記録どおり 2 件、"
                                         "初めて記録 0 件、問題 0 件"}));
    const std::string photo = folder_.destination + "/src/写真.jpg";
    // Put back after the damage. With 2999 letters and one other the size stays 3000 too, so size
    // and time look untouched and only reading the content can show the change.
    const std::int64_t time = ModifiedTime(photo);
    folder_.Write(photo, std::string(2999, 'p') + "q"); // a bit lost on the drive
    SetModifiedTime(photo, time);
    EXPECT_EQ(verify(text), ExitShortfall) << text;
    EXPECT_EQ(Lines(text)[1],
              "  記録と内容が違います: " + TextOf(PathOf(photo).lexically_normal()) +
                  " (次の実行でコピーし直します)");
    // The source has not changed, so an ordinary run would have nothing to copy; it is the failed
    // verification that makes this run replace the copy.
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << output;
    EXPECT_EQ(ReadFileBytes(photo), std::string(3000, 'p')) << "copied again";
    EXPECT_EQ(verify(text), ExitAllCopied) << text;
    const auto held = TakeRunLock(folder_.Database());
    ASSERT_NE(held, nullptr);
    // Verification takes the run lock as well and gives way while another holds it.
    EXPECT_EQ(verify(text), ExitBusy);
}

// With verify-every set, an unattended run reads back the copies of the pairs it copied when
// due: a copy damaged on the drive is named, the run ends with 1, and the next run copies it.
TEST_F(RunCommandTest, AnUnattendedRunReadsBackTheCopiesWhenDue) {
    folder_.Write(folder_.source + "/表.txt", std::string(2000, 't'));
    SetModifiedTime(folder_.source + "/表.txt", 1700000000); // not copied again as just changed
    folder_.AddPair(folder_.source, folder_.destination);
    std::ostringstream out;
    std::ostringstream err;
    // Verification is due every 7 days; the first run below also reads its copies back, which
    // starts the count.
    ASSERT_EQ(
        RunCommandLine({"--database", folder_.Database(), "--set", "verify-every=7"}, out, err),
        ExitAllCopied)
        << err.str();
    std::string output;
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << output;
    const std::string copy = folder_.destination + "/src/表.txt";
    // Again the same size, 2000, and on the next line the same time, so the run after this does
    // not see the damage by itself.
    folder_.Write(copy, std::string(1999, 't') + "x");
    SetModifiedTime(copy, 1700000000);
    ASSERT_EQ(folder_.Run(output), ExitAllCopied) << "read back just now: not due\n" << output;
    {
        std::string why;
        // The checksum index is kept with the destination, not in the settings database. The
        // braces close it before the next run opens it.
        const auto index = TChecksumIndex::Open(folder_.destination, why);
        ASSERT_NE(index, nullptr) << why;
        index->StartRound(); // as a verification stopped part way leaves it: due
    }
    // This run finds the damage only after its copying is over, so it can name the file but leaves
    // the repair to the run after it.
    EXPECT_EQ(folder_.Run(output), ExitShortfall) << output;
    EXPECT_NE(output.find("読み戻して確かめたコピーに問題が 1 件あります"), std::string::npos)
        << output;
    EXPECT_NE(output.find("記録と内容が違います: " + TextOf(PathOf(copy).lexically_normal()) +
                          " (次の実行でコピーし直します)"),
              std::string::npos)
        << output;
    // Success shows two things: the copy was replaced, and no problem is left to report.
    EXPECT_EQ(folder_.Run(output), ExitAllCopied) << output;
    EXPECT_EQ(ReadFileBytes(copy), std::string(2000, 't'));
}

TEST(ConsoleLines, AnUpdatingLineIsRewrittenInPlaceAndClearedForTheRunsOwnLines) {
    std::ostringstream out;
    // At a width of 12 the text may take 11 columns: "1/1 " takes 4, the two Japanese characters
    // 4, the colon 1, and the ellipsis counts as 2.
    TConsoleLines lines(out, {TProgressStyle::UpdatingLine, 12});
    lines.Progress("1/1 件目: 写真フォルダ");
    // Two columns of text and nine spaces cover the 11 columns of the longer line before it.
    lines.Progress("ab");
    // Only the two columns of "ab" have to be blanked first. The text then keeps its own line
    // breaks, with each \r\n turned into \n.
    lines.Line("理由\r\nの行\nnext");
    // Eleven columns: one short of the width, so that the line never wraps.
    EXPECT_EQ(out.str(), "\r1/1 件目:…" + std::string("\rab") + std::string(9, ' ') + "\r  \r" +
                             "理由\nの行\nnext\n");
}

TEST(ConsoleLines, WidthsCountJapaneseAsTwoColumns) {
    const struct {
        const char* text;
        std::size_t columns;
        const char* cut;
    } cases[] = {
        {"abc", 3, "abc"},         {"abcd", 3, "a…"},   {"写真.jpg", 8, "写真.jpg"},
        {"写真.jpg", 7, "写真.…"}, {"ｶﾀｶﾅ", 4, "ｶﾀｶﾅ"}, {"é写", 3, "é写"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutToWidth(c.text, c.columns), c.cut) << c.text << " in " << c.columns;
    // Line breaks at the end are dropped; a carriage return or a tab inside the text becomes a
    // space.
    EXPECT_EQ(OneLine("disk I/O error\r\n"), "disk I/O error");
    EXPECT_EQ(OneLine("a\rb\tc"), "a b c");
}

TEST(RunCommandLine, HelpInBothLanguagesAndWrongArgumentsRunNothing) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* begins;
    } cases[] = {
        {{"--help"},
         ExitAllCopied,
         "使い方: tovanel-run [--database ファイル] [--accept 番号]...\n"},
        {{"--accept", "0"},
         ExitDatabaseUnusable,
         "設定の番号ではありません / not a pair number: 0\n"},
        {{"--accept", "1x"},
         ExitDatabaseUnusable,
         "設定の番号ではありません / not a pair number: 1x\n"},
        {{"--accept"}, ExitDatabaseUnusable, "引数を理解できません / unknown argument: --accept\n"},
        {{"--verbose"},
         ExitDatabaseUnusable,
         "引数を理解できません / unknown argument: --verbose\n"},
        {{"--database"},
         ExitDatabaseUnusable,
         "引数を理解できません / unknown argument: --database\n"},
    };
    for (const auto& test : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunCommandLine(test.arguments, out, err), test.status);
        // Help asked for is the output; help after a mistake is an error.
        const std::string& said = test.status == ExitAllCopied ? out.str() : err.str();
        EXPECT_EQ(said.rfind(test.begins, 0), 0u) << said;
        // The English usage has to follow the Japanese one in the same text, after a mistake as
        // well as for --help.
        EXPECT_NE(said.find("\nUsage: tovanel-run [--database FILE] [--accept NUMBER]...\n"),
                  std::string::npos);
        const std::string last = "default settings database: " + SettingsDatabasePath() + "\n";
        // Compares the end of the text. The min keeps the start at 0 for a text shorter than the
        // expected line, where the subtraction would wrap round and substr would throw.
        EXPECT_EQ(said.substr(said.size() - std::min(said.size(), last.size())), last) << said;
    }
}

} // namespace
