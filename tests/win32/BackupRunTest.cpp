// Backup runs on Windows: the shared run over the Win32 copy, with the real indicator.
#include "engine/BackupRun.h"
#include "engine/CopyFolder.h"
#include "engine/FileSystem.h"
#include "platform/win32/Win32Indicator.h"
#include "store/SettingsDatabase.h"
#include "system/System.h"
#include "system/win32/WideText.h"

#include "CopyHooksScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <windows.h>

namespace {

constexpr ULONGLONG kSecond = 10'000'000; // FILETIME units
// 2020-01-01 00:00:00 UTC, on an even second.
constexpr ULONGLONG k2020 = 132223104000000000ULL;

std::wstring Long(const std::string& utf8) {
    std::wstring path = Widen(utf8);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return L"\\\\?\\" + path;
}

bool EveryLineEndsInCrLf(const std::string& text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r')
            return false;
    return !text.empty() && text.back() == '\n';
}

// The pair paths put "/" before their last component: the shared copy policy takes the name
// of the copy after the last "/" only.
class Win32CopyTest : public ::testing::Test {
protected:
    std::string Src(const std::string& relative) const {
        return root_.Path() + "\\src\\" + relative;
    }
    std::string Dst(const std::string& relative) const {
        return root_.Path() + "\\dst\\" + relative;
    }
    std::string Copied(const std::string& relative) const { return Dst("src\\" + relative); }

