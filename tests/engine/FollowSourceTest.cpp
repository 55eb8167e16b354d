// Following the source: what a pair's copy holds and its source no longer does moves into the
// run's versions, whole and by renames, and nothing moves where the source could be missing,
// unmounted or unread.
#include "engine/CopyFolder.h"
#include "engine/Versions.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include "FileTree.h"
#endif

namespace {

namespace fs = std::filesystem;

// Checks that a copy which follows its source moves what the source lost out of the backup into
// the versions folder, and leaves it in place in doubtful cases. TTree builds a source and copies
// it once; a case of the table then changes the tree, a second copy runs, and the test compares
// the run's folder, the counts, the refusal text and what is left. A last test, outside Windows,
// makes a source folder unreadable. The copies share this one run name, so a later copy in a tree
// can meet the versions of an earlier one.
const std::string kRun = "2026-12-18_120000";

// A source of eight entries copied once, then changed and copied again, following the source.
class TTree {
public:
    TTree() {
        // Two folders and six files make the eight entries: 写真 with 2 files, 文書 with 3, and
        // Memo.txt. The refusal texts in the table count on this total.
        for (const char* file :
             {"写真/1.jpg", "写真/2.jpg", "文書/a.txt", "文書/b.txt", "文書/c.txt", "Memo.txt"})
            Write("src/" + std::string(file), file);
        fs::create_directories(PathOf(Path("bk")));
        // The backup is still empty here, so this copy has nothing to move and leaves no run
        // folder behind.
        Copy(true);
    }

    std::string Path(const std::string& relative) const { return folder_.Path(relative); }

    // Dated long ago, so that a later run copies it only when it is changed.
    void Write(const std::string& relative, const std::string& content) const {
        fs::create_directories(PathOf(Path(relative)).parent_path());
        // The stream is a temporary that closes at the end of this statement. One still open would
        // write its content after the time is set and so date the file anew.
        std::ofstream(PathOf(Path(relative)), std::ios::binary) << content;
        SetModifiedTime(Path(relative), 1700000000);
    }

    void Remove(const std::string& relative) const { RemoveTree(Path(relative)); }

    void Rename(const std::string& from, const std::string& to) const {
        fs::rename(PathOf(Path(from)), PathOf(Path(to)));
    }

    TCopyStats Copy(bool follow, bool stopped = false) const {
        TCopyStats stats;
        TCopyProgress progress;
        // Set before the copy starts, so a stopped run is stopped from the beginning and not
        // somewhere in the middle.
        progress.stop = stopped;
        const TVersionKeeping versions{kRun, {}, follow, {}};
        CopyFolder(Path("src"), Path("bk"), stats, {}, {}, &progress, versions);
        return stats;
    }

