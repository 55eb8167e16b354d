/*
 * Runs the folder copy on small trees built on a real disk and compares what it leaves at the
 * destination, what it counts and which failures it reports with what its rules demand. Most tests
 * go through one fixture that creates a source and a backup folder, so a test fills the source,
 * perhaps plants older or clashing entries in the backup, copies, and inspects the result by path.
 * Many then copy a second time, because a run over an unchanged tree must find nothing to do.
 * Failures in the middle of a copy are forced by hooks or by lowered process limits, both held in
 * scoped objects that have to end before the follow-up run or the checks begin.
 */
#include "engine/CopyFolder.h"

#include "engine/ChecksumIndex.h"
#include "engine/CopyTypes.h"

#include "CopyHooksScope.h"
#include "FileTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// Together the three dates cover the range the comparison must survive: 2050 lies beyond
// 2147483647, the largest second a signed 32-bit time can hold, so a narrowed time would show as a
// wrong decision there.
constexpr time_t k1975 = 157766400;  // 1975-01-01 00:00:00 UTC
constexpr time_t k2020 = 1577836800; // 2020-01-01 00:00:00 UTC
constexpr time_t k2050 = 2524608000; // 2050-01-01 00:00:00 UTC

// Backups usually go to another device, where the copy takes its read/write path: every
// case runs with the destination on the source's file system and on another one (tmpfs).
enum class TPlacement { SameFileSystem, OtherFileSystem };

// Usually a tmpfs on Linux, but not on each machine, so SetUp compares device numbers before it
// relies on it.
constexpr char kOtherFileSystem[] = "/dev/shm";

// Two paths lie on different file systems when their device numbers differ. If either path cannot
// be read the answer is false, which makes a machine without the second file system skip those
// cases instead of failing them.
bool OnDifferentDevices(const std::string& a, const std::string& b) {
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev != second.st_dev;
}

class CopyFolderTest : public ::testing::TestWithParam<TPlacement> {
protected:
    // GTEST_SKIP returns from here at once and GoogleTest then leaves out the test body, so a
    // skipped case creates no backup tree and no test sees the empty optional.
    void SetUp() override {
        if (GetParam() == TPlacement::OtherFileSystem &&
            !OnDifferentDevices(tree.Path(), kOtherFileSystem))
            GTEST_SKIP() << kOtherFileSystem << " is not a file system of its own here";
        // The parent of this directory depends on the test parameter, which is why the tree is
        // built here and not by a member initialiser like the source's.
        backupTree.emplace(GetParam() == TPlacement::OtherFileSystem ? kOtherFileSystem : "");
        backup = backupTree->Path("bk");
        MakeFolder(source);
        MakeFolder(backup);
    }

    TCopyStats Copy() const { return CopyFrom(source); }
    // Starts from fresh counters on each call, so the numbers a test reads belong to that one run.
    // Calls to CopyFolder that share one TCopyStats add up instead.
    TCopyStats CopyFrom(const std::string& folder) const {
        TCopyStats stats;
        CopyFolder(folder, backup, stats);
        return stats;
    }
    std::string Src(const std::string& relative) const { return source + "/" + relative; }
    // A source given without a trailing slash is copied under its own last name, so the copy of
    // "src" lands in "src" below the backup. With an empty argument this names that folder itself,
    // which tests use to create it before the first run.
    std::string Copied(const std::string& relative) const { return backup + "/src/" + relative; }

    // Must stay declared before source, whose initialiser asks it for a path; members are
    // initialised in the order of declaration.
    TemporaryDirectory tree;
    const std::string source = tree.Path("src");
    std::optional<TemporaryDirectory> backupTree;
    std::string backup;
};

// Names the two variants so that test output and filters read well; GoogleTest accepts only
// letters, digits and underscores in such a name.
INSTANTIATE_TEST_SUITE_P(Placements, CopyFolderTest,
                         ::testing::Values(TPlacement::SameFileSystem, TPlacement::OtherFileSystem),
                         [](const ::testing::TestParamInfo<TPlacement>& info) {
                             return info.param == TPlacement::SameFileSystem ? "SameFileSystem"
                                                                             : "OtherFileSystem";
                         });

// One file of the decision test. The name is also the file name on both sides and part of its new
// content, so it must be unique in the table; an empty destination time means that no old copy
// exists.
struct TDecisionCase {
    const char* name;
    time_t source;
    std::optional<time_t> destination;
    bool copied;
};

// Times are compared in steps of two seconds that begin at even seconds: k2020 + 1 shares a step
// with k2020, yet k2020 - 1 belongs to the step before. The rows of 1969 demand rounding down, not
// toward zero: -3 and -4 halve to -2 and -2, so nothing is copied, while -2 and -3 halve to -1 and
// -2, so the file is. Rounding toward zero would turn both answers round.
const TDecisionCase kDecisionCases[] = {
    {"missing", k2020, std::nullopt, true},
    {"older by one step", k2020, k2020 - 2, true},
    {"equal", k2020, k2020, false},
    {"newer", k2020, k2020 + 60, false},
    {"odd second inside one step", k2020 + 1, k2020, false},
    {"odd second across steps", k2020, k2020 - 1, true},
    {"1975 missing", k1975, std::nullopt, true},
    {"1975 older", k1975, k1975 - 2, true},
    {"1975 equal", k1975, k1975, false},
    {"2050 missing", k2050, std::nullopt, true},
    {"2050 over 2020", k2050, k2020, true},
    {"2020 under 2050", k2020, k2050, false},
    {"1969 inside one step", -3, -4, false},
    {"1969 across steps", -2, -3, true},
};

TEST_P(CopyFolderTest, CopiesOnlyMissingAndOlderFilesInTwoSecondSteps) {
    MakeFolder(Copied(""));
    for (const TDecisionCase& c : kDecisionCases) {
        WriteFile(Src(c.name), std::string("new ") + c.name, c.source);
        if (c.destination) {
            WriteFile(Copied(c.name), "old", *c.destination);
        }
    }
    // The expected count comes from the table, 8 of its 14 rows. SourceIsNewer has to be asked
    // before the copy runs, since the copy changes the very destination files it looks at.
    std::uint64_t expectedCopies = 0;
    for (const TDecisionCase& c : kDecisionCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SourceIsNewer(Src(c.name), Copied(c.name)), c.copied);
        expectedCopies += c.copied ? 1 : 0;
    }

    const TCopyStats stats = Copy();

    EXPECT_EQ(stats.filesCopied, expectedCopies);
    EXPECT_EQ(stats.failures, 0u);
    for (const TDecisionCase& c : kDecisionCases) {
        SCOPED_TRACE(c.name);
        // The content tells which side won even where a count happens to match: a file that was
        // left alone still reads "old".
        EXPECT_EQ(ReadFileBytes(Copied(c.name)), c.copied ? std::string("new ") + c.name : "old");
    }
}

