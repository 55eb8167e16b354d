// The read-ahead hands the walk each folder as a thread opened and listed it, in place of the
// walk's own calls: what it hands over must be exactly what the walk would have read, for the
// folder pair the walk is in.
#include "engine/FileSystem.h"

#include "CopyHooksScope.h"
#include "FileTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr time_t k1975 = 157766400;
constexpr time_t k2020 = 1577836800;

bool operator==(const TEntryState& a, const TEntryState& b) {
    return a.kind == b.kind && a.modified.seconds == b.modified.seconds &&
           a.modified.nanoseconds == b.modified.nanoseconds;
}

// Whether this process holds the folder open; the walk has not entered it, so a reading thread
// has.
bool HeldOpen(const std::string& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    Check(real != nullptr, "realpath " + folder);
    const std::string wanted = real;
    std::free(real);
    for (const std::string& fd : Names("/proc/self/fd")) {
        char target[PATH_MAX];
        const ssize_t length = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == wanted)
            return true;
    }
    return false;
}

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFolder(tree_.Path("src"));
        MakeFolder(tree_.Path("dst"));
    }

    std::string Src(const std::string& relative) const { return tree_.Path("src/" + relative); }
    std::string Dst(const std::string& relative) const { return tree_.Path("dst/" + relative); }

    // A subfolder entered as the walk enters it: taken from the read-ahead when a thread read
    // it, opened by the walk otherwise.
    struct TEntered {
        TFileSystem::TListing source;
        TFileSystem::TFolder destination;
        bool adopted = false;
        bool fresh = false;
    };
    TEntered Enter(TFileSystem::TReadAhead& readAhead, const TFileSystem::TListing& parent,
                   const TFileSystem::TFolder& parentTarget, const char* name) {
        TEntered entered;
        entered.adopted = readAhead.Adopt(parent, name, entered.source, entered.destination);
        if (!entered.adopted)
            entered.source = fs_.OpenListing(parent, name);
        if (!entered.destination.Valid()) {
            entered.destination = fs_.OpenOrCreateFolder(parentTarget, name, entered.fresh);
            if (entered.adopted && !entered.fresh)
                TFileSystem::DestinationAppeared(entered.source);
        }
        return entered;
    }

    std::vector<std::string> TopNames() {
        TFileSystem::TListing listing = fs_.OpenListing(Src(""));
        std::vector<std::string> names;
        TFileSystem::TEntry entry;
        while (fs_.Next(listing, entry))
            names.emplace_back(entry.name);
        return names;
    }

    void OpenTops() {
        top_ = fs_.OpenListing(Src(""));
        destination_ = fs_.OpenDestination(Dst(""));
    }

    TemporaryDirectory tree_;
    TFileSystem fs_;
    TFileSystem::TListing top_;
    TFileSystem::TFolder destination_;
};

