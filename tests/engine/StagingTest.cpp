// What a run finds of earlier runs at the top of a pair's destination, and what it leaves there:
// the same table on every system. Only what carries the program's mark and text, or is named in
// a record of its own, is ever removed.
#include "engine/ChecksumIndex.h"
#include "engine/CopyFolder.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// These need windows.h first.
#include <aclapi.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

namespace {

const std::string kMark = "Tovanel staging folder: made and removed by Tovanel\n";
const std::string kRun = "0123456789abcdef"; // a killed run's random half
const std::string kOtherRun = "fedcba9876543210";
const std::string kTemporary = ".tovanel-" + kRun + "0000000000000001.tmp";
const std::string kOthersTemporary = ".tovanel-" + kOtherRun + "0000000000000001.tmp";
const std::string kIntent = ".tovanel-" + kRun + ".intent";
const std::string kRecord = ".tovanel-" + kRun + ".places";
// What separates the steps of the paths a record names and the copy reports.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// A file with its text, or a folder where the name ends in "/".
struct TEntry {
    std::string path;
    std::string text;
};

struct TStagingCase {
    const char* what;
    std::vector<TEntry> before;
    std::vector<std::string> after; // every path under the destination but the copy itself
};

const std::vector<TStagingCase> kCases = {
    {"a killed run's temporaries go, and with them its folder",
     {{".tovanel-staging/", ""},
      {".tovanel-staging/.tovanel-own", kMark},
      {".tovanel-staging/" + kTemporary, "cut"}},
     {}},
    {"a user's file keeps the marked folder",
     {{".tovanel-staging/", ""},
      {".tovanel-staging/.tovanel-own", kMark},
      {".tovanel-staging/" + kTemporary, "cut"},
      {".tovanel-staging/notes.txt", "mine"}},
     {".tovanel-staging", ".tovanel-staging/.tovanel-own", ".tovanel-staging/notes.txt"}},
    {"a folder without the mark is the user's",
     {{".tovanel-staging/", ""}, {".tovanel-staging/" + kTemporary, "mine"}},
     {".tovanel-staging", ".tovanel-staging/" + kTemporary}},
    {"a mark with other text is the user's",
     {{".tovanel-staging/", ""},
      {".tovanel-staging/.tovanel-own", "my notes"},
      {".tovanel-staging/" + kTemporary, "mine"}},
     {".tovanel-staging", ".tovanel-staging/" + kTemporary, ".tovanel-staging/.tovanel-own"}},
    {"an intent whose folder is gone goes, a folder it does not name stays",
     {{kIntent, kMark + ".tovanel-staging"}, {".tovanel-staging-2/", ""}},
     {".tovanel-staging-2"}},
    {"killed while making its folder: the intent and the empty folder go",
     {{kIntent, kMark + ".tovanel-staging-2"}, {".tovanel-staging-2/", ""}},
     {}},
    {"killed while removing its folder: the intent and the marked folder go",
     {{kIntent, kMark + ".tovanel-staging"},
      {".tovanel-staging/", ""},
      {".tovanel-staging/.tovanel-own", kMark}},
     {}},
    {"an intent never removes a user's file",
     {{kIntent, kMark + ".tovanel-staging-3"},
      {".tovanel-staging-3/", ""},
      {".tovanel-staging-3/notes.txt", "mine"}},
     {kIntent, ".tovanel-staging-3", ".tovanel-staging-3/notes.txt"}},
    {"an intent never removes a mark with the user's text",
     {{kIntent, kMark + ".tovanel-staging-3"},
      {".tovanel-staging-3/", ""},
      {".tovanel-staging-3/.tovanel-own", "my notes"}},
     {kIntent, ".tovanel-staging-3", ".tovanel-staging-3/.tovanel-own"}},
    {"a note with the user's text is no intent",
     {{kIntent, "my notes"}, {".tovanel-staging-3/", ""}},
     {kIntent, ".tovanel-staging-3"}},
    {"a record's temporaries go beside their files, another run's stay",
     {{".tovanel-staging/", ""},
      {".tovanel-staging/.tovanel-own", kMark},
      {".tovanel-staging/" + kRecord, std::string("elsewhere") + '\0'},
      {"elsewhere/", ""},
      {"elsewhere/" + kTemporary, "cut"},
      {"elsewhere/" + kOthersTemporary, "mine"}},
     {"elsewhere", "elsewhere/" + kOthersTemporary}},
};

void PrintTo(const TStagingCase& c, std::ostream* out) {
    *out << c.what;
}

class StagingTest : public ::testing::TestWithParam<TStagingCase> {
protected:
    std::string Path(const std::string& relative) const { return root_.Path() + "/" + relative; }

    void Make(const TEntry& entry) const {
        if (!entry.path.empty() && entry.path.back() == '/') {
            std::filesystem::create_directories(PathOf(Path(entry.path)));
            return;
        }
        std::ofstream file(PathOf(Path(entry.path)), std::ios::binary);
        file << entry.text;
        ASSERT_TRUE(file.good()) << entry.path;
    }

