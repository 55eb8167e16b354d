// Copies killed at random moments, alone or while a second run of the same pair goes on:
// afterwards every file of the backup is either its old copy or the complete new one with
// the source's time, and a later run finishes the job and leaves nothing of the killed ones.
// Each killed copy is this test program run again in a child process, on every system.
#include "engine/CopyFolder.h"

#include "engine/Checksum.h"
#include "engine/ChecksumIndex.h"

#include "ChildProcess.h"
#include "CopyHooksScope.h"
#include "ReadAheadScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kOld = 1500000000;
constexpr std::int64_t kNew = 1600000000;

// Links are copied on POSIX only: Windows' copy refuses them without a privilege tests lack.
#ifdef _WIN32
constexpr bool kLinks = false;
#else
constexpr bool kLinks = true;
#endif

// Fewer under Wine, where starting a process takes about a second; the kills of runs keeping
// versions fall within the time a child's copy takes, its start included.
#ifdef _WIN32
constexpr int kTrials = 12;
constexpr int kKillWithinMs = 2500;
#else
constexpr int kTrials = 24;
constexpr int kKillWithinMs = 400;
#endif

// How a child's copy ends when nothing kills it: codes that neither a crash nor GoogleTest gives.
constexpr int kCopied = 20;
constexpr int kCopiedWithFailures = 21;
constexpr int kEndedAtTheStep = 22;

const char* const kCopyChild = "CopyCrashChild.DISABLED_CopyBesideReadingThreads";
const char* const kStagingChild = "CopyCrashChild.DISABLED_CopyEndedAtAStagingStep";
const char* const kVersionsChild = "CopyCrashChild.DISABLED_CopyKeepingVersions";
const char* const kVersionsRun = "2026-12-18_120000";
const char* const kNextVersionsRun = "2026-12-18_120001"; // the run after the killed one

struct TFileCase {
    std::string name;
    std::string oldContent; // empty: no old copy
    std::string newContent;
};

std::vector<TFileCase> MakeCases() {
    std::vector<TFileCase> cases;
    for (int i = 0; i < 48; ++i) {
        const std::string name = (i % 3 == 0   ? "a/"
                                  : i % 3 == 1 ? "a/b/"
                                               : "") +
                                 std::string("f") + std::to_string(i) + ".bin";
        const std::size_t size = 4096 + static_cast<std::size_t>(i) * 24 * 1024;
        const std::string fresh(size, static_cast<char>('A' + i % 26));
        const std::string old = i % 2 == 0 ? std::string(size / 3 + 1, 'o') : std::string();
        cases.push_back({name, old, fresh});
    }
    return cases;
}

void MakeFolder(const std::string& path) {
    if (!std::filesystem::create_directory(PathOf(path)))
        throw std::runtime_error(path + " was there already");
}

void WriteFile(const std::string& path, const std::string& content, std::int64_t time) {
    {
        std::ofstream file(PathOf(path), std::ios::binary | std::ios::trunc);
        file << content;
        if (!file.good())
            throw std::runtime_error("cannot write " + path);
    }
    SetModifiedTime(path, time);
}

void MakeLink(const std::string& target, const std::string& path, std::int64_t time) {
    std::filesystem::create_symlink(PathOf(target), PathOf(path));
    SetModifiedTime(path, time);
}

std::string LinkTarget(const std::string& path) {
    return TextOf(std::filesystem::read_symlink(PathOf(path)));
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(PathOf(path)));
}