TEST_F(ReadAheadTest, WhatIsHandedOverIsWhatTheWalkWouldReadOnBothSides) {
    MakeFolder(Src("a"));
    MakeFolder(Dst("a"));
    WriteFile(Src("a/older"), "new", k2020);
    WriteFile(Dst("a/older"), "old", k1975);
    WriteFile(Src("a/newer"), "old", k1975);
    WriteFile(Dst("a/newer"), "new", k2020);
    WriteFile(Src("a/missing"), "new", k2020);
    MakeLink("older", Src("a/link"), k2020);
    WriteFile(Src("a/in the way"), "new", k2020);
    MakeFolder(Dst("a/in the way"));
    ASSERT_EQ(mkfifo(Src("a/pipe").c_str(), 0600), 0);
    MakeFolder(Src("a/sub"));
    WriteFile(Src("a/sub/deeper"), "new", k2020);
    OpenTops();
    TFileSystem::TReadAhead readAhead({{&top_, &destination_, ""}}, {}, 2);
    readAhead.WaitUntilReadForTesting();

    TEntered a = Enter(readAhead, top_, destination_, "a");
    ASSERT_TRUE(a.adopted);
    ASSERT_TRUE(a.destination.Valid());
    struct stat targetFolder;
    ASSERT_EQ(stat(Dst("a").c_str(), &targetFolder), 0);
    EXPECT_EQ(fs_.Identity(a.destination).inode, targetFolder.st_ino);
    // Every entry, in the listing's order, with the kind the walk would have found.
    TFileSystem::TListing own = fs_.OpenListing(Src("a"));
    TFileSystem::TEntry entry;
    std::vector<std::pair<std::string, TKind>> listed;
    while (fs_.Next(a.source, entry)) {
        SCOPED_TRACE(entry.name);
        listed.emplace_back(entry.name, entry.kind);
        const TEntryState inSource = fs_.State(own, entry.name);
        EXPECT_EQ(entry.kind, inSource.kind);
        if (entry.kind == TKind::Folder || entry.kind == TKind::Other)
            continue;
        TKnownEntry states;
        ASSERT_TRUE(TFileSystem::Known(a.source, entry.name, states));
        EXPECT_TRUE(states.inSource == inSource);
        EXPECT_TRUE(states.inDestination == fs_.State(a.destination, entry.name));
    }
    EXPECT_FALSE(a.source.Failed());
    std::vector<std::pair<std::string, TKind>> expected;
    while (fs_.Next(own, entry))
        expected.emplace_back(entry.name, fs_.State(own, entry.name).kind);
    EXPECT_EQ(listed, expected);

    // No target folder yet: the source side is handed over, the walk makes the target.
    TEntered sub = Enter(readAhead, a.source, a.destination, "sub");
    ASSERT_TRUE(sub.adopted);
    ASSERT_TRUE(sub.fresh);
    ASSERT_TRUE(fs_.Next(sub.source, entry));
    TKnownEntry deeper;
    ASSERT_TRUE(TFileSystem::Known(sub.source, "deeper", deeper));
    EXPECT_TRUE(deeper.inSource == fs_.State(sub.source, "deeper"));
    EXPECT_EQ(deeper.inDestination.kind, TKind::Missing);
}

TEST_F(ReadAheadTest, ATargetFolderMadeAfterTheThreadLookedIsAskedAnew) {
    MakeFolder(Src("a"));
    WriteFile(Src("a/file"), "new", k2020);
    OpenTops();
    TFileSystem::TReadAhead readAhead({{&top_, &destination_, ""}}, {}, 2);
    readAhead.WaitUntilReadForTesting();
    MakeFolder(Dst("a")); // by another program, after the thread found none
    WriteFile(Dst("a/file"), "newer", k2020 + 10);

    TEntered a = Enter(readAhead, top_, destination_, "a");

    ASSERT_TRUE(a.adopted);
    EXPECT_FALSE(a.fresh);
    TKnownEntry states;
    EXPECT_FALSE(TFileSystem::Known(a.source, "file", states));
    EXPECT_EQ(fs_.State(a.destination, "file").modified.seconds, k2020 + 10);
}

// The same moment in a whole copy, one level deeper too: threads read a folder and its
// subfolder and found no copy of either, then another run makes both, with copies older and
// newer than their sources. The walk must take those copies into account, as it would without
// the threads: nothing lost, kept stale or overwritten, nothing left over.
TEST_F(ReadAheadTest, CopyIsRightWhenAnotherRunMakesTheTargetFoldersAfterTheThreadsLooked) {
    for (int i = 0; i < 8; ++i)
        WriteFile(Src("f" + std::to_string(i)), "top", k2020);
    // A folder listed after a file: the walk copies that file before it enters the folder.
    std::string folder;
    for (int attempt = 0; folder.empty() && attempt < 100; ++attempt) {
        const std::string name = "a" + std::to_string(attempt);
        MakeFolder(Src(name));
        if (TopNames().front() != name)
            folder = name;
        else
            Check(rmdir(Src(name).c_str()) == 0, "rmdir");
    }
    ASSERT_FALSE(folder.empty()) << "every folder was listed first";
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 8; ++i)
        expected["f" + std::to_string(i)] = "top";
    for (const std::string& level : {folder, folder + "/sub"}) {
        if (level != folder)
            MakeFolder(Src(level));
        WriteFile(Src(level + "/older"), "new", k2020);
        WriteFile(Src(level + "/newer"), "old", k1975);
        WriteFile(Src(level + "/missing"), "new", k2020);
        expected[level] = "/";
        expected[level + "/older"] = "new";
        expected[level + "/newer"] = "the other run's";
        expected[level + "/missing"] = "new";
    }

    const TReadAheadFromTheStart readingAhead;
    bool threadsLooked = false;
    const TWithHooks otherRun([&](TCopyTestHooks& hooks) {
        hooks.beforeSourceCheck = [&](const std::string&) {
            if (Exists(Dst("src/" + folder)))
                return;
            for (int wait = 0; wait < 1000 && !threadsLooked; ++wait) {
                threadsLooked = HeldOpen(Src(folder + "/sub"));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (const std::string& level : {folder, folder + "/sub"}) {
                MakeFolder(Dst("src/" + level));
                WriteFile(Dst("src/" + level + "/older"), "the other run's", k1975);
                WriteFile(Dst("src/" + level + "/newer"), "the other run's", k2020);
            }
        };
    });
    TCopyStats stats;
    CopyFolder(tree_.Path("src"), tree_.Path("dst"), stats);

    EXPECT_TRUE(threadsLooked) << "no thread read the folders ahead of the walk";
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(stats.filesCopied, 12u);
    EXPECT_EQ(TreeContents(Dst("src")), expected);
    EXPECT_EQ(NamesBesideTheIndex(Dst("")), std::vector<std::string>{"src"});
}

