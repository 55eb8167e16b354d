// Copies killed at random moments, alone or while a second run of the same pair goes on:
// afterwards every file of the backup is either its old copy or the complete new one with
// the source's time, and a later run finishes the job and leaves nothing of the killed ones.
#include "engine/CopyFolder.h"

#include "CopyHooksScope.h"
#include "FileTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace {

constexpr time_t kOld = 1500000000;
constexpr time_t kNew = 1600000000;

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

pid_t StartCopy(const std::string& source, const std::string& destination) {
    const pid_t child = fork();
    Check(child >= 0, "fork");
    if (child == 0) {
        TCopyStats stats;
        CopyFolder(source, destination, stats);
        _exit(stats.failures == 0 ? 0 : 1);
    }
    return child;
}

void Reap(pid_t child) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

class CopyCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"src", "src/a", "src/a/b"})
            MakeFolder(tree.Path(folder));
        for (const TFileCase& c : cases)
            WriteFile(tree.Path("src/" + c.name), c.newContent, kNew);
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
        MakeLink("old-target", Backup("link"), kOld);
    }

    std::string Backup(const std::string& name) const { return tree.Path("bk/src/" + name); }

    // Every entry is old and whole, or new and whole with the source's time.
    void ExpectEveryFileOldOrNew() const {
        for (const TFileCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (!Exists(Backup(c.name))) {
                EXPECT_TRUE(c.oldContent.empty()) << "an old copy vanished";
                continue;
            }
            const std::string content = ReadFileBytes(Backup(c.name));
            const time_t time = Attributes(Backup(c.name)).st_mtim.tv_sec;
            if (content == c.newContent) {
                EXPECT_EQ(time, kNew);
            } else {
                EXPECT_EQ(content, c.oldContent) << "neither the old nor the new copy";
                EXPECT_EQ(time, kOld);
            }
        }
        const std::string link = LinkTarget(Backup("link"));
        EXPECT_TRUE(link == "a/b" || link == "old-target") << link;
        EXPECT_EQ(Attributes(Backup("link")).st_mtim.tv_sec, link == "a/b" ? kNew : kOld);
    }

    void ExpectCompleteAndClean() const {
        for (const TFileCase& c : cases) {
            EXPECT_EQ(ReadFileBytes(Backup(c.name)), c.newContent) << c.name;
        }
        EXPECT_EQ(LinkTarget(Backup("link")), "a/b");
        EXPECT_EQ(Names(tree.Path("bk")), std::vector<std::string>{"src"});
        EXPECT_EQ(
            Names(Backup("a/b")).size(),
            static_cast<std::size_t>(std::count_if(
                cases.begin(), cases.end(), [](auto& c) { return c.name.rfind("a/b/", 0) == 0; })))
            << "something besides the copies is left in a folder: "
            << ::testing::PrintToString(Names(Backup("a/b")));
    }

    TemporaryDirectory tree;
    const std::vector<TFileCase> cases = MakeCases();
};

TEST_F(CopyCrashTest, KilledRunsLeaveEveryFileOldOrNewAndTheNextRunCompletes) {
    const TReadAheadFromTheStart readingAhead; // the threads are alive when a run is killed
    ResetBackup();
    const auto started = std::chrono::steady_clock::now();
    Reap(StartCopy(tree.Path("src"), tree.Path("bk")));
    const auto fullCopy = std::max<long>(1, std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - started)
                                                .count());

    // TOVANEL_CRASH_SEED repeats a failed trial's moments.
    const char* given = std::getenv("TOVANEL_CRASH_SEED");
    const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                           : std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TOVANEL_CRASH_SEED)");
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, fullCopy);
    enum TRivals { Alone, BesideASecondRun, BothKilled };
    for (int trial = 0; trial < 24; ++trial) {
        const auto rivals = static_cast<TRivals>(trial % 3);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", variant " + std::to_string(rivals));
        ResetBackup();
        const pid_t victim = StartCopy(tree.Path("src"), tree.Path("bk"));
        const pid_t second = rivals == Alone ? -1 : StartCopy(tree.Path("src"), tree.Path("bk"));
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(victim, SIGKILL);
        if (rivals == BothKilled)
            kill(second, SIGKILL);
        Reap(victim);
        if (second > 0)
            Reap(second);

        ExpectEveryFileOldOrNew();

        TCopyStats stats;
        CopyFolder(tree.Path("src"), tree.Path("bk"), stats);
        EXPECT_EQ(stats.failures, 0u);
        ExpectCompleteAndClean();
    }
}

// A run killed at any step of making or removing its staging folder leaves nothing that the
// next run does not remove: the kill is taken at each step in turn.
TEST_F(CopyCrashTest, KilledWhileItsStagingFolderIsMadeOrRemovedLeavesNothingAfterTheNextRun) {
    for (const std::string step : {"announced", "made", "marked", "unmarked", "removed"}) {
        SCOPED_TRACE(step);
        ResetBackup();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const TWithHooks killed([&](TCopyTestHooks& hooks) {
                hooks.stagingStep = [&](const std::string& at) {
                    if (at == step)
                        _exit(9);
                };
            });
            TCopyStats stats;
            CopyFolder(tree.Path("src"), tree.Path("bk"), stats);
            _exit(0);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the step was not reached";

        TCopyStats stats;
        CopyFolder(tree.Path("src"), tree.Path("bk"), stats);
        EXPECT_EQ(stats.failures, 0u);
        ExpectCompleteAndClean();
    }
}

} // namespace
