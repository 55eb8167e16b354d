// Copies onto real file systems of their own, mounted from images: a power cut simulated by
// taking the image as the device holds it the moment the copy returns, and a FAT drive.
// They need root, loop devices and FUSE (Debian: e2fsprogs, dosfstools, fusefat); a machine
// without them skips these tests and says why.
#include "engine/ChecksumIndex.h"
#include "engine/CopyFolder.h"
#include "system/System.h"

#include "CopyHooksScope.h"
#include "FileTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>

namespace {

constexpr time_t k2020 = 1577836800; // an even second: FAT keeps two-second steps

// Runs a program to its end with its output discarded; true when it exits with one of `ok`.
bool RunProgram(const std::vector<std::string>& command, std::initializer_list<int> ok = {0}) {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && std::find(ok.begin(), ok.end(), WEXITSTATUS(status)) != ok.end();
}

// A file system image mounted for the life of the object.
class TMountedImage {
public:
    TMountedImage(const TemporaryDirectory& tree, const std::string& name)
        : tree_(tree), name_(name) {}
    ~TMountedImage() { Unmount(); }
    TMountedImage(const TMountedImage&) = delete;
    TMountedImage& operator=(const TMountedImage&) = delete;

    // Empty when it worked, else why not.
    std::string MakeAndMount(const std::vector<std::string>& make,
                             const std::vector<std::string>& mount,
                             const std::string& size = "64M") {
        if (geteuid() != 0)
            return "mounting needs root";
        if (!RunProgram({"truncate", "-s", size, Image()}) || !RunProgram(With(make, Image())))
            return "cannot make the file system: " + make[0];
        return Mount(mount);
    }
    std::string Mount(const std::vector<std::string>& mount) {
        MakeFolder(Point());
        if (!RunProgram(With(With(mount, Image()), Point())))
            return "cannot mount with " + mount[0];
        mounted_ = true;
        return {};
    }
    void Unmount() {
        if (mounted_ && umount2(Point().c_str(), 0) != 0)
            umount2(Point().c_str(), MNT_DETACH);
        mounted_ = false;
    }
    std::string Image() const { return tree_.Path(name_ + ".img"); }
    std::string Point() const { return tree_.Path(name_); }

private:
    static std::vector<std::string> With(std::vector<std::string> command,
                                         const std::string& word) {
        command.push_back(word);
        return command;
    }
    const TemporaryDirectory& tree_;
    std::string name_;
    bool mounted_ = false;
};

// A FAT image through fusefat, every lookup asked of the image; empty when it worked, else why not.
std::string MountFat(TMountedImage& drive) {
    return drive.MakeAndMount({"mkfs.vfat"},
                              {"fusefat", "-o", "rw+,attr_timeout=0,entry_timeout=0"});
}

std::string Content(int i) {
    return std::string(1000 + i * 7919, static_cast<char>('a' + i % 26));
}

TEST(MountedCopy, PowerCutRightAfterTheCopyLeavesEveryCopiedFileWhole) {
    TemporaryDirectory tree;
    MakeFolder(tree.Path("src"));
    constexpr int kFiles = 30;
    for (int i = 0; i < kFiles; ++i)
        WriteFile(tree.Path("src/f" + std::to_string(i)), Content(i), k2020);
    TMountedImage disk(tree, "disk");
    const std::string why = disk.MakeAndMount({"mkfs.ext4", "-q", "-F"}, {"mount", "-o", "loop"});
    if (!why.empty())
        GTEST_SKIP() << why;
    MakeFolder(disk.Point() + "/bk");

    TCopyStats stats;
    CopyFolder(tree.Path("src"), disk.Point() + "/bk", stats);
    // The device as it stands now is what a power cut would leave.
    ASSERT_TRUE(RunProgram({"cp", "--sparse=always", disk.Image(), tree.Path("cut.img")}));
    disk.Unmount();

    ASSERT_EQ(stats.filesCopied, static_cast<std::uint64_t>(kFiles));
    ASSERT_TRUE(RunProgram({"e2fsck", "-fy", tree.Path("cut.img")}, {0, 1}));
    TMountedImage cut(tree, "cut");
    ASSERT_EQ(cut.Mount({"mount", "-o", "loop,ro"}), "");
    for (int i = 0; i < kFiles; ++i) {
        const std::string copy = cut.Point() + "/bk/src/f" + std::to_string(i);
        SCOPED_TRACE(copy);
        ASSERT_TRUE(Exists(copy));
        EXPECT_EQ(ReadFileBytes(copy), Content(i));
        EXPECT_EQ(Attributes(copy).st_mtim.tv_sec, k2020);
    }
}

// A backup drive is usually nearly full: 200 MB holding a 125 MB backup whose every file is
// replaced. Each new copy fits beside its old one, though not all of them at once.
TEST(MountedCopy, NearlyFullDriveTakesEveryReplacedFileInOneRun) {
    TemporaryDirectory tree;
    MakeFolder(tree.Path("src"));
    constexpr int kFiles = 378; // 125 MB
    const auto size = [](int i) { return std::size_t(100 + i % 10 * 50) << 10; };
    for (int i = 0; i < kFiles; ++i)
        WriteFile(tree.Path("src/f" + std::to_string(i)), std::string(size(i), 'n'), k2020);
    TMountedImage disk(tree, "disk");
    const std::string why =
        disk.MakeAndMount({"mkfs.ext4", "-q", "-F", "-m", "0"}, {"mount", "-o", "loop"}, "200M");
    if (!why.empty())
        GTEST_SKIP() << why;
    for (const char* folder : {"/bk", "/bk/src"})
        MakeFolder(disk.Point() + folder);
    for (int i = 0; i < kFiles; ++i)
        WriteFile(disk.Point() + "/bk/src/f" + std::to_string(i), std::string(size(i), 'o'),
                  k2020 - 60);

    std::vector<TCopyFailure> named;
    TCopyStats stats;
    CopyFolder(tree.Path("src"), disk.Point() + "/bk", stats,
               [&](const TCopyFailure& failure) { named.push_back(failure); });

    EXPECT_EQ(stats.failures, 0u) << (named.empty() ? "" : named[0].path + ": " + named[0].reason);
    EXPECT_EQ(stats.filesCopied, static_cast<std::uint64_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        const std::string copy = disk.Point() + "/bk/src/f" + std::to_string(i);
        ASSERT_TRUE(ReadFileBytes(copy) == std::string(size(i), 'n'))
            << copy << " is not the new copy";
    }
    EXPECT_EQ(Names(disk.Point() + "/bk"), (std::vector<std::string>{kChecksumIndexName, "src"}));
}

// FAT holds no permission bits (chmod fails with ENOSYS under FUSE) and keeps times in
// two-second steps: content and times still arrive, and the next run finds them up to date.
// (fusefat refuses names outside ASCII, so this tree has none.)
TEST(MountedCopy, FatDriveTakesContentAndTimesWithoutPermissionBits) {
    TemporaryDirectory tree;
    for (const char* folder : {"src", "src/photos"})
        MakeFolder(tree.Path(folder));
    WriteFile(tree.Path("src/readonly.txt"), "read only", k2020, 0444);
    WriteFile(tree.Path("src/script.sh"), "#!/bin/sh\n", k2020 + 2, 0755);
    WriteFile(tree.Path("src/photos/p1.jpg"), std::string(300000, 'p'), k2020 + 4, 0640);
    TMountedImage drive(tree, "fat");
    if (const std::string why = MountFat(drive); !why.empty())
        GTEST_SKIP() << why;

    TCopyStats first;
    CopyFolder(tree.Path("src"), drive.Point(), first);
    TCopyStats second;
    CopyFolder(tree.Path("src"), drive.Point(), second);

    EXPECT_EQ(first.failures, 0u);
    EXPECT_EQ(first.filesCopied, 3u);
    EXPECT_EQ(ReadFileBytes(drive.Point() + "/src/readonly.txt"), "read only");
    EXPECT_EQ(ReadFileBytes(drive.Point() + "/src/photos/p1.jpg"), std::string(300000, 'p'));
    EXPECT_EQ(Attributes(drive.Point() + "/src/script.sh").st_mtim.tv_sec, k2020 + 2);
    EXPECT_EQ(second.filesCopied, 0u) << "the copies on the drive did not look up to date";
    EXPECT_EQ(second.failures, 0u);
    EXPECT_EQ(Names(drive.Point()), (std::vector<std::string>{kChecksumIndexName, "src"}));
}

// FAT keeps times from 1980 to 2107 only: a copy of a file dated outside is given the nearest
// time inside, no copy looks newer than its source, none is copied again on every run, and a
// later change still arrives.
TEST(MountedCopy, FatDriveTakesTimesOutsideItsRangeOnceAndLaterChangesAgain) {
    TemporaryDirectory tree;
    MakeFolder(tree.Path("src"));
    const struct {
        const char* name;
        time_t source;
        time_t copy;
    } cases[] = {{"1960.txt", -315619200, 315619200},
                 {"1979.txt", 315532799, 315619200},
                 {"2200.txt", 7258118400, 4354646400},
                 {"2020.txt", k2020, k2020}};
    for (const auto& c : cases)
        WriteFile(tree.Path(std::string("src/") + c.name), c.name, c.source);
    TMountedImage drive(tree, "fat");
    if (const std::string why = MountFat(drive); !why.empty())
        GTEST_SKIP() << why;

    TCopyStats first;
    CopyFolder(tree.Path("src"), drive.Point(), first);
    TCopyStats second;
    CopyFolder(tree.Path("src"), drive.Point(), second);
    WriteFile(tree.Path("src/1960.txt"), "changed", k2020 + 10);
    TCopyStats third;
    CopyFolder(tree.Path("src"), drive.Point(), third);

    EXPECT_EQ(first.filesCopied, 4u);
    for (const auto& c : cases)
        EXPECT_EQ(Attributes(drive.Point() + "/src/" + c.name).st_mtim.tv_sec,
                  std::string(c.name) == "1960.txt" ? k2020 + 10 : c.copy)
            << c.name;
    EXPECT_EQ(second.filesCopied, 0u) << "a copy dated outside the drive's range is taken again";
    EXPECT_EQ(third.filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(drive.Point() + "/src/1960.txt"), "changed");
    EXPECT_EQ(first.failures + second.failures + third.failures, 0u);
}

// FAT searches a folder from its start for every name, and fusefat asks the image each time:
// a temporary goes beside its file and is put in place at once, so that no folder holds more
// than one waiting temporary.
TEST(MountedCopy, FatDriveTakesEachTemporaryBesideItsFileAndPutsItInPlaceAtOnce) {
    TemporaryDirectory tree;
    for (const char* folder : {"src", "src/a", "src/b"})
        MakeFolder(tree.Path(folder));
    for (int i = 0; i < 6; ++i) {
        WriteFile(tree.Path("src/a/f" + std::to_string(i)), Content(i), k2020);
        WriteFile(tree.Path("src/b/g" + std::to_string(i)), Content(i), k2020);
    }
    TMountedImage drive(tree, "fat");
    if (const std::string why = MountFat(drive); !why.empty())
        GTEST_SKIP() << why;
    // Every temporary on the drive at each commit, by the folder that holds it.
    std::vector<std::vector<std::string>> waiting;
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const char* folder : {"", "/src", "/src/a", "/src/b"}) {
            if (!Exists(drive.Point() + folder))
                continue;
            for (const std::string& name : Names(drive.Point() + folder)) {
                if (name.rfind(".tovanel-staging", 0) == 0) {
                    for (const std::string& staged : Names(drive.Point() + folder + "/" + name)) {
                        if (staged.size() > 4 && staged.substr(staged.size() - 4) == ".tmp")
                            found.push_back(name + "/" + staged);
                    }
                } else if (name.rfind(".tovanel-", 0) == 0 && !IsChecksumIndexName(name)) {
                    found.push_back(std::string(folder) + "/" + name.substr(0, 9));
                }
            }
        }
        return found;
    };
    TCopyStats stats;
    {
        const TWithHooks hooks([&](TCopyTestHooks& set) {
            set.beforeCommit = [&](const std::string&) { waiting.push_back(temporaries()); };
        });
        CopyFolder(tree.Path("src"), drive.Point(), stats);
    }

    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(stats.filesCopied, 12u);
    std::map<std::vector<std::string>, int> commitsWaitingOn;
    for (const std::vector<std::string>& found : waiting)
        ++commitsWaitingOn[found];
    const std::map<std::vector<std::string>, int> besideEach = {{{"/src/a/.tovanel-"}, 6},
                                                                {{"/src/b/.tovanel-"}, 6}};
    EXPECT_EQ(commitsWaitingOn, besideEach);
    EXPECT_EQ(ReadFileBytes(drive.Point() + "/src/b/g5"), Content(5));
    EXPECT_EQ(Names(drive.Point()), (std::vector<std::string>{kChecksumIndexName, "src"}));
}