// A folder where the copy should go still gives true, because the source file has not arrived
// there; the copy then tries it and counts a failure. A source that is missing or is a folder
// gives false, as there is no file to copy.
TEST_P(CopyFolderTest, SourceIsNewerTreatsFoldersAndMissingPathsLikeTheCopy) {
    WriteFile(Src("file"), "x", k2020);
    MakeFolder(Src("folder"));
    EXPECT_TRUE(SourceIsNewer(Src("file"), Src("absent")));
    EXPECT_TRUE(SourceIsNewer(Src("file"), Src("folder")));
    EXPECT_FALSE(SourceIsNewer(Src("absent"), Src("file")));
    EXPECT_FALSE(SourceIsNewer(Src("folder"), Src("absent")));
}

TEST_P(CopyFolderTest, CopyCarriesModificationTimeAndPermissionBits) {
    // The modes include one without write permission, which a copy that sets the bits before it
    // has finished writing could trip over, and one with execute bits.
    const mode_t modes[] = {0640, 0444, 0755, 0600};
    for (const mode_t mode : modes) {
        const std::string name = "mode" + std::to_string(mode);
        WriteFile(Src(name), name, k2020, mode);
        // Sets an odd second and a nanosecond part after the file is written, so that a copy which
        // rounds the time to its two-second step, or drops the fraction, is noticed below.
        SetTimes(Src(name), k2020 + 7, 123456789);
    }

    EXPECT_EQ(Copy().filesCopied, std::size(modes));

    for (const mode_t mode : modes) {
        const std::string name = "mode" + std::to_string(mode);
        SCOPED_TRACE(name);
        const struct stat copy = Attributes(Copied(name));
        EXPECT_EQ(copy.st_mode & 07777, mode);
        EXPECT_EQ(copy.st_mtim.tv_sec, k2020 + 7);
        EXPECT_EQ(copy.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(ReadFileBytes(Copied(name)), name);
    }
    // The second run finds equal times only if the first one carried them over; a copy dated by
    // its moment of writing would hide this, so the exact time is checked above as well.
    EXPECT_EQ(Copy().filesCopied, 0u) << "an unchanged tree is copied again";
}

TEST_P(CopyFolderTest, ReadOnlyDestinationFileIsReplaced) {
    WriteFile(Src("a.txt"), "new", k2020, 0644);
    MakeFolder(Copied(""));
    // A user without root rights cannot open a 0444 file for writing, so an attempt to overwrite
    // it in place would fail. The replacement must also end with the source's 0644, not with the
    // bits of the file it displaced.
    WriteFile(Copied("a.txt"), "old", k2020 - 10, 0444);

    const TCopyStats stats = Copy();

    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(Copied("a.txt")), "new");
    EXPECT_EQ(Attributes(Copied("a.txt")).st_mode & 0777, 0644u);
}

// A chmod leaves the time alone: the up-to-date copy takes the new bits, its data untouched.
TEST_P(CopyFolderTest, PermissionOnlyChangeReachesTheCopyWithoutCopyingData) {
    // Bits are removed, added, and moved into and out of read-only. The last pair changes nothing
    // and is the control. File names are built from the decimal values, so 0644 to 0600 becomes
    // "420-384".
    const std::pair<mode_t, mode_t> changes[] = {{0644, 0600}, {0600, 0644}, {0755, 0700},
                                                 {0444, 0644}, {0644, 0444}, {0640, 0640}};
    for (const auto& [before, after] : changes) {
        const std::string name = std::to_string(before) + "-" + std::to_string(after);
        WriteFile(Src(name), name, k2020, before);
    }
    // Stops the test if the first run fell short, because the inode numbers gathered next are read
    // from these copies.
    ASSERT_EQ(Copy().filesCopied, std::size(changes));
    std::map<std::string, ino_t> inodes;
    for (const auto& [before, after] : changes) {
        const std::string name = std::to_string(before) + "-" + std::to_string(after);
        Check(chmod(Src(name).c_str(), after) == 0, "chmod " + name);
        // A data copy puts a new file in place of the old one, which shows as another inode
        // number. Remembering the number here lets the test tell a mere change of bits from a full
        // replacement that would look the same by content and mode.
        inodes[name] = Attributes(Copied(name)).st_ino;
    }

    const TCopyStats stats = Copy();

    EXPECT_EQ(stats.filesCopied, 0u);
    EXPECT_EQ(stats.failures, 0u);
    for (const auto& [before, after] : changes) {
        const std::string name = std::to_string(before) + "-" + std::to_string(after);
        SCOPED_TRACE(name);
        const struct stat copy = Attributes(Copied(name));
        EXPECT_EQ(copy.st_mode & 07777, after);
        EXPECT_EQ(copy.st_ino, inodes[name]) << "the data was copied again";
        EXPECT_EQ(copy.st_mtim.tv_sec, k2020);
    }
}

// One name is a file in the source and a folder in the backup, the other the reverse. Each clash
// counts once: the file inside the blocked folder adds no failure of its own, hence 2 and not 3,
// and the remaining three files still arrive.
TEST_P(CopyFolderTest, KindClashesAreCountedAndTheWalkGoesOn) {
    for (const char* name : {"a.txt", "b.txt", "clash-file"}) {
        WriteFile(Src(name), name, k2020);
    }
    MakeFolder(Src("clash-folder"));
    WriteFile(Src("clash-folder/inner.txt"), "inner", k2020);
    MakeFolder(Src("sub"));
    WriteFile(Src("sub/c.txt"), "c", k2020);
    MakeFolder(Copied(""));
    MakeFolder(Copied("clash-file"));
    // The date is older than the source's on purpose: being out of date does not entitle the copy
    // to remove a file that stands where a folder should go.
    WriteFile(Copied("clash-folder"), "a file in the way", k2020 - 100);

    const TCopyStats stats = Copy();

    EXPECT_EQ(stats.failures, 2u);
    EXPECT_EQ(stats.filesCopied, 3u);
    EXPECT_EQ(ReadFileBytes(Copied("a.txt")), "a.txt");
    EXPECT_EQ(ReadFileBytes(Copied("b.txt")), "b.txt");
    EXPECT_EQ(ReadFileBytes(Copied("sub/c.txt")), "c");
    EXPECT_TRUE(IsFolder(Copied("clash-file")));
    EXPECT_EQ(ReadFileBytes(Copied("clash-folder")), "a file in the way");
}

// What each entry of a folder is on both sides, and what the copy must make of it.
enum class TSide { Missing, File, Link, Folder };

// One entry as it stands on both sides before the copy. For a folder, the time and the expected
// copy refer to the file "inner" inside it, since folders themselves are not counted as copies.
// The destination time has no meaning where the destination is missing.
struct TMixedCase {
    const char* name;
    TSide source;
    TSide destination;
    time_t destinationTime;
    bool copied;
    bool failure;
};