TEST_F(ReadAheadTest, ReadingStartsAtTheWalksPositionAndLeavesOutExcludedFolders) {
    for (const char* name : {"a", "b", "c", "d"}) {
        MakeFolder(Src(name));
        WriteFile(Src(std::string(name) + "/file"), "new", k2020);
    }
    const std::vector<std::string> order = TopNames();
    ASSERT_EQ(order.size(), 4u);
    OpenTops();
    const TFileSystem::TListing excluded = fs_.OpenListing(top_, order[3].c_str());
    // The walk has passed the first folder and is at the second, not in it yet.
    TFileSystem::TReadAhead readAhead({{&top_, &destination_, order[1]}}, {fs_.Identity(excluded)},
                                      2);
    readAhead.WaitUntilReadForTesting();

    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        TEntered entered = Enter(readAhead, top_, destination_, order[i].c_str());
        EXPECT_EQ(entered.adopted, i == 1 || i == 2);
    }
}

TEST_F(ReadAheadTest, ThreadsFarAheadWaitForTheWalkInsteadOfDroppingWhatTheyRead) {
    // Far more folders than the threads may read ahead of the walk.
    constexpr int kFolders = 300;
    for (int i = 0; i < kFolders; ++i) {
        const std::string name = "f" + std::to_string(i);
        MakeFolder(Src(name));
        WriteFile(Src(name + "/file"), name, k2020);
    }
    const std::vector<std::string> order = TopNames();
    OpenTops();
    TFileSystem::TReadAhead readAhead({{&top_, &destination_, ""}}, {}, 1);
    readAhead.WaitUntilReadForTesting();

    for (const std::string& name : order) {
        SCOPED_TRACE(name);
        TEntered entered = Enter(readAhead, top_, destination_, name.c_str());
        EXPECT_TRUE(entered.adopted);
        TFileSystem::TEntry entry;
        ASSERT_TRUE(fs_.Next(entered.source, entry));
        EXPECT_STREQ(entry.name, "file");
        TKnownEntry states;
        if (entered.adopted) {
            ASSERT_TRUE(TFileSystem::Known(entered.source, "file", states));
            EXPECT_EQ(states.inSource.modified.seconds, k2020);
        }
        EXPECT_FALSE(fs_.Next(entered.source, entry));
    }
}

} // namespace

namespace {

// A user's trial forces the threads on or off through the environment; anything else leaves
// the program's own choice.
TEST(ReadAheadSetting, EnvironmentNamesWhenThreadsStart) {
    const struct {
        const char* value;
        TReadAheadStart start;
    } cases[] = {{"always", TReadAheadStart::FromTheStart},
                 {"never", TReadAheadStart::Never},
                 {nullptr, TReadAheadStart::WhenItPays},
                 {"", TReadAheadStart::WhenItPays},
                 {"Always", TReadAheadStart::WhenItPays}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadAheadStartNamed(c.value), c.start) << (c.value ? c.value : "(unset)");
}

} // namespace
