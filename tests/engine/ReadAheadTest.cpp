// The read-ahead hands the walk each folder's attributes in place of its own calls: what it hands
// over must be exactly what the walk would have read, for the folder pair the walk is in.
#include "engine/posix/FileSystem.h"

#include "TempTree.h"

#include <gtest/gtest.h>

namespace {

constexpr time_t k1975 = 157766400;
constexpr time_t k2020 = 1577836800;

bool operator==(const TEntryState& a, const TEntryState& b) {
    return a.kind == b.kind && a.modified.seconds == b.modified.seconds &&
           a.modified.nanoseconds == b.modified.nanoseconds;
}

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFolder(tree_.Path("src"));
        MakeFolder(tree_.Path("dst"));
    }

    std::string Src(const std::string& relative) const { return tree_.Path("src/" + relative); }
    std::string Dst(const std::string& relative) const { return tree_.Path("dst/" + relative); }

    // Source and target folder "name" below the top ones, entered as the walk enters them.
    struct TEntered {
        TFileSystem::TListing source;
        TFileSystem::TFolder target;
    };
    TEntered Enter(TFileSystem::TReadAhead& readAhead, const char* name, const char* target) {
        bool created = false;
        TEntered entered{fs_.OpenListing(top_, name),
                         fs_.OpenOrCreateFolder(destination_, target, created)};
        readAhead.Entered(top_, name, entered.source, entered.target, created);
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

    TTempTree tree_;
    TFileSystem fs_;
    TFileSystem::TListing top_;
    TFileSystem::TFolder destination_;

    void OpenTops() {
        top_ = fs_.OpenListing(Src(""));
        destination_ = fs_.OpenDestination(Dst(""));
    }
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
    MakeFolder(Src("a/sub"));
    WriteFile(Src("a/sub/deeper"), "new", k2020);
    OpenTops();
    TFileSystem::TReadAhead readAhead({{&top_, &destination_, ""}}, {});
    readAhead.WaitUntilReadForTesting();

    TEntered a = Enter(readAhead, "a", "a");
    TFileSystem::TEntry entry;
    int known = 0;
    while (fs_.Next(a.source, entry)) {
        if (entry.kind == TKind::Folder)
            continue;
        SCOPED_TRACE(entry.name);
        TKnownEntry states;
        ASSERT_TRUE(TFileSystem::Known(a.source, entry.name, states));
        EXPECT_TRUE(states.inSource == fs_.State(a.source, entry.name));
        EXPECT_TRUE(states.inTarget == fs_.State(a.target, entry.name));
        ++known;
    }
    EXPECT_EQ(known, 5);

    // A fresh target folder: the source side is still handed over.
    TFileSystem::TListing sub = fs_.OpenListing(a.source, "sub");
    bool created = false;
    const TFileSystem::TFolder subTarget = fs_.OpenOrCreateFolder(a.target, "sub", created);
    ASSERT_TRUE(created);
    readAhead.Entered(a.source, "sub", sub, subTarget, created);
    TKnownEntry deeper;
    ASSERT_TRUE(TFileSystem::Known(sub, "deeper", deeper));
    EXPECT_TRUE(deeper.inSource == fs_.State(sub, "deeper"));
}

TEST_F(ReadAheadTest, AnotherTargetFolderThanTheOneReadGetsNothing) {
    MakeFolder(Src("a"));
    MakeFolder(Dst("a"));
    MakeFolder(Dst("b"));
    WriteFile(Src("a/file"), "new", k2020);
    WriteFile(Dst("a/file"), "old", k1975);
    OpenTops();
    TFileSystem::TReadAhead readAhead({{&top_, &destination_, ""}}, {});
    readAhead.WaitUntilReadForTesting();

    TEntered a = Enter(readAhead, "a", "b"); // as if dst/a had been replaced meanwhile

    TKnownEntry states;
    EXPECT_FALSE(TFileSystem::Known(a.source, "file", states));
}

TEST_F(ReadAheadTest, ReadingStartsAfterTheWalksPositionAndLeavesOutExcludedFolders) {
    for (const char* name : {"a", "b", "c"}) {
        MakeFolder(Src(name));
        WriteFile(Src(std::string(name) + "/file"), "new", k2020);
    }
    const std::vector<std::string> order = TopNames();
    ASSERT_EQ(order.size(), 3u);
    OpenTops();
    const TFileSystem::TListing excluded = fs_.OpenListing(top_, order[2].c_str());
    TFileSystem::TReadAhead readAhead({{&top_, &destination_, order[0]}}, {fs_.Identity(excluded)});
    readAhead.WaitUntilReadForTesting();

    TKnownEntry states;
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        TEntered entered = Enter(readAhead, order[i].c_str(), order[i].c_str());
        EXPECT_EQ(TFileSystem::Known(entered.source, "file", states), i == 1);
    }
}

TEST_F(ReadAheadTest, LookupsFollowTheListingAndSkipNamesNotRead) {
    MakeFolder(Src("a"));
    for (const char* name : {"one", "two", "three"})
        WriteFile(Src(std::string("a/") + name), name, k2020);
    OpenTops();
    TFileSystem::TReadAhead readAhead({{&top_, &destination_, ""}}, {});
    readAhead.WaitUntilReadForTesting();
    TEntered a = Enter(readAhead, "a", "a");

    std::vector<std::string> names;
    TFileSystem::TEntry entry;
    while (fs_.Next(a.source, entry))
        names.emplace_back(entry.name);
    ASSERT_EQ(names.size(), 3u);
    TKnownEntry states;
    EXPECT_FALSE(TFileSystem::Known(a.source, "appeared since", states));
    EXPECT_TRUE(TFileSystem::Known(a.source, names[1].c_str(), states));  // names[0] vanished
    EXPECT_FALSE(TFileSystem::Known(a.source, names[0].c_str(), states)); // passed
    EXPECT_TRUE(TFileSystem::Known(a.source, names[2].c_str(), states));
}

} // namespace