// Of these 11 rows, 6 are copied and 2 fail when the folder around them exists in the backup. In
// "equal file" the copy is one second later but in the same step. "kept folder" counts as copied
// because its inner file dates from 1975 and is replaced.
const TMixedCase kMixedCases[] = {
    {"missing file", TSide::File, TSide::Missing, 0, true, false},
    {"older file", TSide::File, TSide::File, k2020 - 2, true, false},
    {"equal file", TSide::File, TSide::File, k2020 + 1, false, false},
    {"newer file", TSide::File, TSide::File, k2050, false, false},
    {"missing link", TSide::Link, TSide::Missing, 0, true, false},
    {"older link", TSide::Link, TSide::Link, k1975, true, false},
    {"equal link", TSide::Link, TSide::Link, k2020, false, false},
    {"file over a folder", TSide::File, TSide::Folder, k1975, false, true},
    {"folder over a file", TSide::Folder, TSide::File, k1975, false, true},
    {"new folder", TSide::Folder, TSide::Missing, 0, true, false},
    {"kept folder", TSide::Folder, TSide::Folder, k1975, true, false},
};

// Builds one side of a case. The content serves as the bytes of a file, as the target text of a
// link, or as the bytes of "inner" in a folder, so that a single expected string can be checked
// for each kind. The links dangle, which is harmless because they are compared by target.
void MakeSide(const std::string& path, TSide side, time_t seconds, const std::string& content) {
    switch (side) {
    case TSide::Missing:
        break;
    case TSide::File:
        WriteFile(path, content, seconds);
        break;
    case TSide::Link:
        MakeLink(content, path, seconds);
        break;
    case TSide::Folder:
        MakeFolder(path);
        WriteFile(path + "/inner", content, seconds);
        break;
    }
}

// Many folders, so that the walk runs beside the threads reading ahead of it and meets what
// they have read: every decision must still be the one the rules give for that entry.

// Where the copy fails, the entry is named on the side that failed, with the system's reason or
// the copy's own.
TEST_P(CopyFolderTest, EachFailureIsNamedWithItsSideAndReason) {
    WriteFile(Src("clash-file"), "a file where the copy has a folder", k2020);
    MakeFolder(Src("deep"));
    MakeFolder(Src("deep/clash-folder"));
    WriteFile(Src("deep/fine.txt"), "fine", k2020);
    MakeFolder(Copied(""));
    MakeFolder(Copied("clash-file"));
    MakeFolder(Copied("deep"));
    WriteFile(Copied("deep/clash-folder"), "a file in the way", k2020);
    const std::string gone = tree.Path("gone");

    std::vector<TCopyFailure> named;
    const TCopyFailureSink sink = [&](const TCopyFailure& failure) { named.push_back(failure); };
    TCopyStats stats;
    CopyFolder(source, backup, stats, sink);
    // The order in which the walk reports failures is not part of what is tested, so they are
    // sorted by path. The run over the missing source comes after the sort, so its failure is sure
    // to be the last entry.
    std::sort(named.begin(), named.end(),
              [](const TCopyFailure& a, const TCopyFailure& b) { return a.path < b.path; });
    // Uses the same counters as the run before: the two clashes and this missing source make the 3
    // failures expected below, and the single copy is "deep/fine.txt".
    CopyFolder(gone, backup, stats, sink);

    // Inside the unnamed namespace the TSide of this test hides the engine's type of the same
    // name, so the engine's is written with a leading "::". The first reason is the copy's own
    // text, saying that a folder of the same name exists at the destination; the others are the
    // system's messages.
    const struct {
        std::string path;
        ::TSide side;
        std::string reason;
    } expected[] = {
        {Copied("clash-file"), ::TSide::Destination, "コピー先に同じ名前のフォルダがあります"},
        {Copied("deep/clash-folder"), ::TSide::Destination, std::strerror(ENOTDIR)},
        {gone, ::TSide::Source, std::strerror(ENOENT)},
    };
    ASSERT_EQ(named.size(), std::size(expected));
    EXPECT_EQ(stats.failures, named.size());
    EXPECT_EQ(stats.filesCopied, 1u);
    for (std::size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(named[i].path, expected[i].path);
        EXPECT_EQ(named[i].side, expected[i].side) << expected[i].path;
        EXPECT_EQ(named[i].reason, expected[i].reason) << expected[i].path;
    }
}

TEST_P(CopyFolderTest, WalkBesideReadingAheadDecidesEveryEntryByTheRules) {
    // Must live through both runs below, as it is what makes the reading threads start with the
    // walk and not only once a tree proves large.
    const TReadAheadFromTheStart readingAhead;
    // More folders than the threads may read ahead of the walk, so that they wait for it.
    constexpr int kGroups = 6;
    // Six groups of 16 make 96 folders. In each group, numbers 3, 7, 11 and 15 are left out of the
    // backup, so 24 folders are new and 72 are compared entry by entry.
    constexpr int kFolders = 16;
    std::vector<std::string> folders;
    std::vector<std::string> freshFolders;
    MakeFolder(Copied(""));
    for (int group = 0; group < kGroups; ++group) {
        const std::string name = "g" + std::to_string(group);
        MakeFolder(Src(name));
        MakeFolder(Copied(name));
        for (int folder = 0; folder < kFolders; ++folder) {
            folders.push_back(name + "/f" + std::to_string(folder));
            MakeFolder(Src(folders.back()));
            if (folder % 4 != 3) // every fourth folder is new: nothing there to compare
                MakeFolder(Copied(folders.back()));
            else
                freshFolders.push_back(folders.back());
        }
    }
    std::uint64_t copies = 0;
    std::uint64_t failures = 0;
    for (const std::string& folder : folders) {
        // Asked before the copy runs, while a missing folder still means a new one.
        const bool fresh = !Exists(Copied(folder));
        for (const TMixedCase& c : kMixedCases) {
            const std::string path = folder + "/" + c.name;
            MakeSide(Src(path), c.source, k2020, "new " + path);
            if (!fresh)
                MakeSide(Copied(path), c.destination, c.destinationTime, "old " + path);
            // In a new folder nothing can be up to date or in the way, so all 11 entries are
            // copied; elsewhere the table decides. That makes 24 * 11 + 72 * 6 = 696 copies and 72
            // * 2 = 144 failures.
            const bool copied = fresh || c.copied;
            copies += copied ? 1 : 0; // a folder's inner file is its one copy
            failures += !fresh && c.failure ? 1 : 0;
        }
    }

    const TCopyStats first = Copy();
    // The second run copies nothing but reports the same failures, because a clash stays until
    // somebody resolves it and must not fall silent after its first report.
    const TCopyStats second = Copy();

    EXPECT_EQ(first.filesCopied, copies);
    EXPECT_EQ(first.failures, failures);
    EXPECT_EQ(second.filesCopied, 0u);
    EXPECT_EQ(second.failures, failures);
    for (const std::string& folder : folders) {
        // By now each folder exists in the backup, so which ones were new must come from the list
        // made beforehand.
        const bool fresh =
            std::find(freshFolders.begin(), freshFolders.end(), folder) != freshFolders.end();
        for (const TMixedCase& c : kMixedCases) {
            const std::string path = folder + "/" + c.name;
            SCOPED_TRACE(path);
            const bool copied = fresh || c.copied;
            // A copied entry must have the source's kind and the new content; any other must still
            // have the destination's kind and its old content. This covers clashes too: a file
            // blocked by a folder leaves that folder with its old inner file.
            const TSide side = copied ? c.source : c.destination;
            const std::string content = (copied ? "new " : "old ") + path;
            const std::string inner = side == TSide::Folder ? "/inner" : "";
            EXPECT_EQ(side == TSide::Link ? LinkTarget(Copied(path))
                                          : ReadFileBytes(Copied(path + inner)),
                      content);
        }
    }
}

