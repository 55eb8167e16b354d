// The checksum index on the backup drive: rows kept across openings, a file of its name that the
// program did not make never believed, the copies read back against it, and the rows a run
// writes for what it copies.
#include "engine/ChecksumIndex.h"
#include "engine/CopyFolder.h"
#include "engine/LocalTime.h"
#include "engine/Verification.h"
#include "store/SQLiteTable3.h"

#include "CopyHooksScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

class ChecksumIndexTest : public ::testing::Test {
protected:
    std::unique_ptr<TChecksumIndex> Open() {
        why_.clear();
        return TChecksumIndex::Open(destination_, why_);
    }
    std::string Index() const { return destination_ + "/" + kChecksumIndexName; }

    TemporaryDirectory folder_;
    const std::string destination_ = folder_.Path() + "/控え";
    std::string why_;

    void SetUp() override { std::filesystem::create_directories(PathOf(destination_)); }
};

TEST_F(ChecksumIndexTest, RowsAreKeptAcrossOpeningsEachPathOnce) {
    const TIndexedCopy written{"写真/旅行.jpg", 1234, 1700000000, {1, 2}, false};
    const TIndexedCopy seen{"表.txt", 5, 1600000000, {3, 4}, true};
    {
        const auto index = Open();
        ASSERT_NE(index, nullptr) << why_;
        index->Record({written, seen});
        index->Record({{"表.txt", 6, 1600000002, {5, 6}, false}});
    }
    const auto index = Open();
    ASSERT_NE(index, nullptr) << why_;
    const auto found = index->Find("写真/旅行.jpg");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, 1234u);
    EXPECT_EQ(found->modified, 1700000000);
    EXPECT_EQ(found->checksum, (TChecksum{1, 2}));
    EXPECT_FALSE(found->firstSeen);
    const auto replaced = index->Find("表.txt");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->size, 6u) << "a path's row replaces its earlier one";
    EXPECT_FALSE(replaced->firstSeen);
    EXPECT_FALSE(index->Find("ない.txt"));
#ifndef _WIN32
    struct stat attributes {};
    ASSERT_EQ(stat(Index().c_str(), &attributes), 0);
    EXPECT_EQ(attributes.st_mode & 0777, 0600u) << "the user's only";
#endif
}

TEST_F(ChecksumIndexTest, AFileOfItsNameTheProgramDidNotMakeIsNeverUsed) {
    const std::string refused = std::string("コピー先の ") + kChecksumIndexName +
                                " はこのプログラムが作ったものではないため使いません";
    std::ofstream(PathOf(Index())) << "a user's notes";
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(why_, refused);
    EXPECT_EQ(ReadFileBytes(Index()), "a user's notes") << "left as it was";

    std::filesystem::remove(PathOf(Index()));
    {
        TSQLiteDatabase other(Index());
        other.RunStatement("create table copies (path text)");
    }
    EXPECT_EQ(Open(), nullptr) << "another program's database";
    EXPECT_EQ(why_, refused);
#ifndef _WIN32
    std::filesystem::remove(PathOf(Index()));
    ASSERT_NE(Open(), nullptr) << why_;
    ASSERT_EQ(chmod(Index().c_str(), 0666), 0);
    EXPECT_EQ(Open(), nullptr) << "others may change it";
#endif
}

// Copies read back: first seen, then the same; a flipped byte and a copy cut short (their times
// as they were) and a copy gone are named; a copy replaced since (dated anew) is seen anew.
TEST_F(ChecksumIndexTest, CopiesReadBackNameEachOneThatIsNoLongerWhatWasRecorded) {
    const std::string copy = destination_ + "/文書";
    std::filesystem::create_directories(PathOf(copy + "/深い"));
    const std::int64_t time = 1700000000;
    const auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(PathOf(copy + "/" + name), std::ios::binary) << content;
        SetModifiedTime(copy + "/" + name, time);
    };
    for (const char* name : {"反転.bin", "深い/短く.txt", "消える.txt", "置き換え.txt", "同じ.txt"})
        write(name, std::string(5000, 'a') + name);
    const std::string source = folder_.Path() + "/文書";

    const TVerifyResult first = VerifyCopy(source, destination_);
    EXPECT_EQ(first.notVerified, "");
    EXPECT_EQ(first.firstSeen, 5u);
    EXPECT_TRUE(first.findings.empty());
    const TVerifyResult second = VerifyCopy(source, destination_);
    EXPECT_EQ(second.matched, 5u);
    EXPECT_TRUE(second.findings.empty());

    std::string flipped = ReadFileBytes(copy + "/反転.bin");
    flipped[2500] ^= 1;
    write("反転.bin", flipped);
    write("深い/短く.txt", std::string(4000, 'a'));
    std::filesystem::remove(PathOf(copy + "/消える.txt"));
    std::ofstream(PathOf(copy + "/置き換え.txt"), std::ios::binary) << "a new copy";
    SetModifiedTime(copy + "/置き換え.txt", time + 60);
    const TVerifyResult third = VerifyCopy(source, destination_);
    std::vector<std::pair<TVerifyFinding::TWhat, std::string>> named;
    for (const TVerifyFinding& finding : third.findings)
        named.push_back({finding.what, std::filesystem::path(PathOf(finding.path))
                                           .lexically_relative(PathOf(copy))
                                           .generic_u8string()});
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::pair<TVerifyFinding::TWhat, std::string>>{
                         {TVerifyFinding::Differs, "反転.bin"},
                         {TVerifyFinding::Differs, "深い/短く.txt"},
                         {TVerifyFinding::Missing, "消える.txt"}}));
    EXPECT_EQ(third.matched, 1u);
    EXPECT_EQ(third.firstSeen, 1u) << "the copy dated anew";

    std::filesystem::remove(PathOf(Index()));
    std::ofstream(PathOf(Index())) << "not an index";
    EXPECT_NE(VerifyCopy(source, destination_).notVerified, "");
}