    // Every path below the destination, with "/" between names, the copy's own left out.
    std::vector<std::string> Left() const {
        std::vector<std::string> paths;
        const std::filesystem::path top = PathOf(Path("dst"));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            std::string path = TextOf(entry.path().lexically_relative(top));
            std::replace(path.begin(), path.end(), '\\', '/');
            if (path != "src" && path != "src/a.txt" && !IsChecksumIndexName(path))
                paths.push_back(path);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TemporaryDirectory root_;
};

TEST_P(StagingTest, RunRemovesOnlyWhatIsProvablyItsOwn) {
    const TStagingCase& c = GetParam();
    Make({"src/", ""});
    Make({"src/a.txt", "a"});
    Make({"dst/", ""});
    for (const TEntry& entry : c.before)
        Make({"dst/" + entry.path, entry.text});

    TCopyStats stats;
    CopyFolder(Path("src"), Path("dst"), stats);

    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(Path("dst/src/a.txt")), "a");
    std::vector<std::string> expected = c.after;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Left(), expected);
    for (const TEntry& entry : c.before) {
        const bool kept = std::find(expected.begin(), expected.end(), entry.path) != expected.end();
        if (kept && entry.path.back() != '/') {
            EXPECT_EQ(ReadFileBytes(Path("dst/" + entry.path)), entry.text) << entry.path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Leftovers, StagingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TStagingCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// A record names folders below the destination only. One that names a way out (a ".." step, a
// full path, on POSIX a link inside the destination) removes nothing there, whatever its names.
TEST_F(StagingTest, RecordNeverReachesOutsideTheDestination) {
    for (const char* folder : {"src/", "dst/", "outside/", "dst/.tovanel-staging/"})
        Make({folder, ""});
    Make({"src/a.txt", "a"});
    Make({"outside/" + kTemporary, "the user's"});
    std::string places = std::string("..") + kSeparator + "outside" + '\0' + Path("outside") + '\0';
#ifndef _WIN32
    std::filesystem::create_directory_symlink(PathOf(Path("")), PathOf(Path("dst/way")));
    places += std::string("way/outside") + '\0';
#endif
    Make({"dst/.tovanel-staging/.tovanel-own", kMark});
    Make({"dst/.tovanel-staging/" + kRecord, places});

    TCopyStats stats;
    CopyFolder(Path("src"), Path("dst"), stats);

    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(Path("outside/" + kTemporary)), "the user's");
}

// A record naming a folder that is not there now (a drive mounted inside the destination, absent
// at this run) is kept, and its temporaries go at the first run that finds the folder again.
TEST_F(StagingTest, RecordStaysUntilItsFolderIsThereAgain) {
    for (const char* folder : {"src/", "dst/", "dst/mnt/", "dst/.tovanel-staging/"})
        Make({folder, ""});
    Make({"src/a.txt", "a"});
    Make({"dst/.tovanel-staging/.tovanel-own", kMark});
    Make({"dst/.tovanel-staging/" + kRecord, std::string("mnt") + kSeparator + "drive" + '\0'});
    TCopyStats stats;
    CopyFolder(Path("src"), Path("dst"), stats);
    EXPECT_EQ(ReadFileBytes(Path("dst/.tovanel-staging/" + kRecord)),
              std::string("mnt") + kSeparator + "drive" + '\0');

    Make({"dst/mnt/drive/", ""}); // mounted again, with what the killed run left on it
    Make({"dst/mnt/drive/" + kTemporary, "cut"});
    CopyFolder(Path("src"), Path("dst"), stats);
    EXPECT_EQ(Left(), (std::vector<std::string>{"mnt", "mnt/drive"}));
}

// Where no staging folder can be had (the user has every one of its names), no temporary is
// written anywhere else: each copy is named as not copied, with why.
TEST_F(StagingTest, NoTemporaryIsWrittenWhereNoStagingFolderCanBeHad) {
    for (const char* folder : {"src/", "dst/", "dst/.tovanel-staging/", "dst/.tovanel-staging-2/",
                               "dst/.tovanel-staging-3/"})
        Make({folder, ""});
    Make({"src/a.txt", "a"});
    std::vector<TCopyFailure> named;
    TCopyStats stats;
    CopyFolder(Path("src"), Path("dst"), stats,
               [&](const TCopyFailure& failure) { named.push_back(failure); });

    EXPECT_EQ(stats.filesCopied, 0u);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].reason, "コピー先にバックアップの作業用フォルダーを作れません");
    EXPECT_EQ(Left(), (std::vector<std::string>{".tovanel-staging", ".tovanel-staging-2",
                                                ".tovanel-staging-3"}));
    EXPECT_EQ(ReadFileBytes(Path("src/a.txt")), "a");
}