    static void MakeFolder(const std::string& path) {
        ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr)) << path;
    }
    static void WriteFile(const std::string& path, const std::string& content, ULONGLONG time) {
        {
            std::ofstream file(Long(path).c_str(), std::ios::binary);
            ASSERT_TRUE(file) << path;
            file << content;
        }
        SetTime(path, time);
    }
    static void SetTime(const std::string& path, ULONGLONG time) {
        const THandle file(CreateFileW(Long(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
        const FILETIME when{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
        ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &when)) << path;
    }
    static bool Exists(const std::string& path) {
        return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Names in the folder, "." and ".." left out.
    static std::vector<std::wstring> Names(const std::string& folder) {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        std::wstring pattern = Long(folder);
        if (pattern.back() != L'\\')
            pattern += L'\\';
        HANDLE find = FindFirstFileW((pattern + L"*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do {
            if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
                names.push_back(found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return names;
    }

    // Stages a.txt in a run of its own: its temporary goes into the named staging folder.
    void ExpectStagedIn(const std::wstring& folder) {
        TFileSystem fs;
        const TFileSystem::TFolder destination = fs.OpenDestination(Dst(""));
        const TFileSystem::TListing source = fs.OpenListing(Src(""));
        TFileSystem::TStaged staged;
        ASSERT_EQ(fs.Stage(source, "a.txt", TKind::File, destination, false, staged),
                  TStageResult::Staged);
        EXPECT_NE(staged.temporary.find(L"\\" + folder + L"\\.tovanel-"), std::wstring::npos)
            << Narrow(staged.temporary);
        fs.Discard(staged);
    }

    void SetUp() override {
        MakeFolder(Src(""));
        MakeFolder(Dst(""));
    }

    TemporaryDirectory root_;
};

TEST_F(Win32CopyTest, CopiesJapaneseNamesOnlyWhenMissingOrOlderInTwoSecondSteps) {
    MakeFolder(Src("写真"));
    MakeFolder(Src("写真\\表計算"));
    WriteFile(Src("写真\\表計算\\売上～.txt"), "new", k2020 + 4 * kSecond);
    WriteFile(Src("same-step.txt"), "source", k2020 + kSecond);
    WriteFile(Src("older-step.txt"), "source", k2020 + 2 * kSecond);
    MakeFolder(Src("空のフォルダ"));
    MakeFolder(Copied(""));
    WriteFile(Copied("same-step.txt"), "kept", k2020);      // same two-second step
    WriteFile(Copied("older-step.txt"), "replaced", k2020); // one step earlier

    TCopyStats stats;
    CopyFolder(root_.Path() + "/src/", root_.Path() + "/dst", stats);
    // "src/" ends in a separator: its entries go straight into the destination.
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(ReadFileBytes(Dst("写真\\表計算\\売上～.txt")), "new");

    TCopyStats named;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", named);
    EXPECT_EQ(named.failures, 0u);
    EXPECT_EQ(named.filesCopied, 2u);
    EXPECT_EQ(ReadFileBytes(Copied("写真\\表計算\\売上～.txt")), "new");
    EXPECT_EQ(ReadFileBytes(Copied("same-step.txt")), "kept");
    EXPECT_EQ(ReadFileBytes(Copied("older-step.txt")), "source");
    EXPECT_TRUE(Exists(Copied("空のフォルダ")));
    EXPECT_TRUE(SourceIsNewer(Src("older-step.txt"), Copied("missing.txt")));
    EXPECT_FALSE(SourceIsNewer(Src("same-step.txt"), Copied("same-step.txt")));
    EXPECT_FALSE(SourceIsNewer(Src("写真"), Copied("missing")));
}

TEST_F(Win32CopyTest, ReadOnlyCopyIsReplacedAndTheAttributeCarried) {
    WriteFile(Src("locked.txt"), "new", k2020 + 10 * kSecond);
    SetFileAttributesW(Long(Src("locked.txt")).c_str(), FILE_ATTRIBUTE_READONLY);
    MakeFolder(Copied(""));
    WriteFile(Copied("locked.txt"), "old", k2020);
    SetFileAttributesW(Long(Copied("locked.txt")).c_str(), FILE_ATTRIBUTE_READONLY);

    TCopyStats stats;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", stats);
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(ReadFileBytes(Copied("locked.txt")), "new");
    EXPECT_TRUE(GetFileAttributesW(Long(Copied("locked.txt")).c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Names(Copied("")), std::vector<std::wstring>{L"locked.txt"}); // no temporary left
    for (const std::string& file : {Src("locked.txt"), Copied("locked.txt")})
        SetFileAttributesW(Long(file).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Read-only and hidden set or cleared in the source, its time unchanged: the copy follows.
TEST_F(Win32CopyTest, AttributeOnlyChangeReachesTheCopy) {
    const std::pair<const char*, DWORD> changes[] = {
        {"locked.txt", FILE_ATTRIBUTE_READONLY},
        {"hidden.txt", FILE_ATTRIBUTE_HIDDEN},
        {"both.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& [name, attributes] : changes)
        WriteFile(Src(name), name, k2020);
    TCopyStats first;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", first);
    ASSERT_EQ(first.filesCopied, std::size(changes));
    const auto attributesOf = [](const std::string& path) {
        return GetFileAttributesW(Long(path).c_str()) &
               (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    };

    for (const bool set : {true, false}) {
        for (const auto& [name, attributes] : changes)
            SetFileAttributesW(Long(Src(name)).c_str(), set ? attributes : FILE_ATTRIBUTE_NORMAL);
        TCopyStats again;
        CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", again);
        EXPECT_EQ(again.filesCopied, 0u);
        EXPECT_EQ(again.failures, 0u);
        for (const auto& [name, attributes] : changes) {
            SCOPED_TRACE(name);
            EXPECT_EQ(attributesOf(Copied(name)), set ? attributes : 0u);
            EXPECT_EQ(ReadFileBytes(Copied(name)), name);
        }
    }
}

// Temporaries are staged in a folder of the pair's destination, which goes when the run ends;
// what a killed run left there is removed by the next run, unless another run is staging.
TEST_F(Win32CopyTest, TemporariesAreStagedApartAndAKilledRunsLeftoversRemoved) {
    const std::string leftover = ".tovanel-0123456789abcdef0123456789abcdef.tmp";
    const std::string readOnlyLeftover = ".tovanel-fedcba9876543210fedcba9876543210.tmp";
    const std::string staging = Dst(".tovanel-staging");
    WriteFile(Src("a.txt"), "a", k2020);
    // As a killed run leaves it: marked as the copy's own.
    const auto leaveLeftovers = [&] {
        MakeFolder(staging);
        WriteFile(staging + "\\.tovanel-own",
                  "Tovanel staging folder: made and removed by Tovanel\n", k2020);
        WriteFile(staging + "\\" + leftover, "cut", k2020);
        WriteFile(staging + "\\" + readOnlyLeftover, "cut", k2020);
        SetFileAttributesW(Long(staging + "\\" + readOnlyLeftover).c_str(),
                           FILE_ATTRIBUTE_READONLY);
        WriteFile(staging + "\\notes.txt", "the user's", k2020); // not a name of ours
    };

    ExpectStagedIn(L".tovanel-staging");
    EXPECT_FALSE(Exists(staging)) << "gone with the run that made it";

    // Another run holds the folder: nothing of it is touched, the copy is made all the same.
    leaveLeftovers();
    {
        const THandle otherRun(
            CreateFileW(Long(staging + "\\.tovanel-lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr));
        OVERLAPPED at{};
        ASSERT_TRUE(LockFileEx(otherRun.Get(), 0, 0, 1, 0, &at));
        TCopyStats stats;
        CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", stats);
        EXPECT_EQ(stats.filesCopied, 1u);
        EXPECT_EQ(stats.failures, 0u);
        EXPECT_TRUE(Exists(staging + "\\" + leftover));
    }

    // Unused: the leftovers go, the user's file stays, and so does the folder holding it.
    WriteFile(Src("a.txt"), "newer", k2020 + 10 * kSecond);
    TCopyStats stats;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", stats);
    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(Copied("a.txt")), "newer");
    EXPECT_EQ(Names(Copied("")), std::vector<std::wstring>{L"a.txt"}); // nothing beside it
    std::vector<std::wstring> kept = Names(staging);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::wstring>{L".tovanel-own", L"notes.txt"}));

    // With nothing of the user's in it, the folder goes at the end of the run.
    DeleteFileW(Long(staging + "\\notes.txt").c_str());
    WriteFile(Src("a.txt"), "newest", k2020 + 20 * kSecond);
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", stats);
    EXPECT_EQ(ReadFileBytes(Copied("a.txt")), "newest");
    EXPECT_FALSE(Exists(staging));
}

// Folders with the staging folder's names that the copy did not make are the user's: nothing in
// them is removed, and the copy stages in the next name that is free.
TEST_F(Win32CopyTest, UsersFoldersWithTheStagingNamesAreKept) {
    const std::string temporaryLike = ".tovanel-0123456789abcdef0123456789abcdef.tmp";
    MakeFolder(Dst(".tovanel-staging"));
    WriteFile(Dst(".tovanel-staging\\" + temporaryLike), "the user's", k2020);
    MakeFolder(Dst(".tovanel-staging-2"));
    MakeFolder(Src(".tovanel-staging"));
    WriteFile(Src(".tovanel-staging\\" + temporaryLike), "the user's source", k2020);
    WriteFile(Src("a.txt"), "a", k2020);

    ExpectStagedIn(L".tovanel-staging-3");
    TCopyStats stats;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", stats);

    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(stats.filesCopied, 2u);
    EXPECT_EQ(ReadFileBytes(Dst(".tovanel-staging\\" + temporaryLike)), "the user's");
    EXPECT_EQ(ReadFileBytes(Copied(".tovanel-staging\\" + temporaryLike)), "the user's source");
    EXPECT_TRUE(Names(Dst(".tovanel-staging-2")).empty());
    std::vector<std::wstring> names = Names(Dst(""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L".tovanel-checksums.db", L".tovanel-staging",
                                                L".tovanel-staging-2", L"src"}));
}

// A virus scanner or the search indexer holds a file just written for a moment (Wine never
// does): the move is tried again; a copy held for good is counted and named, the run goes on.
TEST_F(Win32CopyTest, MovesHeldForAMomentAreTriedAgainAndACopyHeldForGoodIsNamed) {
    for (const char* name : {"new.txt", "replaced.txt", "denied.txt", "held.txt"})
        WriteFile(Src(name), std::string("new ") + name, k2020 + 10 * kSecond);
    MakeFolder(Copied(""));
    for (const char* name : {"replaced.txt", "held.txt"})
        WriteFile(Copied(name), "old", k2020);
    std::map<std::string, int> tries;
    const TWithHooks with([&](TCopyTestHooks& hooks) {
        hooks.moveError = [&](const std::string& name) -> unsigned long {
            const int attempt = ++tries[name];
            if (name == "held.txt")
                return ERROR_SHARING_VIOLATION;
            if (attempt > 3)
                return ERROR_SUCCESS;
            return name == "denied.txt" ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION;
        };
    });

    std::vector<TCopyFailure> named;
    TCopyStats stats;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", stats,
               [&](const TCopyFailure& failure) { named.push_back(failure); });

    EXPECT_EQ(stats.filesCopied, 3u);
    for (const char* name : {"new.txt", "replaced.txt", "denied.txt"})
        EXPECT_EQ(ReadFileBytes(Copied(name)), std::string("new ") + name);
    EXPECT_EQ(ReadFileBytes(Copied("held.txt")), "old");
    EXPECT_GT(tries["held.txt"], 3);
    EXPECT_LT(tries["held.txt"], 20) << "the tries are not bounded";
    EXPECT_EQ(stats.failures, 1u);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].path, Copied("held.txt"));
    EXPECT_EQ(named[0].reason,
              ReasonText({TSide::Destination, TCause::System, ERROR_SHARING_VIOLATION}));
    std::vector<std::wstring> left = Names(Dst(""));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::wstring>{L".tovanel-checksums.db", L"src"}))
        << "a temporary was left beside the checksum index";
}

// Another program creates a file under the copy's name while it is staged: its file stays and
// the copy is counted and named as not copied.
TEST_F(Win32CopyTest, NameTakenMeanwhileKeepsTheOtherFileAndCountsTheCopyAsNotCopied) {
    WriteFile(Src("report.txt"), "ours", k2020);
    const TWithHooks with([&](TCopyTestHooks& hooks) {
        hooks.beforeCommit = [&](const std::string&) {
            WriteFile(Copied("report.txt"), "theirs", k2020);
        };
    });

    std::vector<TCopyFailure> named;
    TCopyStats stats;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", stats,
               [&](const TCopyFailure& failure) { named.push_back(failure); });

    EXPECT_EQ(ReadFileBytes(Copied("report.txt")), "theirs");
    EXPECT_EQ(stats.filesCopied, 0u);
    EXPECT_EQ(stats.failures, 1u);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].path, Copied("report.txt"));
    EXPECT_EQ(named[0].reason, "コピー中に別のプログラムが同じ名前のファイルを作りました");
}

TEST_F(Win32CopyTest, KindClashesAreCountedAndTheWalkGoesOn) {
    WriteFile(Src("clash-file"), "x", k2020);
    MakeFolder(Src("clash-folder"));
    WriteFile(Src("clash-folder\\inner.txt"), "inner", k2020);
    WriteFile(Src("plain.txt"), "plain", k2020);
    MakeFolder(Copied(""));
    MakeFolder(Copied("clash-file"));
    WriteFile(Copied("clash-folder"), "a file in the way", k2020);

    TCopyStats stats;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", stats);
    EXPECT_EQ(stats.failures, 2u);
    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(Copied("plain.txt")), "plain");
    EXPECT_EQ(ReadFileBytes(Copied("clash-folder")), "a file in the way");
}

// Reading threads beside the walk from its first entry: every entry decided as the walk alone
// decides it, in more folders than the threads may read ahead, with the copy's own destination
// inside the source left out.
TEST_F(Win32CopyTest, WalkBesideReadingThreadsDecidesEveryEntryByTheRules) {
    const TReadAheadStart before = SetReadAheadStartForTesting(TReadAheadStart::FromTheStart);
    constexpr int kFolders = 80;
    MakeFolder(Src("backup"));
    MakeFolder(Copied(""));
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = "写真" + std::to_string(i);
        MakeFolder(Src(folder));
        WriteFile(Src(folder + "\\older.txt"), "new", k2020 + 4 * kSecond);
        WriteFile(Src(folder + "\\same-step.txt"), "source", k2020 + kSecond);
        WriteFile(Src(folder + "\\missing.txt"), "new", k2020);
        if (i % 4 == 3)
            continue; // a new folder: nothing there to compare
        MakeFolder(Copied(folder));
        WriteFile(Copied(folder + "\\older.txt"), "old", k2020);
        WriteFile(Copied(folder + "\\same-step.txt"), "kept", k2020);
    }
    WriteFile(Src("写真0\\clash"), "x", k2020);
    MakeFolder(Copied("写真0\\clash"));

    TCopyStats first;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", first);
    TCopyStats again;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", again);
    TCopyStats inside; // the destination inside the source, which is not copied into itself
    CopyFolder(root_.Path() + "/src", Src("backup"), inside);
    SetReadAheadStartForTesting(before);

    EXPECT_EQ(inside.failures, 0u);
    EXPECT_FALSE(Exists(Src("backup\\src\\backup\\src")));
    EXPECT_EQ(ReadFileBytes(Src("backup\\src\\写真7\\older.txt")), "new");
    const int fresh = kFolders / 4;
    EXPECT_EQ(first.filesCopied, std::uint64_t(2 * kFolders + fresh));
    EXPECT_EQ(first.failures, 1u); // the folder in the way of "clash"
    EXPECT_EQ(again.filesCopied, 0u);
    EXPECT_EQ(again.failures, 1u);
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = "写真" + std::to_string(i);
        SCOPED_TRACE(folder);
        EXPECT_EQ(ReadFileBytes(Copied(folder + "\\older.txt")), "new");
        EXPECT_EQ(ReadFileBytes(Copied(folder + "\\same-step.txt")),
                  i % 4 == 3 ? "source" : "kept");
        EXPECT_EQ(ReadFileBytes(Copied(folder + "\\missing.txt")), "new");
    }
}

