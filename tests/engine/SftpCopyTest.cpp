// Copies onto a NAS reached over SSH: a share of OpenSSH's SFTP server mounted with sshfs. What
// arrives is read on the server's side, where sshfs's caches and its view of links cannot hide
// it. A machine without root, sshd, sshfs or FUSE skips these tests and says which.
#include "engine/ChecksumIndex.h"
#include "engine/CopyFolder.h"
#include "system/System.h"

#include "CopyHooksScope.h"
#include "FileTree.h"
#include "SftpShare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

constexpr time_t k2020 = 1577836800; // even seconds: copies may keep two-second steps
constexpr time_t k2024 = 1704067200;

// What a run did and every failure it named, by path, with its reason.
struct TRun {
    TCopyStats stats;
    std::map<std::string, std::string> named;
    std::string Named() const {
        std::string text;
        for (const auto& [path, reason] : named)
            text += "\n  " + path + ": " + reason;
        return text;
    }
};

TRun Copy(const std::string& source, const std::string& destination) {
    TRun run;
    CopyFolder(source, destination, run.stats,
               [&](const TCopyFailure& failure) { run.named[failure.path] = failure.reason; });
    return run;
}

time_t Modified(const std::string& path) {
    return Attributes(path).st_mtim.tv_sec;
}

// The entries on the server's side once sshfs is done with the run. A file the run removed while
// it still held it open waits as .fuse_hidden* until sshfs takes its close, which reaches it
// after close() has returned.
std::map<std::string, std::string> ServerTree(const TSftpShare& share) {
    const auto hidden = [](const std::map<std::string, std::string>& tree) {
        return std::any_of(tree.begin(), tree.end(), [](const auto& entry) {
            return entry.first.find(".fuse_hidden") != std::string::npos;
        });
    };
    // Such a file may also go between the listing and the look at it: then the tree is read again.
    const auto read = [&share] {
        for (int attempt = 0;; ++attempt) {
            try {
                return TreeContents(share.Exported());
            } catch (const std::runtime_error&) {
                if (attempt == 200)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    };
    std::map<std::string, std::string> tree = read();
    for (int wait = 0; wait < 200 && hidden(tree); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tree = read();
    }
    return tree;
}

// Every name on the share that the copy made for itself (temporaries, staging folders, notes)
// or that sshfs made for it: what a finished run must not leave behind.
std::vector<std::string> LeftBehind(const TSftpShare& share) {
    std::vector<std::string> found;
    for (const auto& [path, entry] : ServerTree(share)) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if ((name.rfind(".tovanel-", 0) == 0 && !IsChecksumIndexName(name)) ||
            name.rfind(".fuse_hidden", 0) == 0)
            found.push_back(path);
    }
    return found;
}

// Small files with Japanese names and one of 3 MB, on two levels; then a second run finds every
// copy up to date, and nothing of the copy's own stays on the share.
TEST(SftpCopy, FilesArriveWithTheirTimesAndASecondRunCopiesNothing) {
    SKIP_WITHOUT_SFTP_SHARE();
    TemporaryDirectory tree;
    for (const char* folder : {"src", "src/写真", "src/書類"})
        MakeFolder(tree.Path(folder));
    const struct {
        const char* path;
        std::string content;
        time_t time;
    } files[] = {
        {"src/メモ.txt", "買い物: 牛乳、卵", k2020},
        {"src/写真/夏休み.jpg", std::string(40000, '\xff'), k2020 + 2},
        {"src/写真/海辺の町 (2).png", std::string(7000, '\x89'), k2020 + 4},
        {"src/書類/見積書 第2版.txt", "合計 12,000円", k2020 + 6},
        {"src/大きな動画.bin", std::string(3 << 20, 'v'), k2020 + 8},
    };
    for (const auto& file : files)
        WriteFile(tree.Path(file.path), file.content, file.time);
    TSftpShare share;

    const TRun first = Copy(tree.Path("src"), share.Mount());
    const TRun second = Copy(tree.Path("src"), share.Mount());

    EXPECT_EQ(first.stats.failures, 0u) << first.Named();
    EXPECT_EQ(first.stats.filesCopied, std::size(files));
    EXPECT_EQ(TreeContents(share.Exported() + "/src"), TreeContents(tree.Path("src")));
    for (const auto& file : files)
        EXPECT_EQ(Modified(share.Exported() + "/" + file.path), file.time) << file.path;
    EXPECT_EQ(second.stats.failures, 0u) << second.Named();
    EXPECT_EQ(second.stats.filesCopied, 0u) << "the copies on the share did not look up to date";
    EXPECT_EQ(LeftBehind(share), std::vector<std::string>{});
    EXPECT_EQ(Names(share.Exported()), (std::vector<std::string>{kChecksumIndexName, "src"}));
}

// On a share whose server has the rename that replaces (posix-rename) and on one without it
// (where a rename over a file is refused): a changed file replaces its copy, an unchanged one is
// left alone, and the second share is said to replace by renaming the old copy aside.
TEST(SftpCopy, AChangedFileReplacesItsCopyAndAnUnchangedOneIsLeftAlone) {
    SKIP_WITHOUT_SFTP_SHARE();
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::uint64_t replacedAside;
    } shares[] = {
        {"with posix-rename", {}, 0},
        {"without posix-rename", {"sftp_server=/usr/lib/openssh/sftp-server -P posix-rename"}, 1}};
    for (const auto& kind : shares) {
        SCOPED_TRACE(kind.what);
        TemporaryDirectory tree;
        MakeFolder(tree.Path("src"));
        WriteFile(tree.Path("src/changed.txt"), "first draft", k2020);
        WriteFile(tree.Path("src/unchanged.txt"), "as it was", k2020);
        TSftpShare share(kind.options);
        const std::string changed = share.Exported() + "/src/changed.txt";
        const std::string unchanged = share.Exported() + "/src/unchanged.txt";
        ASSERT_EQ(Copy(tree.Path("src"), share.Mount()).stats.filesCopied, 2u);
        const ino_t before = Attributes(unchanged).st_ino;
        WriteFile(tree.Path("src/changed.txt"), "second draft, longer than the first", k2024);

        const TRun run = Copy(tree.Path("src"), share.Mount());

        EXPECT_EQ(run.stats.failures, 0u) << run.Named();
        EXPECT_EQ(run.stats.filesCopied, 1u);
        EXPECT_EQ(run.stats.replacedAside, kind.replacedAside);
        EXPECT_EQ(ReadFileBytes(changed), "second draft, longer than the first");
        EXPECT_EQ(Modified(changed), k2024);
        EXPECT_EQ(ReadFileBytes(unchanged), "as it was");
        EXPECT_EQ(Modified(unchanged), k2020);
        EXPECT_EQ(Attributes(unchanged).st_ino, before) << "the unchanged copy was written again";
        EXPECT_EQ(LeftBehind(share), std::vector<std::string>{});
        EXPECT_EQ(Names(share.Exported()), (std::vector<std::string>{kChecksumIndexName, "src"}));
    }
}