// A source ending in a kSeparator is copied straight into the destination: a folder of the
// user's named like the staging folder is named as not copied, on every run, and nothing of it
// is mixed with the run's temporaries or removed with them.
TEST_F(StagingTest, SourceCopiedIntoTheDestinationItselfKeepsTheStagingNamesToTheRun) {
    for (const char* folder : {"src/", "src/.tovanel-staging/", "dst/"})
        Make({folder, ""});
    Make({"src/a.txt", "a"});
    SetModifiedTime(Path("src/a.txt"), 1600000000); // long before the run: copied once
    Make({"src/.tovanel-staging/" + kTemporary, "the user's"});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::vector<TCopyFailure> named;
        TCopyStats stats;
        CopyFolder(Path("src/"), Path("dst"), stats,
                   [&](const TCopyFailure& failure) { named.push_back(failure); });

        EXPECT_EQ(stats.filesCopied, run == 0 ? 1u : 0u);
        ASSERT_EQ(named.size(), 1u);
        EXPECT_NE(named[0].path.find(".tovanel-staging"), std::string::npos) << named[0].path;
        EXPECT_EQ(named[0].reason,
                  "コピー先ではこの名前をバックアップの作業用フォルダーに使っています");
        EXPECT_EQ(ReadFileBytes(Path("dst/a.txt")), "a");
        EXPECT_FALSE(std::filesystem::exists(PathOf(Path("dst/.tovanel-staging"))));
        EXPECT_EQ(ReadFileBytes(Path("src/.tovanel-staging/" + kTemporary)), "the user's");
    }
}

// What another user's file on a shared drive looks like here: owned by someone else on POSIX;
// on Windows (where a test cannot take another user's name) open to everyone's changes.
#ifdef _WIN32
bool CanGiveToAnotherUser() {
    return true;
}

bool GiveToAnotherUser(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
    const DWORD error =
        SetNamedSecurityInfoW(const_cast<wchar_t*>(OpenablePath(path).c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, list, nullptr);
    LocalFree(descriptor);
    return error == ERROR_SUCCESS;
}
#else
bool CanGiveToAnotherUser() {
    return geteuid() == 0;
}

bool GiveToAnotherUser(const std::string& path) {
    constexpr uid_t kOtherUser = 65534;
    return lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
}
#endif

// A folder or note that another user could have put on a shared drive (here another user's
// own) is never believed: not used, not emptied, not removed, whatever it carries; it is said
// once in the run's result.
TEST_F(StagingTest, AnotherUsersFoldersAndNotesAreLeftAlone) {
    if (!CanGiveToAnotherUser())
        GTEST_SKIP() << "giving files to another user needs root";
    struct TOwnershipCase {
        const char* what;
        std::vector<TEntry> theirs;
        std::vector<TEntry> ours;
        const char* leftAlone; // the folder reported as another user's
    };
    const std::vector<TOwnershipCase> cases = {
        {"their marked staging folder with a temporary",
         {{".tovanel-staging/", ""},
          {".tovanel-staging/.tovanel-own", kMark},
          {".tovanel-staging/" + kTemporary, "theirs"}},
         {},
         ".tovanel-staging"},
        {"their intent naming their folder that holds only a mark",
         {{kIntent, kMark + ".tovanel-staging-3"},
          {".tovanel-staging-3/", ""},
          {".tovanel-staging-3/.tovanel-own", kMark}},
         {},
         ".tovanel-staging-3"},
        {"our intent naming a folder of theirs that holds only a mark",
         {{".tovanel-staging-3/", ""}, {".tovanel-staging-3/.tovanel-own", kMark}},
         {{kIntent, kMark + ".tovanel-staging-3"}},
         ".tovanel-staging-3"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TOwnershipCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string at = "case" + std::to_string(i) + "/"; // a tree of its own
        for (const char* folder : {"", "src/", "dst/"})
            Make({at + folder, ""});
        Make({at + "src/a.txt", "a"});
        for (const TEntry& entry : c.theirs) {
            Make({at + "dst/" + entry.path, entry.text});
            ASSERT_TRUE(GiveToAnotherUser(Path(at + "dst/" + entry.path))) << entry.path;
        }
        for (const TEntry& entry : c.ours)
            Make({at + "dst/" + entry.path, entry.text});

        TCopyStats stats;
        CopyFolder(Path(at + "src"), Path(at + "dst"), stats);

        EXPECT_EQ(stats.failures, 0u);
        EXPECT_EQ(ReadFileBytes(Path(at + "dst/src/a.txt")), "a");
        for (const TEntry& entry : c.theirs) {
            const std::string path = Path(at + "dst/" + entry.path);
            EXPECT_TRUE(std::filesystem::exists(PathOf(path))) << entry.path;
            if (entry.path.back() != '/') {
                EXPECT_EQ(ReadFileBytes(path), entry.text) << entry.path;
            }
        }
        EXPECT_EQ(stats.foldersLeftAlone,
                  std::vector<std::string>{Path(at + "dst") + kSeparator + c.leftAlone});
    }
}

} // namespace