// What runs record, read back at once: every copy a run put in place is vouched for (an empty
// file, a sparse one, a replaced one), and nothing stands for a copy the run did not make durable
// or moved away since.
TEST_F(ChecksumIndexTest, RunsRecordEveryCopyTheyPutInPlaceAndNothingElse) {
    const std::string source = folder_.Path() + "/文書";
    const auto write = [&](const std::string& name, const std::string& content, std::int64_t time) {
        std::filesystem::create_directories(PathOf(source + "/" + name).parent_path());
        std::ofstream(PathOf(source + "/" + name), std::ios::binary) << content;
        SetModifiedTime(source + "/" + name, time);
    };
    write("空.txt", "", 1700000000);
    write("深い/表.csv", std::string(300000, 'x'), 1700000000);
    write("去る/メモ.txt", "gone soon", 1700000000);
#ifndef _WIN32
    {
        std::ofstream(PathOf(source + "/穴.img"), std::ios::binary) << "start";
        std::filesystem::resize_file(PathOf(source + "/穴.img"), 8 << 20); // a hole of 8 MiB
        std::ofstream(PathOf(source + "/穴.img"), std::ios::binary | std::ios::in | std::ios::ate)
            << "end";
        SetModifiedTime(source + "/穴.img", 1700000000);
    }
    const std::uint64_t files = 4;
#else
    const std::uint64_t files = 3;
#endif
    const auto copy = [&](const TVersionKeeping& versions = {}) {
        TCopyStats stats;
        CopyFolder(source, destination_, stats, {}, {}, nullptr, versions);
        EXPECT_EQ(stats.checksumsNotRecorded, "");
        return stats;
    };
    EXPECT_EQ(copy().failures, 0u);
    TVerifyResult read = VerifyCopy(source, destination_);
    EXPECT_EQ(read.matched, files) << "each copy vouched for by the run that wrote it";
    EXPECT_EQ(read.firstSeen, 0u);
    EXPECT_TRUE(read.findings.empty());

    write("新しい.txt", "new", 1700000100);
#ifndef _WIN32 // Windows flushes each copy as it stages it: there is no later sync to fail
    {
        SCOPED_TRACE("a sync that fails puts nothing in place and records nothing");
        const TWithHooks failingSync(
            [](TCopyTestHooks& hooks) { hooks.syncFails = [] { return true; }; });
        EXPECT_NE(copy().failures, 0u);
        EXPECT_FALSE(Open()->Find("文書/新しい.txt"));
    }
#endif
    {
        SCOPED_TRACE("a replaced copy and a folder moved away with the source");
        write("深い/表.csv", "shorter now", 1700000200);
        std::filesystem::remove_all(PathOf(source + "/去る"));
        EXPECT_EQ(copy({"2026-12-18_120000", {}, true}).failures, 0u);
        const auto index = Open();
        EXPECT_FALSE(index->Find("文書/去る/メモ.txt")) << "its row went with it";
        const auto replaced = index->Find("文書/深い/表.csv");
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->size, std::string("shorter now").size());
    }
    read = VerifyCopy(source, destination_);
    EXPECT_EQ(read.matched, files);
    EXPECT_EQ(read.firstSeen, 0u);
    EXPECT_TRUE(read.findings.empty()) << read.findings.front().path;
}

// An index the program may not believe is left alone; the run copies as ever and says why no
// checksums were kept.
TEST_F(ChecksumIndexTest, ARunBesideAnIndexNotItsOwnCopiesAndSaysNothingWasRecorded) {
    const std::string source = folder_.Path() + "/文書";
    std::filesystem::create_directories(PathOf(source));
    std::ofstream(PathOf(source + "/a.txt")) << "a";
    std::ofstream(PathOf(Index())) << "a user's notes";
    TCopyStats stats;
    CopyFolder(source, destination_, stats);
    EXPECT_EQ(stats.filesCopied, 1u);
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_NE(stats.checksumsNotRecorded.find("使いません"), std::string::npos)
        << stats.checksumsNotRecorded;
    EXPECT_EQ(ReadFileBytes(Index()), "a user's notes");
}