// sshfs cannot rename without replacing: a file another writer puts under the copy's name just
// before the copy takes it stays, and the copy is named as not copied.
TEST(SftpCopy, AFileAnotherWriterPutsUnderTheNameMeanwhileIsNeverReplaced) {
    SKIP_WITHOUT_SFTP_SHARE();
    TemporaryDirectory tree;
    MakeFolder(tree.Path("src"));
    WriteFile(tree.Path("src/report.txt"), "ours", k2020);
    TSftpShare share;
    const TWithHooks with([&](TCopyTestHooks& hooks) {
        hooks.beforeTakingTheName = [&](const std::string& name) {
            WriteFile(share.Mount() + "/src/" + name, "another writer's", k2024);
        };
    });

    const TRun run = Copy(tree.Path("src"), share.Mount());

    EXPECT_EQ(run.stats.filesCopied, 0u);
    EXPECT_EQ(run.stats.failures, 1u) << run.Named();
    EXPECT_EQ(ReadFileBytes(share.Exported() + "/src/report.txt"), "another writer's");
    EXPECT_EQ(LeftBehind(share), std::vector<std::string>{});
}

// SFTP sets a time by path, and the server follows a link there: a link's copy must still arrive
// as a link with its target's text, whether that target is relative, absolute or nowhere.
TEST(SftpCopy, LinksArriveAsLinksWithTheirTargetsText) {
    SKIP_WITHOUT_SFTP_SHARE();
    TemporaryDirectory tree;
    for (const char* folder : {"src", "src/a"})
        MakeFolder(tree.Path(folder));
    WriteFile(tree.Path("src/a/b"), "what the relative link names", k2020);
    const struct {
        const char* name;
        std::string target;
    } links[] = {
        {"relative", "a/b"},
        {"absolute", tree.Path("nowhere/absolute.txt")},
        {"dangling", "missing/file.txt"},
    };
    for (const auto& link : links)
        MakeLink(link.target, tree.Path(std::string("src/") + link.name), k2020 + 4);
    TSftpShare share;

    const TRun run = Copy(tree.Path("src"), share.Mount());

    EXPECT_EQ(run.stats.failures, 0u) << run.Named();
    for (const auto& link : links) {
        SCOPED_TRACE(link.name);
        const std::string copy = share.Exported() + "/src/" + link.name;
        EXPECT_TRUE(Exists(copy) && S_ISLNK(Attributes(copy).st_mode) &&
                    LinkTarget(copy) == link.target)
            << "no link to " << link.target << " on the server";
    }
    EXPECT_EQ(ReadFileBytes(share.Exported() + "/src/a/b"), "what the relative link names");
    EXPECT_EQ(LeftBehind(share), std::vector<std::string>{});
}