// Folders without files in them still have to appear, although they leave the count of copied
// files at zero.
TEST_P(CopyFolderTest, EveryFolderIsCreatedEmptyOnesIncluded) {
    MakeFolder(Src("empty"));
    MakeFolder(Src("a"));
    MakeFolder(Src("a/b"));
    MakeFolder(Src("a/b/c"));

    const TCopyStats stats = Copy();

    EXPECT_EQ(stats.filesCopied, 0u);
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(Names(Copied("")), (std::vector<std::string>{"a", "empty"}));
    EXPECT_TRUE(IsFolder(Copied("a/b/c")));
    EXPECT_TRUE(Names(Copied("a/b/c")).empty());
}

TEST_P(CopyFolderTest, JapaneseNamesApostrophesAndDotFilesAreCopied) {
    // In Shift_JIS the second byte of both 表 and ソ is 0x5C, the backslash, so these names break if
    // they pass through that encoding on the way. An apostrophe would likewise end a quoted string
    // in a shell command.
    const std::vector<std::string> names = {"日本語フォルダ/表ソ.txt", "it's.txt", ".hidden",
                                            "O'Brien's/ファイル"};
    MakeFolder(Src("日本語フォルダ"));
    MakeFolder(Src("O'Brien's"));
    for (const std::string& name : names) {
        WriteFile(Src(name), "content of " + name, k2020);
    }

    EXPECT_EQ(Copy().filesCopied, names.size());

    for (const std::string& name : names) {
        EXPECT_EQ(ReadFileBytes(Copied(name)), "content of " + name);
    }
}

// A trailing slash means the contents of the folder and not the folder itself, so no "src" level
// appears in the backup.
TEST_P(CopyFolderTest, SourceEndingInSlashCopiesItsEntriesStraightIntoTheDestination) {
    WriteFile(Src("a.txt"), "a", k2020);
    MakeFolder(Src("sub"));
    WriteFile(Src("sub/b.txt"), "b", k2020);

    const TCopyStats stats = CopyFrom(source + "/");

    EXPECT_EQ(stats.filesCopied, 2u);
    EXPECT_EQ(NamesBesideTheIndex(backup), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(ReadFileBytes(backup + "/sub/b.txt"), "b");
}

TEST_P(CopyFolderTest, NothingAtTheDestinationIsDeleted) {
    WriteFile(Src("kept.txt"), "kept", k2020);
    WriteFile(Src("removed.txt"), "removed", k2020);
    ASSERT_EQ(Copy().filesCopied, 2u);
    // One file exists in the backup alone and, after the next line, another has lost its source.
    // Neither is a reason to delete, and both must survive the second run.
    WriteFile(Copied("extra.txt"), "edited in the backup", k2020);
    Check(unlink(Src("removed.txt").c_str()) == 0, "unlink");

    const TCopyStats second = Copy();

    EXPECT_EQ(second.filesCopied, 0u);
    EXPECT_EQ(Names(Copied("")),
              (std::vector<std::string>{"extra.txt", "kept.txt", "removed.txt"}));
    EXPECT_EQ(NamesBesideTheIndex(backup), std::vector<std::string>{"src"});
}

TEST(CopyFolderNesting, DestinationInsideItsSourceIsCopiedOnceWithoutNesting) {
    struct TCase {
        const char* destination; // below the source folder "src"
        const char* copyRoot;
    };
    // In the first case the backup lies in a subfolder of the source, in the second it is the
    // source itself. The walk would meet its own output in both, and copying that would nest the
    // tree one level deeper with each run.
    for (const TCase& c : {TCase{"src/bk", "src/bk/src"}, TCase{"src", "src/src"}}) {
        SCOPED_TRACE(c.destination);
        TemporaryDirectory tree;
        MakeFolder(tree.Path("src"));
        MakeFolder(tree.Path("src/sub"));
        WriteFile(tree.Path("src/a.txt"), "a", k2020);
        WriteFile(tree.Path("src/sub/b.txt"), "b", k2020);
        if (!Exists(tree.Path(c.destination))) {
            MakeFolder(tree.Path(c.destination));
        }

        // The first run copies the two files; the second must copy none, which fails if files
        // placed by the first run are taken for source files.
        for (const std::uint64_t copies : {2u, 0u}) {
            TCopyStats stats;
            CopyFolder(tree.Path("src"), tree.Path(c.destination), stats);
            EXPECT_EQ(stats.filesCopied, copies);
            EXPECT_EQ(stats.failures, 0u);
        }

        // The names must not include "bk" in the first case or "src" in the second: the
        // destination is left out of its own copy.
        EXPECT_EQ(Names(tree.Path(c.copyRoot)), (std::vector<std::string>{"a.txt", "sub"}));
        EXPECT_EQ(ReadFileBytes(tree.Path(c.copyRoot) + "/sub/b.txt"), "b");
    }
}

// Following the links would descend without end through "self" and "parent", fail on "dangling"
// and leave the tree through "outside". Opening the pipe to read would block, as nobody writes to
// it, so it is reported as skipped and not counted as a failure. The 7 links and one file make 8
// copies.
TEST_P(CopyFolderTest, LinksAreCopiedAsLinksAndPipesAreSkipped) {
    const std::vector<std::pair<std::string, std::string>> links = {
        {"self", "."},        {"parent", ".."},  {"loop-a", "loop-b"},     {"loop-b", "loop-a"},
        {"dangling", "gone"}, {"to-sub", "sub"}, {"outside", "/proc/self"}};
    MakeFolder(Src("sub"));
    WriteFile(Src("sub/file.txt"), "file", k2020);
    for (const auto& [name, target] : links) {
        MakeLink(target, Src(name), k2020 + 4);
    }
    Check(mkfifo(Src("pipe").c_str(), 0644) == 0, "mkfifo");

    TCopyStats stats;
    std::vector<std::string> skipped;
    CopyFolder(source, backup, stats, {},
               [&skipped](const std::string& path) { skipped.push_back(path); });

    EXPECT_EQ(stats.filesCopied, links.size() + 1);
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(skipped, std::vector<std::string>{Src("pipe")});
    EXPECT_FALSE(Exists(Copied("pipe")));
    // The folder that "to-sub" points to is copied once, under its real name.
    EXPECT_EQ(Names(Copied("sub")), std::vector<std::string>{"file.txt"});
    for (const auto& [name, target] : links) {
        SCOPED_TRACE(name);
        const struct stat copy = Attributes(Copied(name));
        ASSERT_TRUE(S_ISLNK(copy.st_mode));
        EXPECT_EQ(LinkTarget(Copied(name)), target);
        // Checks the time of the link itself, not that of its target; without it the next run
        // could not see the link as unchanged.
        EXPECT_EQ(copy.st_mtim.tv_sec, k2020 + 4);
    }
    EXPECT_EQ(Copy().filesCopied, 0u) << "unchanged links are copied again";
}

// Runs the copy under an account that permission bits do bind, since root reads files whatever
// their mode. The callback returns its two counts as text, for example "1 2" for one copy and two
// failures, and they are parsed back here; a missing number fails the check. The other fields of
// the result keep their initial values.
TCopyStats CopyAsUnprivilegedUser(const TemporaryDirectory& tree, const std::string& source,
                                  const std::string& destination) {
    GiveToNobody(tree.Path());
    const std::string answer = AsUnprivilegedUser([&] {
        TCopyStats stats;
        CopyFolder(source, destination, stats);
        return std::to_string(stats.filesCopied) + " " + std::to_string(stats.failures);
    });
    TCopyStats stats;
    std::istringstream counts(answer);
    Check(static_cast<bool>(counts >> stats.filesCopied >> stats.failures), "unprivileged copy");
    return stats;
}

TEST(CopyFolderPermissions, UnreadableSubfolderAndFileAreCountedAndTheRestCopied) {
    TemporaryDirectory tree;
    const std::string source = tree.Path("src");
    for (const char* folder : {"src", "src/open", "src/locked", "bk"}) {
        MakeFolder(tree.Path(folder));
    }
    WriteFile(tree.Path("src/open/a.txt"), "a", k2020);
    WriteFile(tree.Path("src/locked/b.txt"), "b", k2020);
    WriteFile(tree.Path("src/open/secret.txt"), "secret", k2020, 0);
    // Run as root, the test hands the entries over to the account that will copy. Run as another
    // user, it owns them already. Mode 0 shuts out the owner too, so the two locked entries stay
    // unreadable in both cases.
    if (geteuid() == 0) {
        for (const char* path :
             {"src", "src/open", "src/open/a.txt", "src/open/secret.txt", "src/locked", "bk"}) {
            GiveToNobody(tree.Path(path));
        }
    }
    Check(chmod(tree.Path("src/locked").c_str(), 0) == 0, "chmod");

    const TCopyStats stats = CopyAsUnprivilegedUser(tree, source, tree.Path("bk"));

    // The locked folder is one failure and the unreadable file the other; "b.txt" is not counted
    // because its folder cannot be listed. The locked folder is still created in the backup,
    // empty.
    EXPECT_EQ(stats.failures, 2u);
    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(tree.Path("bk/src/open/a.txt")), "a");
    EXPECT_FALSE(Exists(tree.Path("bk/src/open/secret.txt")));
    EXPECT_TRUE(IsFolder(tree.Path("bk/src/locked")));
    EXPECT_TRUE(Names(tree.Path("bk/src/locked")).empty());
}