// Threads read a folder and its subfolder and found no copy of either; another program makes
// both before the walk enters them. The walk is handed no target folder, makes none, and asks
// the target side itself rather than take what the threads read there.
TEST_F(Win32CopyTest, TargetFoldersMadeAfterTheThreadsLookedAreAskedAnew) {
    const std::vector<std::string> levels = {"写真", "写真\\内"};
    for (const std::string& level : levels) {
        MakeFolder(Src(level));
        WriteFile(Src(level + "\\file"), "new", k2020);
    }
    TFileSystem fs;
    const TFileSystem::TListing top = fs.OpenListing(Src(""));
    TFileSystem::TFolder target = fs.OpenDestination(Dst(""));
    TFileSystem::TReadAhead readAhead({{&top, &target, ""}}, {}, 2);
    readAhead.WaitUntilReadForTesting();
    for (const std::string& level : levels) {
        MakeFolder(Dst(level));
        WriteFile(Dst(level + "\\file"), "newer", k2020 + 10 * kSecond);
    }

    TFileSystem::TListing adopted[2];
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const char* name = i == 0 ? "写真" : "内";
        SCOPED_TRACE(name);
        TFileSystem::TFolder handed;
        ASSERT_TRUE(readAhead.Adopt(i == 0 ? top : adopted[0], name, adopted[i], handed));
        EXPECT_FALSE(handed.Valid());
        bool created = true;
        target = fs.OpenOrCreateFolder(target, name, created);
        EXPECT_FALSE(created);
        TFileSystem::DestinationAppeared(adopted[i]);
        TKnownEntry states;
        EXPECT_FALSE(TFileSystem::Known(adopted[i], "file", states));
        EXPECT_EQ(fs.State(target, "file").kind, TKind::File);
    }
}