// Every path below a folder, with "/" between names, sorted; links are not followed.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> paths;
    const std::filesystem::path top = PathOf(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        std::string path = TextOf(entry.path().lexically_relative(top));
        std::replace(path.begin(), path.end(), '\\', '/');
        paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The copy that a test below runs in a child process, of the pair the environment names. It
// ends the process itself, with a code that tells how the copy went.
void CopyInThisChild() {
    const char* source = std::getenv("TOVANEL_CRASH_SOURCE");
    const char* destination = std::getenv("TOVANEL_CRASH_DESTINATION");
    ASSERT_TRUE(source != nullptr && destination != nullptr);
    const char* versions = std::getenv("TOVANEL_CRASH_VERSIONS");
    TCopyStats stats;
    CopyFolder(source, destination, stats, {}, {}, nullptr,
               {versions != nullptr ? versions : "", {}});
    EndThisProcess(stats.failures == 0 ? kCopied : kCopiedWithFailures);
}

TEST(CopyCrashChild, DISABLED_CopyBesideReadingThreads) {
    const TReadAheadFromTheStart readingAhead; // the threads are alive when the copy is killed
    CopyInThisChild();
}

// Ends at the staging step that TOVANEL_CRASH_STEP names, as a kill there would.
TEST(CopyCrashChild, DISABLED_CopyEndedAtAStagingStep) {
    const char* step = std::getenv("TOVANEL_CRASH_STEP");
    ASSERT_NE(step, nullptr);
    const TWithHooks endedAtTheStep([step](TCopyTestHooks& hooks) {
        hooks.stagingStep = [step](const std::string& at) {
            if (at == step)
                EndThisProcess(kEndedAtTheStep);
        };
    });
    CopyInThisChild();
}

// Keeping the old copies as versions; ended at the commit TOVANEL_CRASH_COMMIT counts to, if set.
TEST(CopyCrashChild, DISABLED_CopyKeepingVersions) {
    const char* commit = std::getenv("TOVANEL_CRASH_COMMIT");
    int commits = 0;
    const TWithHooks endedAtTheCommit([&](TCopyTestHooks& hooks) {
        hooks.beforeCommit = [&](const std::string&) {
            if (commit != nullptr && ++commits == std::atoi(commit))
                EndThisProcess(kEndedAtTheStep);
        };
    });
    CopyInThisChild();
}

class CopyCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"src", "src/a", "src/a/b"})
            MakeFolder(tree.Path(folder));
        for (const TFileCase& c : cases)
            WriteFile(tree.Path("src/" + c.name), c.newContent, kNew);
        if (kLinks)
            MakeLink("a/b", tree.Path("src/link"), kNew);
    }

    // The backup as an earlier run left it: old copies of every other file, an old link.
    void ResetBackup() {
        RemoveTree(tree.Path("bk"));
        for (const char* folder : {"bk", "bk/src", "bk/src/a", "bk/src/a/b"})
            MakeFolder(tree.Path(folder));
        for (const TFileCase& c : cases) {
            if (!c.oldContent.empty())
                WriteFile(Backup(c.name), c.oldContent, kOld);
        }
        if (kLinks)
            MakeLink("old-target", Backup("link"), kOld);
    }

    std::string Backup(const std::string& name) const { return tree.Path("bk/src/" + name); }

    // Every old content is still findable: at its path, or in the run's versions.
    void ExpectEveryOldContentKept() const {
        for (const TFileCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.oldContent.empty())
                continue;
            const auto keptIn = [&](const char* run) {
                const std::string kept =
                    tree.Path("bk/.tovanel-versions/") + run + "/src/" + c.name;
                return Exists(kept) && ReadFileBytes(kept) == c.oldContent;
            };
            const bool atItsPath =
                Exists(Backup(c.name)) && ReadFileBytes(Backup(c.name)) == c.oldContent;
            EXPECT_TRUE(atItsPath || keptIn(kVersionsRun) || keptIn(kNextVersionsRun))
                << "the old content is lost";
        }
    }

    // The pair for a child's copy, and the staging step it ends at if any.
    TChildProcess::TEnvironment Pair(const std::string& step = {}) const {
        TChildProcess::TEnvironment variables = {{"TOVANEL_CRASH_SOURCE", tree.Path("src")},
                                                 {"TOVANEL_CRASH_DESTINATION", tree.Path("bk")}};
        if (!step.empty())
            variables.push_back({"TOVANEL_CRASH_STEP", step});
        return variables;
    }

    // Every entry is old and whole, or new and whole with the source's time.
    void ExpectEveryFileOldOrNew() const {
        for (const TFileCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (!Exists(Backup(c.name))) {
                EXPECT_TRUE(c.oldContent.empty()) << "an old copy vanished";
                continue;
            }
            const std::string content = ReadFileBytes(Backup(c.name));
            const std::int64_t time = ModifiedTime(Backup(c.name));
            if (content == c.newContent) {
                EXPECT_EQ(time, kNew);
            } else {
                EXPECT_TRUE(content == c.oldContent)
                    << "neither the old nor the new copy: " << content.size() << " bytes";
                EXPECT_EQ(time, kOld);
            }
        }
        if (kLinks) {
            const std::string link = LinkTarget(Backup("link"));
            EXPECT_TRUE(link == "a/b" || link == "old-target") << link;
            EXPECT_EQ(ModifiedTime(Backup("link")), link == "a/b" ? kNew : kOld);
        }
    }

    // Every row of the checksum index stands for the copy at its path as it is: a killed run
    // never leaves a row for a copy it did not put on the drive. Complete: a row for every file.
    void ExpectIndexClaimsOnlyWhatIsThere(bool complete) const {
        std::string why;
        const auto index = TChecksumIndex::Open(tree.Path("bk"), why);
        ASSERT_NE(index, nullptr) << why;
        std::vector<std::string> recorded;
        for (const TIndexedCopy& row : index->All()) {
            SCOPED_TRACE(row.path);
            const std::string copy = tree.Path("bk/" + row.path);
            ASSERT_TRUE(Exists(copy)) << "a row for a copy that is not there";
            const std::string content = ReadFileBytes(copy);
            TChecksummer sum;
            sum.Add(content.data(), content.size());
            EXPECT_EQ(row.size, content.size());
            EXPECT_EQ(row.modified, ModifiedTime(copy));
            EXPECT_EQ(row.checksum, sum.Result());
            EXPECT_FALSE(row.firstSeen);
            recorded.push_back(row.path);
        }
        if (complete) {
            std::vector<std::string> files;
            for (const TFileCase& c : cases)
                files.push_back("src/" + c.name);
            std::sort(files.begin(), files.end());
            EXPECT_EQ(recorded, files);
        }
    }

    // Every copy new, and nothing else below the backup but the checksum index: no staging
    // folder, no temporary.
    void ExpectCompleteAndClean() const {
        std::vector<std::string> expected = {"src", "src/a", "src/a/b", kChecksumIndexName};
        for (const TFileCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(ReadFileBytes(Backup(c.name)) == c.newContent) << "not the new copy";
            EXPECT_EQ(ModifiedTime(Backup(c.name)), kNew);
            expected.push_back("src/" + c.name);
        }
        if (kLinks) {
            EXPECT_EQ(LinkTarget(Backup("link")), "a/b");
            EXPECT_EQ(ModifiedTime(Backup("link")), kNew);
            expected.push_back("src/link");
        }
        std::sort(expected.begin(), expected.end());
        const std::vector<std::string> left = Entries(tree.Path("bk"));
        std::vector<std::string> extra;
        std::vector<std::string> missing;
        std::set_difference(left.begin(), left.end(), expected.begin(), expected.end(),
                            std::back_inserter(extra));
        std::set_difference(expected.begin(), expected.end(), left.begin(), left.end(),
                            std::back_inserter(missing));
        // SQLite's journal may outlive a killed run until the index is written again.
        extra.erase(
            std::remove(extra.begin(), extra.end(), std::string(kChecksumIndexName) + "-journal"),
            extra.end());
        EXPECT_EQ(extra, std::vector<std::string>()) << "left besides the copies";
        EXPECT_EQ(missing, std::vector<std::string>());
    }

    TemporaryDirectory tree;
    const std::vector<TFileCase> cases = MakeCases();
};