// After a run: a copy damaged on the drive whose source is as it was is named, dated back and
// copied again by the next run; a deep verification names a source whose content changed while
// its size and time stayed (the copy is not taken from it again on a guess).
TEST_F(ChecksumIndexTest, ADamagedCopyIsCopiedAgainAndADeepVerificationNamesASourceChangedUnseen) {
    const std::string source = folder_.Path() + "/文書";
    std::filesystem::create_directories(PathOf(source));
    const auto write = [](const std::string& path, const std::string& content) {
        const std::int64_t time = 1700000000;
        std::ofstream(PathOf(path), std::ios::binary) << content;
        SetModifiedTime(path, time);
    };
    write(source + "/壊れる.bin", std::string(9000, 'a'));
    write(source + "/元が変わる.txt", "before");
    TCopyStats stats;
    CopyFolder(source, destination_, stats);
    ASSERT_EQ(stats.filesCopied, 2u);

    const std::string damaged = destination_ + "/文書/壊れる.bin";
    write(damaged, std::string(4500, 'a') + "b" + std::string(4499, 'a'));
    write(source + "/元が変わる.txt", "after!");
    TVerifyResult deep = VerifyCopy(source, destination_, nullptr, {true});
    ASSERT_EQ(deep.findings.size(), 2u);
    std::sort(deep.findings.begin(), deep.findings.end(),
              [](const TVerifyFinding& a, const TVerifyFinding& b) { return a.what < b.what; });
    EXPECT_EQ(deep.findings[0].what, TVerifyFinding::Differs);
    EXPECT_EQ(PathOf(deep.findings[0].path), PathOf(damaged).lexically_normal());
    EXPECT_TRUE(deep.findings[0].copiedAgain);
    EXPECT_EQ(deep.findings[1].what, TVerifyFinding::SourceDiffers);
    EXPECT_EQ(PathOf(deep.findings[1].path), PathOf(source + "/元が変わる.txt").lexically_normal());
    EXPECT_EQ(deep.sourcesRead, 1u) << "only the source as it was of a copy as recorded";
    EXPECT_EQ(VerifyCopy(source, destination_).findings.size(), 1u)
        << "still damaged until the next run";

    TCopyStats next;
    CopyFolder(source, destination_, next);
    EXPECT_EQ(next.filesCopied, 1u);
    EXPECT_EQ(ReadFileBytes(damaged), std::string(9000, 'a'));
    const TVerifyResult after = VerifyCopy(source, destination_);
    EXPECT_TRUE(after.findings.empty());
    EXPECT_EQ(after.matched, 2u);
}

// A verification stopped part way is gone on with: the copies read before are not read again
// until the round is complete; the round after reads everything.
TEST_F(ChecksumIndexTest, AStoppedVerificationGoesOnWhereItStopped) {
    const std::string source = folder_.Path() + "/文書";
    std::filesystem::create_directories(PathOf(source));
    for (int i = 0; i < 6; ++i)
        std::ofstream(PathOf(source + "/" + std::to_string(i) + ".txt")) << i;
    TCopyStats stats;
    CopyFolder(source, destination_, stats);
    TVerifyProgress progress;
    progress.read = [&] {
        if (progress.filesRead == 2)
            progress.stop = true;
    };
    const TVerifyResult stopped = VerifyCopy(source, destination_, &progress);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_GE(stopped.matched, 2u);
    EXPECT_LT(stopped.matched, 6u);
    EXPECT_TRUE(stopped.findings.empty()) << "nothing named missing from a walk not done";

    const TVerifyResult rest = VerifyCopy(source, destination_);
    EXPECT_FALSE(rest.stopped);
    EXPECT_EQ(rest.readBefore, stopped.matched);
    EXPECT_EQ(rest.matched, 6u - stopped.matched);
    EXPECT_EQ(VerifyCopy(source, destination_).matched, 6u) << "a new round";
}

// A copy's time is compared in whole seconds: one just before a second's end, or just before
// 1970's, is in that second, whatever the clocks' jitter.
TEST_F(ChecksumIndexTest, AFilesTimeIsReadInTheSecondItFallsIn) {
    const std::string file = destination_ + "/時刻.txt";
    std::ofstream(PathOf(file)) << "t";
    for (const std::int64_t second : {std::int64_t{1700000000}, std::int64_t{0}}) {
        SetModifiedTime(file, second);
        const auto exact = std::filesystem::last_write_time(PathOf(file));
        EXPECT_EQ(UnixSeconds(exact), second);
        EXPECT_EQ(UnixSeconds(exact + std::chrono::nanoseconds(999999900)), second);
        EXPECT_EQ(UnixSeconds(exact - std::chrono::nanoseconds(100)), second - 1);
    }
}

} // namespace
