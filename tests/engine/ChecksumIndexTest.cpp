// The checksum index on the backup drive: rows kept across openings, and a file of its name that
// the program did not make never believed.
#include "engine/ChecksumIndex.h"
#include "store/SQLiteTable3.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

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

} // namespace