// Limits the size of files written by this process, so that a copy fails part way through.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        Check(getrlimit(RLIMIT_FSIZE, &saved_) == 0, "getrlimit");
        // Exceeding the limit raises SIGXFSZ, whose default action ends the process. With the
        // signal ignored the write fails with an error instead, which is what the copy has to
        // handle; so this comes before the limit is lowered, and the destructor lifts the limit
        // before it restores the handler.
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        // Lowers only the soft limit. An unprivileged process can raise that again up to the hard
        // one, but could not win back a hard limit once reduced.
        const rlimit limited = {bytes, saved_.rlim_max};
        Check(setrlimit(RLIMIT_FSIZE, &limited) == 0, "setrlimit");
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_P(CopyFolderTest, FailedCopyLeavesTheOldCopyByteIdenticalAndNoLitter) {
    const std::string content(256 * 1024, 'n');
    const std::string oldCopy = "old backup\n" + std::string(1000, 'o');
    WriteFile(Src("big.bin"), content, k2020);
    MakeFolder(Copied(""));

    // The round without an old copy has to come first: it must leave nothing behind, and the
    // second round then plants the old copy it expects to keep.
    for (const bool oldCopyExists : {false, true}) {
        SCOPED_TRACE(oldCopyExists ? "replacement fails half way" : "new file fails half way");
        if (oldCopyExists) {
            WriteFile(Copied("big.bin"), oldCopy, k2020 - 60, 0640);
        }

        TCopyStats stats;
        {
            // The file of 256 KiB hits the limit after 64 KiB. The limit binds the whole process,
            // so it is confined to this block and gone before the checks run.
            const TFileSizeLimit limit(64 * 1024);
            stats = Copy();
        }

        EXPECT_EQ(stats.filesCopied, 0u);
        EXPECT_EQ(stats.failures, 1u);
        if (oldCopyExists) {
            EXPECT_EQ(ReadFileBytes(Copied("big.bin")), oldCopy);
            // The old time matters as much as the bytes: had it moved up to the source's, the next
            // run would take the stale copy for current.
            EXPECT_EQ(Attributes(Copied("big.bin")).st_mtim.tv_sec, k2020 - 60);
        }
        EXPECT_EQ(Names(Copied("")),
                  oldCopyExists ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{});
        EXPECT_EQ(NamesBesideTheIndex(backup), std::vector<std::string>{"src"})
            << "no temporaries are left";
    }
}