TEST_F(Win32CopyTest, DestinationInsideItsSourceIsCopiedOnceWithoutNesting) {
    WriteFile(Src("a.txt"), "a", k2020);
    MakeFolder(Src("backup"));
    TCopyStats stats;
    CopyFolder(root_.Path() + "/src", Src("backup"), stats);
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(ReadFileBytes(Src("backup\\src\\a.txt")), "a");
    EXPECT_FALSE(Exists(Src("backup\\src\\backup\\src")));
}

TEST_F(Win32CopyTest, TreeLongerThanMaxPathIsCopied) {
    std::string relative;
    for (int level = 0; level < 12; ++level) {
        relative += (level ? "\\" : "") + std::string("長いフォルダ名") + std::string(20, 'x');
        MakeFolder(Src(relative));
    }
    WriteFile(Src(relative + "\\deep.txt"), "deep", k2020);
    ASSERT_GT(Long(Src(relative)).size(), MAX_PATH);
    TCopyStats stats;
    CopyFolder(root_.Path() + "/src", root_.Path() + "/dst", stats);
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(ReadFileBytes(Copied(relative + "\\deep.txt")), "deep");
}

// A folder named with a separator at its end, as a drive root always is, in both path forms.
TEST_F(Win32CopyTest, NamesInListsAFolderWhoseNameEndsInASeparator) {
    MakeFolder(Src("写真"));
    WriteFile(Src("表.txt"), "x", k2020);
    const std::string drive = root_.Path().substr(0, 3); // "C:\"
    ASSERT_EQ(drive.substr(1), ":\\");
    const auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sorted(NamesIn(Src(""))), (std::vector<std::string>{"写真", "表.txt"}));
    EXPECT_EQ(sorted(NamesIn(Narrow(Long(Src(""))))), (std::vector<std::string>{"写真", "表.txt"}));
    const std::vector<std::string> root = sorted(NamesIn(drive));
    EXPECT_FALSE(root.empty());
    EXPECT_EQ(sorted(NamesIn(Narrow(Long(drive)))), root);
}