    // Every entry below the folder by its path from there, a folder's ending in "/"; links are
    // listed, never followed.
    std::vector<std::string> Entries(const std::string& relative) const {
        std::vector<std::string> entries;
        std::error_code error;
        // A folder that does not exist sets the error and ends the loop at once, which gives an
        // empty list. Cases that expect nothing moved rely on this, as their run folder may not
        // have been made.
        for (fs::recursive_directory_iterator entry(PathOf(Path(relative)), error), end;
             !error && entry != end; entry.increment(error)) {
            const std::string below =
                entry->path().lexically_relative(PathOf(Path(relative))).generic_u8string();
            // is_directory follows a link, so a link to a folder has to be ruled out by
            // is_symlink; otherwise リンク would be listed with a trailing slash.
            entries.push_back(entry->is_directory() && !entry->is_symlink() ? below + "/" : below);
        }
        // Directories are read in no fixed order, while the tests compare whole lists.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // Relative to the tree's folder, so it has to go through Path or Entries.
    std::string RunFolder() const { return "bk/" + std::string(kVersionsFolderName) + "/" + kRun; }

private:
    TemporaryDirectory folder_;
};

struct TFollowCase {
    const char* name;
    std::function<void(const TTree&)> change;
    std::vector<std::string> moved; // below the run's folder, as Entries gives them
    // Counts a moved folder and what is in it, but not folders made in the versions just to hold a
    // moved entry: 写真 with its two files is 3, although src/ is listed too.
    std::uint64_t movedCount;
    std::string refusal;              // a part of why nothing moved; empty: no refusal
    std::vector<std::string> present; // below the tree's folder, after the run
    bool follow = true;
    bool stopped = false;
    std::uint64_t failures = 0;
};

TEST(FollowSource, WhatLeftTheSourceMovesIntoTheRunsVersionsAndNothingWhereItMayNotHave) {
    const TFollowCase cases[] = {
        {"a renamed folder moves under its old name, the new name is copied",
         [](const TTree& tree) { tree.Rename("src/写真", "src/写真2024"); },
         {"src/", "src/写真/", "src/写真/1.jpg", "src/写真/2.jpg"},
         3,
         "",
         {"bk/src/写真2024/1.jpg", "bk/src/文書/a.txt"}},
        {"a removed file moves, its folder stays",
         [](const TTree& tree) { tree.Remove("src/文書/b.txt"); },
         {"src/", "src/文書/", "src/文書/b.txt"},
         1,
         "",
         {"bk/src/文書/a.txt", "bk/src/文書/c.txt"}},
        {"an empty source moves nothing and says why",
         [](const TTree& tree) {
             // Empties src but leaves the folder itself: this is an empty source, not a missing
             // one.
             for (const char* entry : {"src/写真", "src/文書", "src/Memo.txt"})
                 tree.Remove(entry);
         },
         {},
         0,
         "コピー元が空のため",
         {"bk/src/写真/1.jpg", "bk/src/Memo.txt"}},
        {"more than half of the backup gone moves nothing",
         [](const TTree& tree) {
             // 写真 with its 2 files and 文書 with its 3 make 3 + 4 = 7 of the 8 entries.
             tree.Remove("src/写真");
             tree.Remove("src/文書");
         },
         {},
         0,
         "コピー先の 8 項目のうち 7 項目",
         {"bk/src/写真/1.jpg", "bk/src/文書/c.txt"}},
        {"a renamed source that is more than half of the backup before the run moves nothing",
         [](const TTree& tree) {
             // The new names are copied in the same run, after which the backup holds 8 + 7 = 15
             // entries. Of 15, the 7 old ones would be less than half, so the share has to be
             // taken from the 8 entries before the run.
             tree.Rename("src/文書", "src/書類");
             tree.Rename("src/写真", "src/画像");
         },
         {},
         0,
         "コピー先の 8 項目のうち 7 項目",
         {"bk/src/書類/a.txt", "bk/src/文書/a.txt"}},
        {"with following off nothing moves",
         [](const TTree& tree) { tree.Remove("src/Memo.txt"); },
         {},
         0,
         "",
         {"bk/src/Memo.txt"},
         false},
        {"a stopped run moves nothing",
         [](const TTree& tree) { tree.Remove("src/Memo.txt"); },
         {},
         0,
         "",
         {"bk/src/Memo.txt"},
         true,
         true},
        {"the copy's own files and folders never move",
         [](const TTree& tree) {
             // Written straight into the backup, these two have no counterpart in the source and
             // would pass for entries that left it if their names were not recognised.
             tree.Write("bk/src/.tovanel-staging/.tovanel-own", "mark");
             tree.Write("bk/src/文書/.tovanel-00112233445566778899aabbccddeeff.tmp", "staged");
             tree.Remove("src/Memo.txt");
         },
         {"src/", "src/Memo.txt"},
         1,
         "",
         {"bk/src/.tovanel-staging/.tovanel-own",
          "bk/src/文書/.tovanel-00112233445566778899aabbccddeeff.tmp"}},
        {"a move onto a name already in the run's versions is refused and the entry stays",
         [](const TTree& tree) {
             tree.Remove("src/Memo.txt");
             // This copy already moves Memo.txt into the run's versions. The file written next
             // stands in its old place, and the tested copy, under the same run name, finds the
             // target taken: 0 moved, 1 failure.
             tree.Copy(true);
             tree.Write("bk/src/Memo.txt", "again");
         },
         {"src/", "src/Memo.txt"},
         0,
         "",
         {"bk/src/Memo.txt"},
         true,
         false,
         1},
#ifdef _WIN32
        {"a name changed only in case is the same entry on a drive that folds case",
         [](const TTree& tree) {
             // The new file has the old content and date, so the case of its name is the one
             // difference.
             tree.Remove("src/Memo.txt");
             tree.Write("src/memo.txt", "Memo.txt");
         },
         {},
         0,
         "",
         {"bk/src/Memo.txt"}},
#else
        {"a name changed only in case is another entry on a drive that tells case apart",
         [](const TTree& tree) {
             tree.Remove("src/Memo.txt");
             tree.Write("src/memo.txt", "Memo.txt");
         },
         {"src/", "src/Memo.txt"},
         1,
         "",
         {"bk/src/memo.txt"}},
        {"a link gone from the source moves as a link, what it points at stays",
         [](const TTree& tree) {
             tree.Write("outside/日記.txt", "diary");
             fs::create_directory_symlink(PathOf(tree.Path("outside")),
                                          PathOf(tree.Path("src/リンク")));
             // The link has to reach the backup before it can leave the source. It points outside
             // src, so 日記.txt shows whether the move followed it.
             tree.Copy(true);
             tree.Remove("src/リンク");
         },
         {"src/", "src/リンク"},
         1,
         "",
         {"outside/日記.txt"}},
        {"a special file in the source keeps the copy of the file it replaced",
         [](const TTree& tree) {
             // The name stays in the source, now as a fifo, so the entry has not left it.
             tree.Remove("src/Memo.txt");
             Check(mkfifo(tree.Path("src/Memo.txt").c_str(), 0600) == 0, "mkfifo");
         },
         {},
         0,
         "",
         {"bk/src/Memo.txt"}},
#endif
    };
    for (const TFollowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, since the changes and versions of one would upset the counts
        // of the next.
        const TTree tree;
        c.change(tree);

        const TCopyStats stats = tree.Copy(c.follow, c.stopped);

        EXPECT_EQ(tree.Entries(tree.RunFolder()), c.moved);
        EXPECT_EQ(stats.movedToVersions, c.movedCount);
        EXPECT_EQ(stats.failures, c.failures);
        if (c.refusal.empty())
            EXPECT_EQ(stats.followRefusal, "");
        else
            EXPECT_NE(stats.followRefusal.find(c.refusal), std::string::npos)
                << stats.followRefusal;
        // symlink_status looks at the entry itself, so a link counts as present whatever became of
        // its target.
        for (const std::string& entry : c.present)
            EXPECT_TRUE(fs::exists(fs::symlink_status(PathOf(tree.Path(entry))))) << entry;
        for (const std::string& entry : c.moved) {
            // Folders are skipped because one may stay with other entries in it, as 文書 does when
            // b.txt goes. Where a failure is expected, the name is in the versions and in the
            // backup at once.
            if (entry.back() != '/' && c.failures == 0) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(PathOf(tree.Path("bk/" + entry)))))
                    << entry;
            }
        }
    }
}