// A link whose target is a file on the share: setting the link's time through the link would
// date, on the server, the file it names. The file keeps its time and content, wherever the
// link's copy is made first.
TEST(SftpCopy, ALinksTimeNeverReachesTheFileItNamesOnTheShare) {
    SKIP_WITHOUT_SFTP_SHARE();
    TemporaryDirectory tree;
    MakeFolder(tree.Path("src"));
    TSftpShare share;
    const struct {
        const char* link;
        std::string target;
        const char* victim; // below the destination
    } cases[] = {
        {"beside", "victim.txt", "src/victim.txt"},
        {"above", "../top-victim.txt", "top-victim.txt"},
        {"absolute", share.Exported() + "/src/absolute-victim.txt", "src/absolute-victim.txt"},
    };
    MakeFolder(share.Mount() + "/src");
    for (const auto& c : cases) {
        WriteFile(share.Mount() + "/" + c.victim, std::string("kept since 2020: ") + c.victim,
                  k2020);
        MakeLink(c.target, tree.Path(std::string("src/") + c.link), k2024);
    }

    const TRun run = Copy(tree.Path("src"), share.Mount());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string victim = share.Exported() + "/" + c.victim;
        EXPECT_EQ(ReadFileBytes(victim), std::string("kept since 2020: ") + c.victim);
        EXPECT_EQ(Modified(victim), k2020) << "the link's time was set on the file it names";
        const std::string copy = share.Exported() + "/src/" + c.link;
        EXPECT_TRUE(Exists(copy) && S_ISLNK(Attributes(copy).st_mode) &&
                    LinkTarget(copy) == c.target)
            << "no link to " << c.target << " on the server";
    }
    EXPECT_EQ(run.stats.failures, 0u) << run.Named();
}

// The link to the share drops during a run over old copies and missing ones. Whatever the
// moment, each file on the server is absent, its old copy whole or its new copy whole and dated;
// the run names failures; once the share is back, the next run brings every file and takes away
// all it left.
enum class TDrop { BeforeTheRun, WhileAFileIsWritten, BeforeACopyIsPutInPlace };

class DroppedLink : public ::testing::TestWithParam<TDrop> {};

constexpr int kFiles = 16;
constexpr int kDropAtCommit = 3;
constexpr std::size_t kNewSize = 512 << 10;

std::string OldContent(int i) {
    return std::string(1000 + i, static_cast<char>('A' + i));
}
std::string NewContent(int i) {
    return std::string(kNewSize, static_cast<char>('a' + i));
}
bool HasOldCopy(int i) {
    return i % 2 == 0;
}

// Whether some temporary below `folder` holds part of its file but not all of it, and how many
// hold all of theirs. Entries may go as they are read.
void LookAtServer(const std::string& folder, bool& writing, int& whole) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat attributes;
        if (name == "." || name == ".." || lstat((folder + "/" + name).c_str(), &attributes) != 0)
            continue;
        if (S_ISDIR(attributes.st_mode)) {
            LookAtServer(folder + "/" + name, writing, whole);
        } else if (name.rfind(".tovanel-", 0) == 0 && name.size() > 4 &&
                   name.compare(name.size() - 4, 4, ".tmp") == 0) {
            const auto size = static_cast<std::size_t>(attributes.st_size);
            writing = writing || (size > 0 && size < kNewSize);
            whole += size == kNewSize ? 1 : 0;
        }
    }
    closedir(listing);
}