TEST_F(Win32CopyTest, FolderCheckTakesJapaneseNamesAndTellsFoldersFromFiles) {
    MakeFolder(Src("写真"));
    WriteFile(Src("表.txt"), "x", k2020);
    EXPECT_TRUE(IsExistingDirectory(Src("写真")));
    EXPECT_TRUE(IsExistingDirectory(root_.Path()));
    EXPECT_FALSE(IsExistingDirectory(Src("表.txt")));
    EXPECT_FALSE(IsExistingDirectory(Src("無い")));
}

class TCountingIndicator : public IIndicator {
public:
    explicit TCountingIndicator(IIndicator& real) : real_(real) {}
    void Start() override {
        real_.Start();
        ++starts;
    }
    void Close() override {
        real_.Close();
        ++closes;
    }
    int starts = 0;
    int closes = 0;

private:
    IIndicator& real_;
};

TEST_F(Win32CopyTest, RunCopiesAJapaneseTreeWithNubrickAndWritesTheHistoryInCodePage932) {
    const TemporarySettings settings;
    MakeFolder(Src("写真"));
    WriteFile(Src("写真\\表.txt"), "表", k2020);
    {
        const auto db = OpenSettingsDatabase();
        SettingsCatalogue::CreateMissingTables(*db);
        // Written as Windows writes paths: backslashes, and a Japanese last component.
        SettingsCatalogue::InsertPair(*db, {root_.Path() + "\\src\\写真", root_.Path() + "\\dst"});
    }
    TWin32Indicator nubrick(Widen(ApplicationDirectory()) + L"\\..\\bin\\Nubrick.exe");
    TCountingIndicator indicator(nubrick);
    int balloons = 0;
    HWND seen = nullptr;
    TBackupCollaborators with{indicator,
                              [&] {
                                  ++balloons;
                                  seen = nubrick.HelperWnd();
                              },
                              [] { return TLocalDateTime{2026, 12, 16, 9, 5, 0, 4}; },
                              SystemRegionalSettings()};
    const TBackupResult result = RunBackup(with);

    EXPECT_EQ(result.pairsCopied, 1u);
    EXPECT_EQ(result.failures, 0u);
    EXPECT_EQ(ReadFileBytes(Dst("写真\\表.txt")), "表");
    EXPECT_EQ(balloons, 1);
    EXPECT_NE(seen, nullptr); // Nubrick's window was up while the run went on
    EXPECT_EQ(indicator.closes, 1);
    EXPECT_FALSE(IsWindow(seen));
    const auto db = OpenSettingsDatabase();
    const auto raw = db->QueryTable("select target_folder, bkup_date from m_log");
    raw->Rewind();
    ASSERT_FALSE(raw->AtEnd());
    const std::string storedSource = raw->ColumnText(0);
    EXPECT_EQ(storedSource.substr(storedSource.size() - 5), "\\\x8e\xca\x90\x5e"); // \写真
    EXPECT_EQ(raw->ColumnText(1), "2026/12/16 09:05");
    const std::vector<THistoryRow> history = SettingsCatalogue::ListHistory(*db);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].targetFolder, root_.Path() + "\\src\\写真");
}