// Names that look like the copy's temporaries are the user's own: nothing of theirs is
// deleted, overwritten or in the way, not even in a folder with the staging folder's name that
// the copy did not make (what a killed run leaves is cleaned: see CopyCrashTest).
TEST_P(CopyFolderTest, NamesLikeTemporariesBelongToTheUser) {
    const std::string ours = ".tovanel-0123456789abcdef0123456789abcdef.tmp";
    const std::vector<std::string> usersFiles = {".a.txt.tovanel-tmp", ours, ".link.tovanel-tmp"};
    WriteFile(Src("a.txt"), "new", k2020);
    WriteFile(Src("fresh.txt"), "fresh", k2020);
    MakeLink("a.txt", Src("link"), k2020);
    MakeFolder(Copied(""));
    WriteFile(Copied("a.txt"), "old", k2020 - 60);
    for (const std::string& name : usersFiles) {
        WriteFile(Copied(name), "the user's " + name, k2020);
    }
    MakeFolder(Copied(".fresh.txt.tovanel-tmp"));
    // The user's folder already has the name the copy would stage under, and the file in it looks
    // like a temporary. The copy has to stage elsewhere, remove only its own folder at the end and
    // leave this one with its file.
    MakeFolder(backup + "/.tovanel-staging");
    WriteFile(backup + "/.tovanel-staging/" + ours, "the user's own", k2020);

    const TCopyStats stats = Copy();

    EXPECT_EQ(stats.failures, 0u);
    // The three copies are "a.txt", "fresh.txt" and the link; each has a neighbour in the backup
    // whose name resembles a temporary for it.
    EXPECT_EQ(stats.filesCopied, 3u);
    EXPECT_EQ(ReadFileBytes(Copied("a.txt")), "new");
    EXPECT_EQ(ReadFileBytes(Copied("fresh.txt")), "fresh");
    EXPECT_EQ(LinkTarget(Copied("link")), "a.txt");
    for (const std::string& name : usersFiles) {
        EXPECT_EQ(ReadFileBytes(Copied(name)), "the user's " + name);
    }
    EXPECT_TRUE(IsFolder(Copied(".fresh.txt.tovanel-tmp")));
    EXPECT_EQ(ReadFileBytes(backup + "/.tovanel-staging/" + ours), "the user's own");
    EXPECT_EQ(NamesBesideTheIndex(backup), (std::vector<std::string>{".tovanel-staging", "src"}))
        << "the copy's own staging folder is removed";
}

// However a pair lies (its destination beside, inside, equal to or above its source), folders
// of the user's with the staging folder's names, empty or holding a name like a temporary, and
// files named like the run's own notes, are the user's: nothing of theirs is removed or
// changed, where they are in a source they are copied like any other, and the copy adds
// nothing but copies of source entries.
TEST(CopyFolderStagingNames, UsersFoldersWithTheStagingNamesAreKeptWhateverThePairsShape) {
    const std::string temporaryLike = ".tovanel-0123456789abcdef0123456789abcdef.tmp";
    // One arrangement of source and destination. The folders are listed with parents before
    // children, because they are created in that order.
    struct TCase {
        const char* shape;
        std::string source; // in the tree
        std::string destination;
        std::string copyRoot;
        std::vector<std::string> folders; // a ".tovanel-staging" among them holds temporaryLike
        std::uint64_t copies;
    };
    // Expected copies are the two ordinary files plus what the user's folders hold in the source.
    // "beside" gives 3 with the file in "src/.tovanel-staging". "the same folder" gives 4, as the
    // note placed in the destination is then a source entry too. In "above" the copy root is the
    // source folder itself, so there is nothing to copy.
    const TCase cases[] = {
        {"beside",
         "src",
         "bk",
         "bk/src",
         {"src", "bk", "bk/.tovanel-staging", "bk/.tovanel-staging-2", "src/.tovanel-staging",
          "src/.tovanel-staging-2"},
         3},
        {"inside", "src", "src/bk", "src/bk/src",
         std::vector<std::string>{"src", "src/bk", "src/bk/.tovanel-staging",
                                  "src/.tovanel-staging"},
         3},
        {"the same folder", "src", "src", "src/src",
         std::vector<std::string>{"src", "src/.tovanel-staging", "src/.tovanel-staging-3"}, 4},
        {"above", "x/.tovanel-staging", "x", "x/.tovanel-staging",
         std::vector<std::string>{"x", "x/.tovanel-staging", "x/.tovanel-staging/.tovanel-staging"},
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.shape);
        TemporaryDirectory tree;
        for (const std::string& folder : c.folders) {
            MakeFolder(tree.Path(folder));
            // Only a name that ends in exactly these 16 characters gets a file; those with a
            // number after them stay empty, so both kinds of folder are tried.
            if (folder.size() >= 16 &&
                folder.compare(folder.size() - 16, 16, ".tovanel-staging") == 0)
                WriteFile(tree.Path(folder + "/" + temporaryLike), "the user's", k2020);
        }
        // Named like the note a run leaves while it makes or removes its staging folder.
        WriteFile(tree.Path(c.destination + "/.tovanel-0123456789abcdef.intent"), "the user's",
                  k2020);
        if (c.copies > 0) {
            WriteFile(tree.Path(c.source + "/a.txt"), "a", k2020);
            MakeFolder(tree.Path(c.source + "/sub"));
            WriteFile(tree.Path(c.source + "/sub/b.txt"), "b", k2020);
        }
        const std::map<std::string, std::string> before = TreeContents(tree.Path());

        TCopyStats first;
        CopyFolder(tree.Path(c.source), tree.Path(c.destination), first);
        // Taken between the two runs: compared with the tree before, it shows what the first run
        // did, and compared with the tree at the end, it shows that the second did nothing.
        const std::map<std::string, std::string> after = TreeContents(tree.Path());
        TCopyStats second;
        CopyFolder(tree.Path(c.source), tree.Path(c.destination), second);

        EXPECT_EQ(first.failures, 0u);
        EXPECT_EQ(first.filesCopied, c.copies);
        EXPECT_EQ(second.failures, 0u);
        EXPECT_EQ(second.filesCopied, 0u);
        for (const auto& [path, content] : before) {
            const auto kept = after.find(path);
            EXPECT_TRUE(kept != after.end() && kept->second == content) << path << " changed";
        }
        for (const auto& [path, content] : after) {
            // Entries that were there before were checked in the loop above. The copy root and the
            // checksum index are the only new entries allowed without an original in the source.
            if (before.count(path) != 0 || path == c.copyRoot ||
                path == c.destination + "/" + kChecksumIndexName)
                continue;
            // Calling rfind with position 0 tests for a prefix. A new entry is mapped back to its
            // original by swapping the roots: "bk/src/sub/b.txt" loses "bk/src" and becomes
            // "src/sub/b.txt", which must have existed with the same content. Anything new outside
            // the copy root finds no original and fails.
            const bool inCopy = path.rfind(c.copyRoot + "/", 0) == 0;
            const auto original =
                inCopy ? before.find(c.source + path.substr(c.copyRoot.size())) : before.end();
            EXPECT_TRUE(original != before.end() && original->second == content)
                << path << " is not a copy of a source entry";
        }
        EXPECT_EQ(TreeContents(tree.Path()), after) << "the second run changed the tree";
    }
}

// Here the staging name is taken by a file, so a folder of that name can be neither made nor
// entered, and the copy must still succeed without touching the file.
TEST_P(CopyFolderTest, StagingFolderNameTakenByAUserFileStillCopies) {
    WriteFile(Src("a.txt"), "new", k2020);
    WriteFile(backup + "/.tovanel-staging", "the user's file", k2020);

    const TCopyStats stats = Copy();

    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(ReadFileBytes(Copied("a.txt")), "new");
    EXPECT_EQ(ReadFileBytes(backup + "/.tovanel-staging"), "the user's file");
    EXPECT_EQ(Names(Copied("")), std::vector<std::string>{"a.txt"});
}