TEST_P(DroppedLink, EveryFileStaysWholeAndTheNextRunFinishes) {
    SKIP_WITHOUT_SFTP_SHARE();
    TemporaryDirectory tree;
    MakeFolder(tree.Path("src"));
    TSftpShare share;
    MakeFolder(share.Mount() + "/src");
    const auto name = [](int i) { return "f" + std::to_string(i) + ".dat"; };
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(tree.Path("src/" + name(i)), NewContent(i), k2024);
        if (HasOldCopy(i))
            WriteFile(share.Mount() + "/src/" + name(i), OldContent(i), k2020);
    }

    std::atomic<bool> dropped = false;
    std::atomic<bool> runEnded = false;
    std::atomic<int> commits = 0;
    std::thread watcher;
    if (GetParam() == TDrop::BeforeTheRun) {
        share.DropConnection();
        dropped = true;
    } else if (GetParam() == TDrop::WhileAFileIsWritten) {
        // Once two copies are whole on the server, at the first sight of another half written.
        watcher = std::thread([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!runEnded && std::chrono::steady_clock::now() < deadline) {
                bool writing = false;
                int whole = 0;
                LookAtServer(share.Exported(), writing, whole);
                if (writing && whole >= 2) {
                    share.DropConnection();
                    dropped = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    TRun broken;
    {
        const TWithHooks hooks([&](TCopyTestHooks& set) {
            set.beforeCommit = [&](const std::string&) {
                if (GetParam() == TDrop::BeforeACopyIsPutInPlace && ++commits == kDropAtCommit) {
                    share.DropConnection();
                    dropped = true;
                }
            };
        });
        broken = Copy(tree.Path("src"), share.Mount());
    }
    runEnded = true;
    if (watcher.joinable())
        watcher.join();

    ASSERT_TRUE(dropped) << "the run ended before the link could be dropped";
    EXPECT_GT(broken.stats.failures, 0u);
    int arrived = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string copy = share.Exported() + "/src/" + name(i);
        SCOPED_TRACE(copy);
        if (!Exists(copy)) {
            EXPECT_FALSE(HasOldCopy(i)) << "the old copy is gone";
            continue;
        }
        const std::string content = ReadFileBytes(copy);
        if (content == NewContent(i)) {
            ++arrived;
            EXPECT_EQ(Modified(copy), k2024) << "the new copy is not dated as its source";
        } else {
            EXPECT_TRUE(HasOldCopy(i) && content == OldContent(i))
                << "neither the old copy nor the new one, " << content.size() << " bytes";
            EXPECT_EQ(Modified(copy), k2020);
        }
    }
    // Copies put in place before the drop stay; the drop came before the last one.
    const int before = GetParam() == TDrop::BeforeACopyIsPutInPlace ? kDropAtCommit - 1 : 0;
    if (GetParam() == TDrop::WhileAFileIsWritten)
        EXPECT_LT(arrived, kFiles);
    else
        EXPECT_EQ(arrived, before);

    share.Reconnect();
    const TRun next = Copy(tree.Path("src"), share.Mount());

    EXPECT_EQ(next.stats.failures, 0u) << next.Named();
    EXPECT_EQ(next.stats.filesCopied, static_cast<std::uint64_t>(kFiles - arrived));
    for (int i = 0; i < kFiles; ++i) {
        const std::string copy = share.Exported() + "/src/" + name(i);
        EXPECT_TRUE(ReadFileBytes(copy) == NewContent(i)) << copy;
        EXPECT_EQ(Modified(copy), k2024) << copy;
    }
    EXPECT_EQ(LeftBehind(share), std::vector<std::string>{});
    EXPECT_EQ(Names(share.Exported()), (std::vector<std::string>{kChecksumIndexName, "src"}));
}

INSTANTIATE_TEST_SUITE_P(Sftp, DroppedLink,
                         ::testing::Values(TDrop::BeforeTheRun, TDrop::WhileAFileIsWritten,
                                           TDrop::BeforeACopyIsPutInPlace),
                         [](const ::testing::TestParamInfo<TDrop>& moment) {
                             switch (moment.param) {
                             case TDrop::BeforeTheRun:
                                 return "BeforeTheRun";
                             case TDrop::WhileAFileIsWritten:
                                 return "WhileAFileIsWritten";
                             case TDrop::BeforeACopyIsPutInPlace:
                                 return "BeforeACopyIsPutInPlace";
                             }
                             return "";
                         });

} // namespace

namespace {

// A pair's destination on the share is told from the empty folder its mount point is while the
// share is not mounted: the share's identity is what was mounted, not where.
TEST(SftpCopy, TheShareIsToldFromTheFolderUnderItsMountPoint) {
    SKIP_WITHOUT_SFTP_SHARE();
    TSftpShare share;
    const std::string mounted = VolumeIdentity(share.Mount());
    EXPECT_EQ(mounted.rfind("fuse.sshfs root@127.0.0.1:", 0), 0u) << mounted;
    const std::string underneath =
        VolumeIdentity(share.Mount().substr(0, share.Mount().find_last_of('/')));
    EXPECT_FALSE(underneath.empty());
    EXPECT_NE(mounted, underneath);
}

} // namespace