#ifndef _WIN32
// A source folder that cannot be listed (as a user without root's rights) might hold anything:
// nothing of the pair moves, its copy least of all, and the run says why.
TEST(FollowSource, AnUnreadableSourceFolderMovesNothing) {
    const TTree tree;
    // One entry of eight is too small a share to be refused for, which leaves the unread folder as
    // the reason why nothing moves.
    tree.Remove("src/Memo.txt");
    // As root the copy runs in a child that has become nobody, who must own the tree to read the
    // source and write the backup.
    if (geteuid() == 0)
        Check(std::system(("chown -R 65534:65534 '" + tree.Path("") + "'").c_str()) == 0, "chown");
    // Without any permission bits even the folder's owner cannot list it.
    Check(chmod(tree.Path("src/文書").c_str(), 0) == 0, "chmod");

    // When the work runs in a child, its files stay on disk but its stats end with it, so the
    // refusal text is handed back as the answer.
    const std::string refusal =
        AsUnprivilegedUser([&tree] { return tree.Copy(true).followRefusal; });
    // The rights come back so that the folder can be listed again, which removing the tree needs.
    chmod(tree.Path("src/文書").c_str(), 0755);

    // The numbers are the entries gone and the entries in the backup.
    EXPECT_EQ(refusal, FollowRefusalText(TFollowVerdict::SourceUnread, 1, 8));
    EXPECT_EQ(tree.Entries("bk/src"),
              (std::vector<std::string>{"Memo.txt", "写真/", "写真/1.jpg", "写真/2.jpg", "文書/",
                                        "文書/a.txt", "文書/b.txt", "文書/c.txt"}));
    EXPECT_FALSE(fs::exists(PathOf(tree.Path(tree.RunFolder()))));
}
#endif

} // namespace
