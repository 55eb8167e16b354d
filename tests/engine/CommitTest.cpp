// What putting copies in place meets, on every system: a nearly full backup drive (writing a copy
// meets the drive's own "disk full" error, and the run makes room by putting the copies it has in
// place), and a newer copy that another run put there meanwhile.
#include "engine/ChecksumIndex.h"
#include "engine/CopyFolder.h"

#include "CopyHooksScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
constexpr unsigned long kDiskFull = ERROR_DISK_FULL;
#else
#include <cerrno>
constexpr unsigned long kDiskFull = ENOSPC;
#endif

namespace {

void WriteFile(const std::string& path, const std::string& content, std::int64_t time) {
    {
        std::ofstream file(PathOf(path), std::ios::binary | std::ios::trunc);
        file << content;
        ASSERT_TRUE(file.good()) << path;
    }
    SetModifiedTime(path, time);
}

// The drive here has room for three new copies beside the old ones, and each copy put in place
// frees its old one's room. Every file arrives in one run.
TEST(Commit, NearlyFullDriveTakesEveryReplacedFileInOneRun) {
    const TemporaryDirectory root;
    for (const char* folder : {"src", "dst", "dst/src"})
        std::filesystem::create_directory(PathOf(root.Path(folder)));
    constexpr int kFiles = 10;
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(root.Path("src/f" + std::to_string(i)), "new", 1600000000);
        WriteFile(root.Path("dst/src/f" + std::to_string(i)), "old", 1500000000);
    }
    int staged = 0; // and not put in place yet
    const TWithHooks with([&](TCopyTestHooks& hooks) {
        hooks.writeError = [&](const std::string&) -> unsigned long {
            if (staged == 3)
                return kDiskFull;
            ++staged;
            return 0;
        };
        hooks.beforeCommit = [&](const std::string&) { --staged; };
    });

    std::vector<TCopyFailure> named;
    TCopyStats stats;
    CopyFolder(root.Path("src"), root.Path("dst"), stats,
               [&](const TCopyFailure& failure) { named.push_back(failure); });

    EXPECT_EQ(stats.failures, 0u) << (named.empty() ? "" : named[0].path + ": " + named[0].reason);
    EXPECT_EQ(stats.filesCopied, static_cast<std::uint64_t>(kFiles));
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(ReadFileBytes(root.Path("dst/src/f" + std::to_string(i))), "new") << i;
}

// Another run (from another settings file, say) put a newer copy in place while this run's
// older one waited for its batch: the newer stays.
TEST(Commit, NeverReplacesACopyNewerThanItsOwn) {
    const TemporaryDirectory root;
    for (const char* folder : {"src", "dst", "dst/src"})
        std::filesystem::create_directory(PathOf(root.Path(folder)));
    WriteFile(root.Path("src/report.txt"), "v1", 1600000000);
    WriteFile(root.Path("dst/src/report.txt"), "v0", 1500000000);
    const TWithHooks with([&](TCopyTestHooks& hooks) {
        hooks.beforeCommit = [&](const std::string&) {
            WriteFile(root.Path("dst/src/report.txt"), "v2", 1700000000);
        };
    });

    TCopyStats stats;
    CopyFolder(root.Path("src"), root.Path("dst"), stats);

    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(ReadFileBytes(root.Path("dst/src/report.txt")), "v2");
    EXPECT_EQ(ModifiedTime(root.Path("dst/src/report.txt")), 1700000000);
    EXPECT_EQ((std::vector<std::string>{kChecksumIndexName, "src"}), [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf(root.Path("dst"))))
            names.push_back(TextOf(entry.path().filename()));
        return names;
    }()) << "nothing of the run is left beside the copy";
}

// A folder of the backup moved away (out of the backup) while its copies waited: none of them
// goes into it where it is now, and each is named as not copied.
TEST(Commit, FolderMovedOutOfTheBackupTakesNoCopy) {
    const TemporaryDirectory root;
    for (const char* folder : {"src", "src/sub", "dst"})
        std::filesystem::create_directory(PathOf(root.Path(folder)));
    WriteFile(root.Path("src/top.txt"), "top", 1600000000);
    WriteFile(root.Path("src/sub/a.txt"), "a", 1600000000);
    WriteFile(root.Path("src/sub/b.txt"), "b", 1600000000);
    bool moved = false;
    const TWithHooks with([&](TCopyTestHooks& hooks) {
        hooks.beforeCommit = [&](const std::string& name) {
            if (!moved && name != "top.txt") {
                std::filesystem::rename(PathOf(root.Path("dst/src/sub")),
                                        PathOf(root.Path("elsewhere")));
                moved = true;
            }
        };
    });

    std::vector<TCopyFailure> named;
    TCopyStats stats;
    CopyFolder(root.Path("src"), root.Path("dst"), stats,
               [&](const TCopyFailure& failure) { named.push_back(failure); });

    ASSERT_TRUE(moved);
    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(stats.failures, 2u);
    EXPECT_EQ(ReadFileBytes(root.Path("dst/src/top.txt")), "top");
    EXPECT_TRUE(std::filesystem::is_empty(PathOf(root.Path("elsewhere"))))
        << "copies went into the folder where it was moved";
}

// A batch waits a few seconds at the most: a kill or a pulled drive loses at most those seconds
// of copying. With no wait, each copy is in place before the next one is read.
TEST(Commit, ABatchIsPutInPlaceOnceItHasWaitedItsTime) {
    const TemporaryDirectory root;
    for (const char* folder : {"src", "dst"})
        std::filesystem::create_directory(PathOf(root.Path(folder)));
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteFile(root.Path(std::string("src/") + name), name, 1600000000);
    const std::chrono::milliseconds before = SetBatchWaitForTesting(std::chrono::milliseconds(0));
    std::vector<std::string> inPlaceBeforeEachRead;
    {
        const TWithHooks with([&](TCopyTestHooks& hooks) {
            hooks.beforeSourceCheck = [&](const std::string&) {
                std::size_t inPlace = 0;
                for (const char* name : {"a.txt", "b.txt", "c.txt"})
                    inPlace +=
                        std::filesystem::exists(PathOf(root.Path(std::string("dst/src/") + name)));
                inPlaceBeforeEachRead.push_back(std::to_string(inPlace));
            };
        });
        TCopyStats stats;
        CopyFolder(root.Path("src"), root.Path("dst"), stats);
        EXPECT_EQ(stats.filesCopied, 3u);
    }
    SetBatchWaitForTesting(before);
    EXPECT_EQ(inPlaceBeforeEachRead, (std::vector<std::string>{"0", "1", "2"}));
}

} // namespace