TEST_P(CopyFolderTest, SparseFileKeepsItsHoles) {
    // A file of 256 MiB with a single block of 4096 bytes at its middle, 128 MiB; the rest is a
    // hole made by ftruncate, which sets the size without writing.
    constexpr off_t kSize = off_t{256} << 20;
    const std::string data(4096, 'd');
    {
        const int file = open(Src("sparse.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        Check(file >= 0 && ftruncate(file, kSize) == 0 &&
                  pwrite(file, data.data(), data.size(), kSize / 2) ==
                      static_cast<ssize_t>(data.size()),
              "sparse file");
        close(file);
        SetTimes(Src("sparse.img"), k2020);
    }

    EXPECT_EQ(Copy().filesCopied, 1u);

    const struct stat copy = Attributes(Copied("sparse.img"));
    EXPECT_EQ(copy.st_size, kSize);
    // The unit of st_blocks is 512 bytes whatever the file system's block size. The copy must
    // occupy less than 1 MiB although its size is 256 MiB.
    EXPECT_LT(copy.st_blocks * 512, 1 << 20) << "the holes were filled in";
    const int file = open(Copied("sparse.img").c_str(), O_RDONLY | O_CLOEXEC);
    Check(file >= 0, "open copy");
    std::string read(data.size(), '\0');
    EXPECT_EQ(pread(file, read.data(), read.size(), kSize / 2), static_cast<ssize_t>(data.size()));
    EXPECT_EQ(read, data);
    // Looking for data from offset 0 must lead straight to the block in the middle, which shows
    // that the hole before it is a real one.
    EXPECT_EQ(lseek(file, 0, SEEK_DATA), kSize / 2);
    close(file);
}

TEST_P(CopyFolderTest, FileWrittenDuringTheCopyIsCountedAndCopiedByTheNextRun) {
    WriteFile(Src("growing.log"), std::string(1 << 20, 'g'), k2020);
    WriteFile(Src("quiet.txt"), "quiet", k2020);
    MakeFolder(Copied(""));
    WriteFile(Copied("growing.log"), "old copy", k2020 - 60);

    std::vector<TCopyFailure> named;
    TCopyStats during;
    {
        // A program appends to the log once its content is copied, before the copy is checked.
        const TWithHooks with([&](TCopyTestHooks& hooks) {
            hooks.beforeSourceCheck = [&](const std::string& name) {
                if (name == "growing.log")
                    std::ofstream(Src(name), std::ios::app) << "appended";
            };
        });
        CopyFolder(source, backup, during,
                   [&](const TCopyFailure& failure) { named.push_back(failure); });
    }

    EXPECT_EQ(during.failures, 1u);
    // The one copy is "quiet.txt": a source that changes under the copy costs only that file.
    EXPECT_EQ(during.filesCopied, 1u);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].path, Src("growing.log"));
    EXPECT_EQ(named[0].reason, "コピー中に変更されました");
    EXPECT_EQ(ReadFileBytes(Copied("growing.log")), "old copy") << "a cut-off copy took its place";
    // Ten seconds after the first date is newer than the old copy's, so the next run, now without
    // the hook, has to take this file and only this one.
    SetTimes(Src("growing.log"), k2020 + 10);
    EXPECT_EQ(Copy().filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(Copied("growing.log")), ReadFileBytes(Src("growing.log")));
}

// Copies are put in place only once they are durable: when making them so fails, none is, each
// is named, the old copies stay and nothing staged is left over.
TEST_P(CopyFolderTest, FailedSyncPutsNoCopyInPlaceAndNamesEach) {
    WriteFile(Src("new.txt"), "new", k2020);
    WriteFile(Src("changed.txt"), "changed", k2020);
    MakeFolder(Copied(""));
    WriteFile(Copied("changed.txt"), "old copy", k2020 - 60);

    std::vector<TCopyFailure> named;
    TCopyStats stats;
    {
        // The hook lives only for this run. The run at the end of the test has working syncs and
        // must copy both files, which shows that the failure left nothing that blocks a retry or
        // passes for a finished copy.
        const TWithHooks with([](TCopyTestHooks& hooks) { hooks.syncFails = [] { return true; }; });
        CopyFolder(source, backup, stats,
                   [&](const TCopyFailure& failure) { named.push_back(failure); });
    }

    EXPECT_EQ(stats.filesCopied, 0u);
    EXPECT_FALSE(Exists(Copied("new.txt")));
    EXPECT_EQ(ReadFileBytes(Copied("changed.txt")), "old copy");
    std::vector<std::string> paths;
    for (const TCopyFailure& failure : named) {
        EXPECT_EQ(failure.side, ::TSide::Destination);
        EXPECT_EQ(failure.reason, std::strerror(EIO));
        paths.push_back(failure.path);
    }
    // Looks for both files among the names instead of comparing the whole list, so further entries
    // are allowed. Each of them must still be counted and carry the same side and reason.
    EXPECT_NE(std::find(paths.begin(), paths.end(), Copied("new.txt")), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), Copied("changed.txt")), paths.end());
    EXPECT_EQ(stats.failures, named.size());
    EXPECT_EQ(NamesBesideTheIndex(backup), std::vector<std::string>{"src"})
        << "staged copies were left over";
    EXPECT_EQ(Copy().filesCopied, 2u);
}

// Another program creates a file under the copy's name while it is staged: that file stays,
// and the copy, which never got there, is counted and named as not copied.
TEST_P(CopyFolderTest, NameTakenMeanwhileKeepsTheOtherFileAndCountsTheCopyAsNotCopied) {
    WriteFile(Src("report.txt"), "ours", k2020);
    WriteFile(Src("other.txt"), "other", k2020);

    std::vector<TCopyFailure> named;
    TCopyStats stats;
    {
        const TWithHooks with([&](TCopyTestHooks& hooks) {
            // Fires when the copy is staged and about to take its final name, so an earlier test
            // for a free name cannot help: the step that puts a new file in place must itself
            // refuse to replace one that has appeared.
            hooks.beforeCommit = [&](const std::string& name) {
                if (name == "report.txt")
                    std::ofstream(Copied(name)) << "theirs";
            };
        });
        CopyFolder(source, backup, stats,
                   [&](const TCopyFailure& failure) { named.push_back(failure); });
    }

    EXPECT_EQ(ReadFileBytes(Copied("report.txt")), "theirs");
    EXPECT_EQ(ReadFileBytes(Copied("other.txt")), "other");
    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(stats.failures, 1u);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].path, Copied("report.txt"));
    EXPECT_EQ(named[0].side, ::TSide::Destination);
    // The text says that another program made a file of the same name during the copy.
    EXPECT_EQ(named[0].reason, "コピー中に別のプログラムが同じ名前のファイルを作りました");
    EXPECT_EQ(NamesBesideTheIndex(backup), std::vector<std::string>{"src"})
        << "the discarded copy was left";
}