// A child's copy that was killed, or ended by itself as a copy does.
void ExpectEndedAsACopy(TChildProcess& child, bool killed) {
    const int code = child.Wait();
    EXPECT_TRUE(code == kCopied || code == kCopiedWithFailures ||
                (killed && code == kKilledExitCode))
        << "the child ended with " << code << ":\n"
        << child.Output();
}

TEST_F(CopyCrashTest, KilledRunsLeaveEveryFileOldOrNewAndTheNextRunCompletes) {
    const TReadAheadFromTheStart readingAhead; // in the next runs here as in the children
    ResetBackup();
    // The kills fall within the time a whole copy takes in a child, its start-up included: most
    // of it under Wine.
    const auto started = std::chrono::steady_clock::now();
    {
        TChildProcess whole(kCopyChild, Pair());
        ASSERT_EQ(whole.Wait(), kCopied) << whole.Output();
    }
    ExpectIndexClaimsOnlyWhatIsThere(true);
    const std::int64_t fullCopy =
        std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
    ExpectCompleteAndClean();

    // TOVANEL_CRASH_SEED repeats a failed trial's moments.
    const char* given = std::getenv("TOVANEL_CRASH_SEED");
    const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                           : std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TOVANEL_CRASH_SEED)");
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> moment(0, fullCopy);
    enum TRivals { Alone, BesideASecondRun, BothKilled };
    for (int trial = 0; trial < kTrials; ++trial) {
        const auto rivals = static_cast<TRivals>(trial % 3);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", variant " + std::to_string(rivals));
        ResetBackup();
        TChildProcess victim(kCopyChild, Pair());
        std::optional<TChildProcess> second;
        if (rivals != Alone)
            second.emplace(kCopyChild, Pair());
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        victim.Kill();
        if (rivals == BothKilled)
            second->Kill();
        ExpectEndedAsACopy(victim, true);
        if (second)
            ExpectEndedAsACopy(*second, rivals == BothKilled);

        ExpectEveryFileOldOrNew();
        ExpectIndexClaimsOnlyWhatIsThere(false);

        TCopyStats stats;
        CopyFolder(tree.Path("src"), tree.Path("bk"), stats);
        EXPECT_EQ(stats.failures, 0u);
        ExpectCompleteAndClean();
        ExpectIndexClaimsOnlyWhatIsThere(false);
    }
}

