// The settings file is shared between the Linux and the Windows program. The fixture was written
// by the Linux build through the statement catalogue; both builds read it back and write it
// again, byte for byte.
#include "store/SettingsDatabase.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace SettingsCatalogue;

const std::string kFixture = std::string(TOVANEL_FIXTURE_DIR) + "/kwbackup-written-on-linux.db";

const TBackupPair kPairs[] = {
    {"C:\\写真\\表計算", "D:\\バックアップ\\ｱｲｳ"},
    {"C:\\Data", "\\\\server\\共有～\\Data"},
};
const THistoryRow kHistory{"C:\\写真\\表計算", "D:\\バックアップ\\ｱｲｳ", "2026/12/16 03:30"};
// The first pair's source folder as code page 932 bytes ("表" ends in the byte 0x5C).
const std::string kFirstSourceCp932 = "C:\\\x8e\xca\x90\x5e\\\x95\x5c\x8c\x76\x8e\x5a";

void WriteSample(TSQLiteDatabase& db) {
    CreateMissingTables(db);
    for (const TBackupPair& pair : kPairs) {
        InsertPair(db, pair);
    }
    InsertHistory(db, kHistory);
}

TEST(CrossBuildDatabaseTest, TheSameStatementsWriteTheFixtureByteForByte) {
    const TemporarySettings settings;
    WriteSample(*OpenSettingsDatabase());
    const std::string written = ReadFileBytes(SettingsDatabasePath());
    const std::string fixture = ReadFileBytes(kFixture);
    ASSERT_FALSE(fixture.empty()) << kFixture;
    EXPECT_EQ(written.size(), fixture.size());
    EXPECT_TRUE(written == fixture) << "the written file differs from " << kFixture;
}

TEST(CrossBuildDatabaseTest, TheFixtureReadsBackAsWritten) {
    const TemporarySettings settings;
    std::filesystem::copy_file(PathOf(kFixture), PathOf(SettingsDatabasePath()));
    const auto db = OpenSettingsDatabase();
    EXPECT_EQ(ListPairs(*db), std::vector<TBackupPair>(std::begin(kPairs), std::end(kPairs)));
    EXPECT_EQ(ListHistory(*db), std::vector<THistoryRow>{kHistory});
    TScheduleRow schedule;
    ASSERT_TRUE(ReadSchedule(*db, schedule));
    EXPECT_EQ(schedule.time, "12:00:00");
    const auto raw = db->QueryTable("select target_folder from m_bkup");
    raw->Rewind();
    EXPECT_EQ(raw->ColumnText(0), kFirstSourceCp932);
}

} // namespace