class TNoIndicator : public IIndicator {
public:
    void Start() override {}
    void Close() override {}
};

TBackupResult RunWithoutIndicator() {
    TNoIndicator indicator;
    TBackupCollaborators with{indicator, nullptr,
                              [] { return TLocalDateTime{2026, 12, 16, 9, 5, 0, 4}; },
                              SystemRegionalSettings()};
    return RunBackup(with);
}

void StorePairs(const std::vector<TBackupPair>& pairs) {
    const auto db = OpenSettingsDatabase();
    SettingsCatalogue::CreateMissingTables(*db);
    for (const TBackupPair& pair : pairs)
        SettingsCatalogue::InsertPair(*db, pair);
}

// A file another program holds open without sharing cannot be read: it is named with the
// system's reason, in the result and in the log; pairs with a missing folder are named too.
TEST_F(Win32CopyTest, RunNamesAFileHeldOpenAndPairsWithAMissingFolderInTheResultAndTheLog) {
    const TemporarySettings settings;
    WriteFile(Src("held.txt"), "held", k2020);
    WriteFile(Src("free.txt"), "free", k2020);
    const THandle held(CreateFileW(Long(Src("held.txt")).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.Get(), INVALID_HANDLE_VALUE);
    const std::string source = root_.Path() + "\\src";
    const std::string destination = root_.Path() + "\\dst";
    StorePairs({{source, destination},
                {root_.Path() + "\\無い", destination},
                {source, root_.Path() + "\\無いコピー先"}});

    const TBackupResult result = RunWithoutIndicator();

    EXPECT_EQ(result.pairsCopied, 1u);
    EXPECT_EQ(ReadFileBytes(Copied("free.txt")), "free");
    EXPECT_EQ(result.failures, 1u);
    ASSERT_EQ(result.firstFailures.size(), 1u);
    const TCopyFailure& failure = result.firstFailures[0];
    EXPECT_EQ(failure.path, Src("held.txt"));
    EXPECT_EQ(failure.side, TSide::Source);
    const std::string reason = SystemErrorText(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(failure.reason, reason);
    EXPECT_NE(reason, "エラー " + std::to_string(ERROR_SHARING_VIOLATION))
        << "the system's own text";
    EXPECT_NE(reason.back(), '\n');
    ASSERT_EQ(result.pairsSkipped.size(), 2u);
    EXPECT_EQ(result.pairsSkipped[0].targetFolder, root_.Path() + "\\無い");
    EXPECT_EQ(result.pairsSkipped[0].missing, TSkippedPair::SourceMissing);
    EXPECT_EQ(result.pairsSkipped[1].bkupFolder, root_.Path() + "\\無いコピー先");
    EXPECT_EQ(result.pairsSkipped[1].missing, TSkippedPair::DestinationMissing);

    EXPECT_EQ(result.runLog.rfind(settings.Path() + "\\log\\run-2", 0), 0u) << result.runLog;
    const std::string log = ReadFileBytes(result.runLog);
    // As Notepad before Windows 10 1903 reads UTF-8: after a byte-order mark, in CR LF lines.
    EXPECT_EQ(log.rfind("\xEF\xBB\xBF開始: ", 0), 0u) << log;
    EXPECT_TRUE(EveryLineEndsInCrLf(log)) << log;
    for (const std::string& line :
         {"  コピーできなかった項目 (コピー元): " + Src("held.txt") + ": " + reason,
          "コピー元: " + root_.Path() + "\\無い / コピー先: " + destination,
          std::string("  コピー元のフォルダが見つからないため実行しませんでした"),
          "コピー元: " + source + " / コピー先: " + root_.Path() + "\\無いコピー先",
          std::string("  コピー先のフォルダが見つからないため実行しませんでした")})
        EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\n" << log;
    const auto db = OpenSettingsDatabase();
    EXPECT_EQ(SettingsCatalogue::ListHistory(*db).size(), 1u);
}

TEST_F(Win32CopyTest, LogThatCannotBeWrittenDoesNotStopTheRun) {
    const TemporarySettings settings;
    WriteFile(settings.Path() + "\\log", "a file where the log folder would be", k2020);
    StorePairs({{root_.Path() + "\\src", root_.Path() + "\\dst"}});

    const TBackupResult result = RunWithoutIndicator();

    EXPECT_EQ(result.pairsCopied, 1u);
    EXPECT_TRUE(result.runLog.empty());
    EXPECT_EQ(result.runLogProblem,
              settings.Path() + "\\log: " + SystemErrorText(ERROR_ALREADY_EXISTS));
}

// What tells a pair's drive from another given the same letter: each volume has its own
// identity (its serial number), and every folder of one volume shares it.
TEST_F(Win32CopyTest, EachDriveHasAnIdentityOfItsOwn) {
    const std::string here = VolumeIdentity(Src(""));
    EXPECT_FALSE(here.empty());
    EXPECT_EQ(VolumeIdentity(Dst("")), here);
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::string other = Narrow(windows).front() == 'Z' ? "C:\\" : "Z:\\";
    EXPECT_NE(VolumeIdentity(other), here) << other;
    EXPECT_EQ(VolumeIdentity(root_.Path() + "\\missing"), "");
}

// Where the system keeps folders of its own: a drive letter's root and a share's root. (Wine's
// DefineDosDevice gives a folder no working drive letter, so the copy of such a root is tested
// through a folder given that role, on both systems.)
TEST(DriveTop, ADrivesRootAndAShareRootAreDriveTops) {
    const struct {
        const char* folder;
        bool top;
    } cases[] = {
        {"C:\\", true},
        {"c:", true},
        {"D:/", true},
        {"C:\\Windows", false},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"\\\\server\\share\\写真", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDriveTop(c.folder), c.top) << c.folder;
}

} // namespace
