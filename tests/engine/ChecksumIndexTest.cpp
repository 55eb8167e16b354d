// The checksum index on the backup drive: rows kept across openings, a file of its name that the
// program did not make never believed, and the copies read back against it.
#include "engine/ChecksumIndex.h"
#include "engine/Verification.h"
#include "store/SQLiteTable3.h"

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

} // namespace