// FAT takes names differing only in case for one. Each run names every such name as not copied,
// whichever the listing gives first, and no copy is ever replaced by another file's content;
// names without a twin, and twins of another case on the same level, are copied as always.
TEST(MountedCopy, NamesDifferingOnlyInCaseAreNamedEveryRunAndNoCopyTakesAnothersContent) {
    TemporaryDirectory tree;
    for (const char* folder : {"src", "src/Photos", "src/photos", "src/docs"})
        MakeFolder(tree.Path(folder));
    struct TCase {
        const char* path;
        bool clashes;
    };
    const TCase cases[] = {
        {"README", true},    {"readme", true},      {"Notes.TXT", true}, {"notes.txt", true},
        {"NOTES.txt", true}, {"Photos", true},      {"photos", true},    {"docs/Plan.txt", false},
        {"plan.txt", false}, {"unique.txt", false},
    };
    for (const TCase& c : cases) {
        if (std::string(c.path) != "Photos" && std::string(c.path) != "photos")
            WriteFile(tree.Path("src/") + c.path, c.path, k2020);
    }
    WriteFile(tree.Path("src/Photos/a.jpg"), "a", k2020);
    WriteFile(tree.Path("src/photos/b.jpg"), "b", k2020);
    TMountedImage drive(tree, "fat");
    if (const std::string why = MountFat(drive); !why.empty())
        GTEST_SKIP() << why;
    // A copy from before: the one the later edit of its twin must not replace.
    MakeFolder(drive.Point() + "/src");
    std::ofstream(drive.Point() + "/src/Notes.TXT") << "kept"; // FAT takes no chmod
    SetTimes(drive.Point() + "/src/Notes.TXT", k2020 - 10);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        if (run == 1)
            WriteFile(tree.Path("src/notes.txt"), "edited", k2020 + 60);
        std::map<std::string, std::string> named;
        TCopyStats stats;
        CopyFolder(tree.Path("src"), drive.Point(), stats, [&](const TCopyFailure& failure) {
            named[failure.path.substr(failure.path.rfind("/src/") + 5)] = failure.reason;
        });
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(named.count(c.path), c.clashes ? 1u : 0u);
            if (c.clashes && named.count(c.path)) {
                EXPECT_NE(named[c.path].find("大文字と小文字"), std::string::npos) << named[c.path];
            }
        }
        EXPECT_EQ(stats.failures, 7u);
        EXPECT_EQ(ReadFileBytes(drive.Point() + "/src/notes.txt"), "kept");
        EXPECT_FALSE(Exists(drive.Point() + "/src/readme"));
        EXPECT_FALSE(Exists(drive.Point() + "/src/photos"));
        EXPECT_EQ(ReadFileBytes(drive.Point() + "/src/unique.txt"), "unique.txt");
        EXPECT_EQ(ReadFileBytes(drive.Point() + "/src/docs/Plan.txt"), "docs/Plan.txt");
        EXPECT_EQ(ReadFileBytes(drive.Point() + "/src/plan.txt"), "plan.txt");
    }
}