// A file changed again in the same two-second step as its copy would look up to date for
// good; its copy is dated a step earlier, so the next run takes the change.
TEST_P(CopyFolderTest, FileChangedInTheStepOfItsCopyIsCopiedAgain) {
    WriteFile(Src("note.txt"), "first", time(nullptr));
    // Dates the file again right before the copy, since writing it took time and the test needs
    // source and copy to fall into one step if possible.
    SetTimes(Src("note.txt"), time(nullptr)); // now, to the second

    ASSERT_EQ(Copy().filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(Copied("note.txt")), "first");
    {
        // The rewrite may land in the same two-second step as the first version. With a source of
        // second 1000, a copy dated 1000 would look current for good; dated 998 it is a step
        // behind, and the file is taken again.
        std::ofstream change(Src("note.txt"), std::ios::binary | std::ios::trunc);
        change << "second";
    }

    EXPECT_EQ(Copy().filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(Copied("note.txt")), "second");
}

// The stamp is the time written on the copy, worked out from the source's time and the moment the
// source was checked. A source of 1000 checked at 1002 is still too fresh and gives 998; checked
// at 1003 it keeps 1000. The nanoseconds pass through unchanged.
TEST(CopyStamp, DatesACopyOneStepEarlierOnlyWhileItsSourceMayStillChangeUnseen) {
    const struct {
        std::int64_t modified;
        std::int64_t checked;
        std::int64_t stamp;
    } cases[] = {
        {1000, 1000, 998},  {1001, 1001, 999},  {1000, 1001, 998},
        {1000, 1002, 998},  {1000, 1003, 1000}, {1000, 5000, 1000},
        {1004, 1001, 1004}, {2000, 1000, 2000}, // a skewed clock's future time is kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.modified) + " checked at " + std::to_string(c.checked));
        const TStamp stamp = CopyStamp({c.modified, 5}, {c.checked, 0});
        EXPECT_EQ(stamp.seconds, c.stamp);
        EXPECT_EQ(stamp.nanoseconds, 5);
    }
}

// Builds a chain of folders through descriptors, as paths this long cannot be used.
void MakeDeepChain(const std::string& top, const std::string& name, int depth,
                   const std::string& content) {
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(folder >= 0, "open " + top);
    for (int level = 0; level < depth; ++level) {
        // An existing level is accepted, so a chain can be laid over one that is partly there; the
        // file at the bottom must be new, as O_EXCL demands below.
        Check(mkdirat(folder, name.c_str(), 0755) == 0 || errno == EEXIST, "mkdirat");
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The parent is closed as soon as its child is open, before the result is checked, so no
        // more than two folders are held at a time whatever the depth.
        close(folder);
        Check(next >= 0, "openat");
        folder = next;
    }
    const int file = openat(folder, "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    close(folder);
    Check(file >= 0 &&
              write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
          "write bottom.txt");
    close(file);
}

std::string ReadDeepChain(const std::string& top, const std::string& name, int depth) {
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stops at the first level that cannot be opened; folder is then negative and the check after
    // the loop reports it.
    for (int level = 0; level < depth && folder >= 0; ++level) {
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        folder = next;
    }
    Check(folder >= 0, "open chain");
    const int file = openat(folder, "bottom.txt", O_RDONLY | O_CLOEXEC);
    close(folder);
    Check(file >= 0, "open bottom.txt");
    char buffer[64];
    const ssize_t length = read(file, buffer, sizeof buffer);
    close(file);
    // Reads at most 64 bytes, enough for the short texts used here. A failed read returns -1,
    // which is raised to 0 to give an empty string and not an enormous length.
    return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
}

TEST_P(CopyFolderTest, TreeDeeperThanThePathLimitIsCopied) {
    // Each level adds 61 bytes with its slash, so 150 levels make 9,150, while Linux takes no more
    // than 4,096 in one path. A single name of 60 bytes is well within limits, so it is the depth
    // alone that a copy working with whole paths would fail on.
    const std::string name(60, 'd');
    const int depth = 150; // about 9,000 bytes of path, twice the limit
    MakeDeepChain(source, name, depth, "deep");

    const TCopyStats stats = Copy();

    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(ReadDeepChain(Copied(""), name, depth), "deep");
}

// Lowers the soft limit of open descriptors for the life of the object.
class TOpenFileLimit {
public:
    explicit TOpenFileLimit(rlim_t descriptors) {
        Check(getrlimit(RLIMIT_NOFILE, &saved_) == 0, "getrlimit");
        // As with the file size, only the soft limit moves, so the destructor can restore it
        // without privileges. Descriptors already open stay valid; opening further ones fails once
        // the numbers below the limit are used up.
        const rlimit limited = {descriptors, saved_.rlim_max};
        Check(setrlimit(RLIMIT_NOFILE, &limited) == 0, "setrlimit");
    }
    ~TOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    TOpenFileLimit(const TOpenFileLimit&) = delete;
    TOpenFileLimit& operator=(const TOpenFileLimit&) = delete;

private:
    rlimit saved_{};
};

TEST_P(CopyFolderTest, TreeDeeperThanTheOpenFileLimitIsCopied) {
    // The whole path is only about 2,000 bytes, within the path limit, so this test isolates the
    // descriptors. At 400 not even one a level can be held, which forces the walk to give up upper
    // levels and find its way back to them.
    const int depth = 1000; // two descriptors a level would need 2,000
    MakeDeepChain(source, "d", depth, "deep");

    TCopyStats stats;
    {
        // Ends with the block, so the check of the result works under the normal limit.
        const TOpenFileLimit limit(400);
        stats = Copy();
    }

    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(ReadDeepChain(Copied(""), "d", depth), "deep");
}

// Desktops may start programs with a low limit: every level's file of a deep tree still
// arrives, and none is taken for a folder moved away.
TEST_P(CopyFolderTest, EveryLevelOfADeepTreeArrivesUnderLowOpenFileLimits) {
    constexpr int kDepth = 300;
    std::string relative = "d";
    // The path grows by one "/d" after each round, and each file holds the number of its level, so
    // a file that arrives at the wrong depth is noticed.
    for (int level = 0; level < kDepth; ++level, relative += "/d") {
        MakeFolder(Src(relative));
        WriteFile(Src(relative + "/f.txt"), std::to_string(level), k2020);
    }
    for (const rlim_t descriptors : {256, 128, 64}) {
        SCOPED_TRACE(descriptors);
        // Without this the files copied under the previous limit would be up to date and the round
        // would copy none of the 300.
        RemoveTree(Copied(""));
        TCopyStats stats;
        {
            const TOpenFileLimit limit(descriptors);
            stats = Copy();
        }
        EXPECT_EQ(stats.failures, 0u);
        EXPECT_EQ(stats.filesCopied, static_cast<std::uint64_t>(kDepth));
        relative = "d";
        for (int level = 0; level < kDepth; ++level, relative += "/d")
            ASSERT_EQ(ReadFileBytes(Copied(relative + "/f.txt")), std::to_string(level));
    }
}

} // namespace
