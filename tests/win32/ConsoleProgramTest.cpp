// tovanel-run.exe as a whole, started as Task Scheduler or a script starts it: its output read
// through a pipe (UTF-8), its exit status, its copies and history rows.
#include "platform/win32/Win32Indicator.h"
#include "store/SettingsDatabase.h"
#include "system/RunLock.h"
#include "system/System.h"
#include "system/win32/WideText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <windows.h>

namespace {

// Limits only the wait for the process to end once its output is over; a run that outlasts it
// keeps the status TFinished starts with.
constexpr DWORD kWaitMs = 60000;

// The status starts at a value that no case expects, so a pipe, start or wait that fails shows as
// a wrong status and cannot pass for 0.
struct TFinished {
    DWORD status = 0xFFFFFFFF;
    std::string output;
};

// Runs the program with its standard output on a pipe, and reads all of it.
TFinished RunConsole(const std::string& executable) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return {};
    THandle reader(readEnd);
    // Both ends were made inheritable; the child is to get the write end alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const std::wstring path = Widen(executable);
    // CreateProcessW may write into its command line, hence a string of its own; the quotes keep a
    // path with spaces one argument.
    std::wstring commandLine = L"\"" + path + L"\"";
    PROCESS_INFORMATION info{};
    const bool started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // The read loop ends when the last write handle is gone. With this copy left open, ReadFile
    // would block after the child had ended.
    CloseHandle(writeEnd);
    if (!started)
        return {};
    const THandle process(info.hProcess);
    CloseHandle(info.hThread);
    TFinished finished;
    char buffer[4096];
    DWORD count = 0;
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
    // would never end.
    while (ReadFile(reader.Get(), buffer, sizeof buffer, &count, nullptr) && count > 0)
        finished.output.append(buffer, count);
    if (WaitForSingleObject(process.Get(), kWaitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.Get(), &finished.status);
    return finished;
}

// The program's copy and the settings directory share app_, so the test's own calls and the
// program work on the same kwbackup.db.
class ConsoleProgramTest : public ::testing::Test {
public: // the cases' steps reach the folders through the fixture
    void SetUp() override {
        const std::wstring bin = Widen(ApplicationDirectory()) + L"\\..\\bin\\tovanel-run.exe";
        ASSERT_TRUE(CopyFileW(bin.c_str(), Widen(Executable()).c_str(), TRUE));
        // Set before the first OpenSettingsDatabase, which would otherwise open a database
        // elsewhere.
        SetSettingsDirectoryForTesting(app_.Path());
        SettingsCatalogue::CreateMissingTables(*OpenSettingsDatabase());
        for (const char* folder : {"src", "dst"})
            ASSERT_TRUE(CreateDirectoryW(Widen(Data(folder)).c_str(), nullptr));
        std::ofstream(Widen(Data("src\\表.txt")).c_str()) << "表";
    }
    void TearDown() override { SetSettingsDirectoryForTesting({}); }

    std::string Executable() const { return app_.Path() + "\\tovanel-run.exe"; }
    std::string Data(const std::string& name) const { return data_.Path() + "\\" + name; }
    void AddPair(const std::string& source, const std::string& destination) {
        SettingsCatalogue::InsertPair(*OpenSettingsDatabase(), {source, destination});
    }
    std::size_t HistoryRows() {
        return SettingsCatalogue::ListHistory(*OpenSettingsDatabase()).size();
    }

    TemporaryDirectory app_;
    TemporaryDirectory data_;
};

TEST_F(ConsoleProgramTest, ExitStatusAndOutputTellWhatTheRunDid) {
    const struct {
        const char* name;
        // Returns the lock to hold during the run, or null where the case needs none.
        std::function<std::unique_ptr<TRunLock>(ConsoleProgramTest&)> prepare;
        DWORD status;
        std::size_t historyRows;
        // Looked for anywhere in the output, so a fragment will do: the second case leaves out the
        // number of copied files.
        std::string firstLine;
    } cases[] = {
        {"all copied",
         [](ConsoleProgramTest& t) {
             t.AddPair(t.Data("src"), t.Data("dst"));
             return std::unique_ptr<TRunLock>();
         },
         0, 1, "コピーしたファイル 1 件、コピーできなかった項目 0 件"},
        {"a file that cannot be copied",
         [](ConsoleProgramTest& t) {
             std::ofstream(Widen(t.Data("src\\新.txt")).c_str()) << "新";
             // A folder where the copy of the new file would go.
             CreateDirectoryW(Widen(t.Data("dst\\src\\新.txt")).c_str(), nullptr);
             return std::unique_ptr<TRunLock>();
         },
         // The first file, copied within its two-second step, is taken again.
         1, 2, "件、コピーできなかった項目 1 件"},
        {"a missing folder",
         [](ConsoleProgramTest& t) {
             // The pair of the first case is still there, so this run meets both; the history
             // grows by one row, from 2 to 3.
             t.AddPair(t.Data("src"), t.Data("外付け"));
             return std::unique_ptr<TRunLock>();
         },
         1, 3, "コピー先のフォルダが見つからないため実行しませんでした"},
        {"a busy database",
         [](ConsoleProgramTest& t) { return TakeRunLock(t.app_.Path() + "\\kwbackup.db"); }, 3, 3,
         "Tovanel か別の tovanel-run "
         "がこのデータベースのバックアップを実行中のため、実行しませんでした: " +
             app_.Path() + "\\kwbackup.db\n"},
        {"a damaged database",
         [](ConsoleProgramTest& t) {
             // Overwrites the database and its rows, so this case has to come last.
             std::ofstream(Widen(t.app_.Path() + "\\kwbackup.db").c_str(), std::ios::trunc)
                 << std::string(4096, 'x');
             return std::unique_ptr<TRunLock>();
         },
         2, 0, "データベースを使用できません: "},
    };
    // One database, the cases in turn: each adds to what the one before left.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Lives to the end of the loop's turn: the busy case's lock covers the run and is gone
        // before the next case writes over the file.
        const std::unique_ptr<TRunLock> held = test.prepare(*this);
        const TFinished finished = RunConsole(Executable());
        EXPECT_EQ(finished.status, test.status) << finished.output;
        EXPECT_NE(finished.output.find(test.firstLine), std::string::npos) << finished.output;
        // A damaged database has no rows to count; the 0 in that case is not compared.
        if (test.status != 2) {
            EXPECT_EQ(HistoryRows(), test.historyRows);
        }
    }
    // The first case's copy has to survive all the later runs, the failed ones included.
    EXPECT_EQ(ReadFileBytes(Data("dst\\src\\表.txt")), "表");
}

} // namespace