// A drive mounted inside the backup tree takes its temporaries beside their files: a run killed
// while they are there leaves them, and the next run removes every one of them.
TEST(MountedCopy, TemporariesOfAKilledRunOnADriveInsideTheBackupGoWithTheNextRun) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TemporaryDirectory tree;
    for (const char* folder : {"src", "src/drive", "bk", "bk/src", "bk/src/drive"})
        MakeFolder(tree.Path(folder));
    constexpr int kFiles = 24;
    const auto content = [](int i) { return std::string(4 << 20, static_cast<char>('a' + i)); };
    WriteFile(tree.Path("src/top.txt"), "top", k2020);
    for (int i = 0; i < kFiles; ++i)
        WriteFile(tree.Path("src/drive/f" + std::to_string(i)), content(i), k2020);
    const std::string drive = tree.Path("bk/src/drive");
    if (mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=256m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const std::unique_ptr<const char, void (*)(const char*)> unmount(
        drive.c_str(), [](const char* point) { umount2(point, MNT_DETACH); });
    const int watch = inotify_init1(IN_CLOEXEC);
    Check(watch >= 0 && inotify_add_watch(watch, drive.c_str(), IN_CREATE) >= 0, "inotify");

    const pid_t run = fork();
    Check(run >= 0, "fork");
    if (run == 0) {
        TCopyStats stats;
        CopyFolder(tree.Path("src"), tree.Path("bk"), stats);
        _exit(0);
    }
    // Killed as its first temporary appears on the drive; the rest of the batch follows it.
    pollfd created{watch, POLLIN, 0};
    const bool seen = poll(&created, 1, 60000) == 1;
    kill(run, SIGKILL);
    while (waitpid(run, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(watch);
    ASSERT_TRUE(seen) << "the run wrote nothing on the drive";
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const auto& [path, entry] : TreeContents(tree.Path("bk"))) {
            const std::string name = path.substr(path.find_last_of('/') + 1);
            if (name.rfind(".tovanel-", 0) == 0 && name != ".tovanel-staging" &&
                !IsChecksumIndexName(name))
                found.push_back(path);
        }
        return found;
    };
    ASSERT_FALSE(temporaries().empty()) << "the killed run left nothing to find";

    TCopyStats stats;
    CopyFolder(tree.Path("src"), tree.Path("bk"), stats);

    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(Names(tree.Path("bk")), (std::vector<std::string>{kChecksumIndexName, "src"}));
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(ReadFileBytes(drive + "/f" + std::to_string(i)), content(i)) << i;
}

} // namespace

namespace {

// What tells a pair's drive from the disk under its empty mount point: the identity of a
// folder's file system changes when a drive is mounted on it and back when it goes, and two
// folders of one file system share it.
TEST(MountedCopy, VolumeIdentityTellsAMountedDriveFromTheFolderUnderIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TemporaryDirectory tree;
    for (const char* folder : {"a", "b", "drive"})
        MakeFolder(tree.Path(folder));
    const std::string underneath = VolumeIdentity(tree.Path("drive"));
    ASSERT_FALSE(underneath.empty());
    EXPECT_EQ(VolumeIdentity(tree.Path("a")), VolumeIdentity(tree.Path("b")));
    EXPECT_EQ(VolumeIdentity(tree.Path("missing")), "");

    const std::string drive = tree.Path("drive");
    if (mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const std::string mounted = VolumeIdentity(drive);
    umount2(drive.c_str(), MNT_DETACH);

    EXPECT_FALSE(mounted.empty());
    EXPECT_NE(mounted, underneath);
    EXPECT_EQ(VolumeIdentity(drive), underneath);
}

} // namespace