// A run killed at any step of making or removing its staging folder leaves nothing that the
// next run does not remove: the kill is taken at each step in turn.
TEST_F(CopyCrashTest, KilledWhileItsStagingFolderIsMadeOrRemovedLeavesNothingAfterTheNextRun) {
    for (const std::string step : {"announced", "made", "marked", "unmarked", "removed"}) {
        SCOPED_TRACE(step);
        ResetBackup();
        TChildProcess child(kStagingChild, Pair(step));
        ASSERT_EQ(child.Wait(), kEndedAtTheStep) << "the step was not reached:\n" << child.Output();

        TCopyStats stats;
        CopyFolder(tree.Path("src"), tree.Path("bk"), stats);
        EXPECT_EQ(stats.failures, 0u);
        ExpectCompleteAndClean();
    }
}

// Killed while it keeps versions, at random moments and between keeping an old copy and
// replacing it: every path old or new, every old content at its path or in the versions, and
// the next run completes, keeping what it replaces.
TEST_F(CopyCrashTest, KilledWhileKeepingVersionsLosesNoOldContent) {
    std::mt19937 random(std::random_device{}());
    for (int trial = 0; trial < kTrials / 2 + 1; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        ResetBackup();
        TChildProcess::TEnvironment variables = Pair();
        variables.push_back({"TOVANEL_CRASH_VERSIONS", kVersionsRun});
        const bool atACommit = trial == 0;
        if (atACommit)
            variables.push_back({"TOVANEL_CRASH_COMMIT", "5"});
        TChildProcess victim(kVersionsChild, variables);
        if (atACommit) {
            ASSERT_EQ(victim.Wait(), kEndedAtTheStep) << victim.Output();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % kKillWithinMs));
            victim.Kill();
            ExpectEndedAsACopy(victim, true);
        }
        {
            SCOPED_TRACE("after the kill");
            ExpectEveryFileOldOrNew();
            ExpectEveryOldContentKept();
            ExpectIndexClaimsOnlyWhatIsThere(false);
        }

        SCOPED_TRACE("after the next run");
        TCopyStats stats;
        CopyFolder(tree.Path("src"), tree.Path("bk"), stats, {}, {}, nullptr,
                   {kNextVersionsRun, {}});
        EXPECT_EQ(stats.failures, 0u);
        for (const TFileCase& c : cases)
            EXPECT_EQ(ReadFileBytes(Backup(c.name)), c.newContent) << c.name;
        ExpectEveryOldContentKept();
    }
}

} // namespace
