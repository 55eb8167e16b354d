/*
 * Runs the settings store against a real SQLite database file and checks what ends up in it. Text
 * goes in and comes out as UTF-8 while the file holds code page 932, so many checks read the
 * tables with plain SQL, past the store's own conversion, to see the stored bytes and types. The
 * fixture supplies a settings directory that must be in place before a database is opened, and
 * most tests then start from a database whose tables exist and whose schedule already holds one
 * default row. Several expectations depend on that row being there first.
 */
#include "store/SettingsDatabase.h"

#include "store/Cp932.h"
#include "store/ExclusionSettings.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace SettingsCatalogue;
using Rows = std::vector<std::vector<std::string>>;

// The spacing in these three statements counts: SQLite keeps the text after the table keyword as
// given, and the first-start test compares it character by character. The last statement has a
// space after its comma, the other two have none.
const char* const kCreateSchedule =
    "Create table m_schedule (bk_type Int,bk_week Text,bk_month Text,bk_time Time)";
const char* const kCreateLog =
    "Create table m_log (target_folder Text,bkup_folder Text,bkup_date Datetime)";
const char* const kCreateBkup = "Create table m_bkup (target_folder Text, bkup_folder Text)";

// The one separator of the paths the program shows.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Several second bytes are plain ASCII codes, such as 5E here and 62 or 41 below. They are written
// as escapes too, because a letter like b following a hex escape would be read as another digit of
// it.
const std::string kPhotoCp932 = "\x8e\xca\x90\x5e";                                  // 写真
const std::string kBackupCp932 = "\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62\x83\x76"; // バックアップ

// SQLite keeps a creating statement as it was given, except that it writes the leading
// "CREATE TABLE" in capitals.
std::string AsKeptBySqlite(const std::string& createStatement) {
    // Cuts the first 12 characters and keeps the space after them, so "Create table m_log ("
    // becomes "CREATE TABLE m_log (". A statement shorter than that prefix would make substr
    // throw.
    return "CREATE TABLE" + createStatement.substr(std::string("Create table").size());
}

// GoogleTest builds a new fixture object for each test, so no test sees the settings directory
// object of another.
class SettingsDatabaseTest : public ::testing::Test {
protected:
    // Every row of a raw query, each cell as the access layer reads it (no conversion).
    static Rows Raw(TSQLiteDatabase& db, const std::string& sql) {
        // Integers come back as text as well, so a count is compared with "0", and a test that
        // cares about the type has to select typeof() beside the value. A query without rows gives
        // an empty list.
        const auto table = db.QueryTable(sql);
        Rows rows;
        for (table->Rewind(); !table->AtEnd(); table->Advance()) {
            std::vector<std::string> row;
            for (int column = 0; column < table->ColumnTotal(); ++column) {
                row.push_back(table->ColumnText(column));
            }
            rows.push_back(row);
        }
        return rows;
    }

    // A started database: the tables exist and the schedule holds its default row.
    std::unique_ptr<TSQLiteDatabase> Started() {
        auto db = OpenSettingsDatabase();
        CreateMissingTables(*db);
        return db;
    }

    // A member outlives the locals of a test body, so a database opened in a test is closed before
    // this object goes.
    TemporarySettings directory;
};

// The path as the messages show it: with this system's separator only.
TEST_F(SettingsDatabaseTest, FileLivesInTheChosenDirectoryOrBesideTheExecutable) {
    EXPECT_EQ(SettingsDatabasePath(), directory.Path() + kSeparator + "kwbackup.db");
    // Opening alone has to leave the file on disk: no table is created here, and the returned
    // database is dropped at once.
    OpenSettingsDatabase();
    EXPECT_TRUE(std::filesystem::exists(directory.Path() + "/kwbackup.db"));

    SetSettingsDirectoryForTesting("");
    // With a program directory of /build/bin this gives /build/tests.
    const std::filesystem::path testsDirectory =
        std::filesystem::path(TOVANEL_BIN_DIR).parent_path() / "tests";
    // Compares the directories themselves, not their spelling, so a link or a different form of
    // the same path still passes. Both must exist, or equivalent throws.
    EXPECT_TRUE(std::filesystem::equivalent(SettingsDirectory(), testsDirectory));
    EXPECT_EQ(SettingsDatabasePath(), SettingsDirectory() + kSeparator + "kwbackup.db");
}

// A run that says it recorded a backup has the row on stable storage: the folder is synced once
// the rollback journal goes (EXTRA, 3), in the journal mode the Windows program uses.
TEST_F(SettingsDatabaseTest, CommitsAreSyncedWithTheirFolderInTheRollbackJournalMode) {
    const auto db = OpenSettingsDatabase();
    // The synchronous setting belongs to a connection, not to the file, so it has to be asked on
    // the store's own connection. The checks are EXPECT because ASSERT cannot be used in a lambda
    // that returns a value.
    const auto pragma = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db->Connection(), sql, -1, &statement, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
        // Copied into a string before the finalize below, which frees the text SQLite returned.
        const std::string value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    };
    EXPECT_EQ(pragma("PRAGMA synchronous"), "3");
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "delete");
}

TEST_F(SettingsDatabaseTest, FirstStartCreatesTheTablesAndTheDefaultSchedule) {
    const auto db = OpenSettingsDatabase();
    EXPECT_TRUE(CreateMissingTables(*db));
    // Sorting by name makes the result independent of the order of creation. The exact list also
    // shows that start-up adds no further table or index.
    EXPECT_EQ(Raw(*db, "select name, sql from sqlite_master order by name"),
              (Rows{{"m_bkup", AsKeptBySqlite(kCreateBkup)},
                    {"m_log", AsKeptBySqlite(kCreateLog)},
                    {"m_schedule", AsKeptBySqlite(kCreateSchedule)}}));
    // Raw would show an integer 0 and a text "0" alike, hence the types. SQLite gives a column
    // declared Time numeric affinity, but 12:00:00 is not a number and so stays text.
    const Rows defaultRow{{"integer", "0", "text", "", "text", "", "text", "12:00:00"}};
    const std::string scheduleQuery = "select typeof(bk_type), bk_type, typeof(bk_week), bk_week, "
                                      "typeof(bk_month), bk_month, typeof(bk_time), bk_time "
                                      "from m_schedule";
    EXPECT_EQ(Raw(*db, scheduleQuery), defaultRow);
    // "union all" keeps both zeros; a plain union would merge them into one row.
    EXPECT_EQ(Raw(*db, "select count(*) from m_log union all select count(*) from m_bkup"),
              (Rows{{"0"}, {"0"}}));

    // A second call finds the tables in place: it reports no first run and must not add another
    // default row.
    EXPECT_FALSE(CreateMissingTables(*db));
    EXPECT_EQ(Raw(*db, scheduleQuery), defaultRow);
}

TEST_F(SettingsDatabaseTest, StartUpCreatesOnlyTheMissingTables) {
    const struct {
        std::vector<const char*> existing;
        bool firstRun;
        // The default row comes with the creation of m_schedule: "1" where that table was missing,
        // "0" where it existed empty. The first-run answer is separate, and is true here for the
        // case with neither m_log nor m_bkup.
        const char* scheduleRows;
    } cases[] = {
        {{kCreateSchedule, kCreateLog, kCreateBkup}, false, "0"},
        {{kCreateLog, kCreateBkup}, false, "1"},
        {{kCreateSchedule, kCreateBkup}, false, "0"},
        {{kCreateSchedule}, true, "0"},
    };
    for (const auto& c : cases) {
        // Each case needs a file without tables. The database below is local to the loop body, so
        // it is closed before the next removal, which Windows would refuse for an open file.
        std::filesystem::remove(SettingsDatabasePath());
        const auto db = OpenSettingsDatabase();
        for (const char* statement : c.existing) {
            db->RunStatement(statement);
        }
        EXPECT_EQ(CreateMissingTables(*db), c.firstRun) << c.existing.size();
        EXPECT_EQ(Raw(*db, "select count(*) from m_schedule"), Rows{{c.scheduleRows}})
            << c.existing.size();
        EXPECT_EQ(Raw(*db, "select count(*) from sqlite_master"), Rows{{"3"}});
    }
}

TEST_F(SettingsDatabaseTest, JapaneseAndApostrophePathsAreStoredAsCp932) {
    const auto db = Started();
    const TBackupPair pair{"写真", "it's/バックアップ"};
    InsertPair(*db, pair);
    // The apostrophe is stored once, as the single byte 27 in 69 74 27 73 (it's), and 写真 takes
    // four bytes.
    EXPECT_EQ(Raw(*db, "select hex(target_folder), hex(bkup_folder) from m_bkup"),
              (Rows{{"8ECA905E", "697427732F836F8362834E834183628376"}}));
    EXPECT_EQ(ListPairs(*db), std::vector<TBackupPair>{pair});
    DeletePair(*db, pair);
    EXPECT_TRUE(ListPairs(*db).empty());
}

TEST_F(SettingsDatabaseTest, ReadsCp932BytesWrittenByAnotherProgram) {
    const auto db = Started();
    // The second value is 表, whose second byte 5C is also the ASCII backslash, so code that
    // treated the bytes one by one would take it for a separator.
    db->RunStatement("insert into m_bkup values (?,?)", {kPhotoCp932, std::string("\x95\x5c")});
    db->RunStatement("insert into m_log values (?,?,?)",
                     {kPhotoCp932, kBackupCp932, std::string("2024/01/03 09:05")});
    // Goes in after the default row, so the read below must return this later one.
    db->RunStatement("insert into m_schedule values (?,?,?,?)",
                     {std::int32_t{1}, std::string("0,2,6"), std::string(""),
                      std::string("\x8c\xdf\x91\x4f 9:05:00")}); // 午前
    const TBackupPair pair{"写真", "表"};
    EXPECT_EQ(ListPairs(*db), std::vector<TBackupPair>{pair});
    const THistoryRow history{"写真", "バックアップ", "2024/01/03 09:05"};
    EXPECT_EQ(ListHistory(*db), std::vector<THistoryRow>{history});
    TScheduleRow schedule;
    ASSERT_TRUE(ReadSchedule(*db, schedule));
    EXPECT_EQ(schedule.time, "午前 9:05:00");

    DeletePair(*db, pair);
    DeleteHistory(*db, history);
    EXPECT_EQ(Raw(*db, "select count(*) from m_bkup union all select count(*) from m_log"),
              (Rows{{"0"}, {"0"}}));
}

TEST_F(SettingsDatabaseTest, TextOutsideCp932IsRefusedAndNothingIsStored) {
    const struct {
        // The write to attempt, the one character its message must name, and the query that shows
        // the table it aims at.
        std::function<void(TSQLiteDatabase&)> write;
        const char* refused;
        const char* check; // a query whose rows must stay as they were
    } cases[] = {
        {[](TSQLiteDatabase& db) {
             InsertPair(db, {"/a/😀", "/b"});
         },
         "😀", "select * from m_bkup"},
        {[](TSQLiteDatabase& db) {
             // This is the wave dash U+301C. Code page 932 decodes its similar-looking 8160 to
             // U+FF5E, so this character has no form to be stored in.
             InsertHistory(db, {"/a", "/b〜", "2024/01/03 09:05"});
         },
         "〜", "select * from m_log"},
        {[](TSQLiteDatabase& db) { ReplaceSchedule(db, 1, "0", "", "12:00:00😀"); }, "😀",
         "select * from m_schedule"},
    };
    const auto db = Started();
    for (const auto& c : cases) {
        // For the schedule this is the default row, so a replace that deleted the old row before
        // refusing the new text would fail here.
        const Rows before = Raw(*db, c.check);
        EXPECT_EQ(MessageOf<ECodePageError>([&] { c.write(*db); }),
                  std::string("「") + c.refused +
                      "」はコードページ932(シフトJIS)で保存できない文字です");
        EXPECT_EQ(Raw(*db, c.check), before) << c.check;
    }
}

TEST_F(SettingsDatabaseTest, ScheduleReplaceWritesOneRowWithAnIntegerType) {
    const auto db = Started();
    // Started has left the default row, so a single row afterwards shows that it was replaced and
    // not added to.
    ReplaceSchedule(*db, 1, "0,2,6", "", "9:05:00");
    EXPECT_EQ(Raw(*db, "select typeof(bk_type), bk_type, bk_week, typeof(bk_month), bk_time "
                       "from m_schedule"),
              (Rows{{"integer", "1", "0,2,6", "text", "9:05:00"}}));
    TScheduleRow row;
    ASSERT_TRUE(ReadSchedule(*db, row));
    EXPECT_EQ(row.type, "1");
    EXPECT_EQ(row.week, "0,2,6");
    EXPECT_EQ(row.month, "");
    EXPECT_EQ(row.time, "9:05:00");
}

TEST_F(SettingsDatabaseTest, ScheduleReadTakesTheLastRowAndKeepsValuesWithoutRows) {
    const auto db = Started();
    db->RunStatement("insert into m_schedule values (2,'','1,15','23:00:00')");
    TScheduleRow row;
    ASSERT_TRUE(ReadSchedule(*db, row));
    EXPECT_EQ(row.type, "2");
    EXPECT_EQ(row.month, "1,15");
    EXPECT_EQ(row.time, "23:00:00");

    db->RunStatement("delete from m_schedule");
    // Marker values: without a row the read must return false and leave all four fields untouched.
    TScheduleRow kept{"k", "k", "k", "k"};
    EXPECT_FALSE(ReadSchedule(*db, kept));
    EXPECT_EQ(kept.type + kept.week + kept.month + kept.time, "kkkk");
}

TEST_F(SettingsDatabaseTest, DuplicatesAreListedAndDeletedTogether) {
    const auto db = Started();
    const TBackupPair a{"/src", "/dst"};
    // Differs from the first pair in letter case alone; deleting that one must leave this one, so
    // folders are matched case-sensitively.
    const TBackupPair b{"/src", "/DST"};
    InsertPair(*db, a);
    InsertPair(*db, a);
    InsertPair(*db, b);
    EXPECT_EQ(ListPairs(*db), (std::vector<TBackupPair>{a, a, b}));
    DeletePair(*db, a);
    EXPECT_EQ(ListPairs(*db), std::vector<TBackupPair>{b});

    const THistoryRow first{"/src", "/dst", "2024/01/03 09:05"};
    // Same folders, one minute later: the date is part of what identifies a history row.
    const THistoryRow second{"/src", "/dst", "2024/01/03 09:06"};
    InsertHistory(*db, first);
    InsertHistory(*db, second);
    InsertHistory(*db, first);
    EXPECT_EQ(ListHistory(*db), (std::vector<THistoryRow>{first, second, first}));
    DeleteHistory(*db, first);
    EXPECT_EQ(ListHistory(*db), std::vector<THistoryRow>{second});
}

// Each pair's exclusions in their own table: in the order added, each once, gone with the pair,
// kept when the pair is edited.
TEST_F(SettingsDatabaseTest, ExclusionsBelongToTheirPairThroughEditsAndGoWithIt) {
    const auto db = Started();
    const TBackupPair photos{"/写真", "/控え"};
    // Shares its source folder with the pair above, so patterns filed under the source alone would
    // mix the two lists.
    const TBackupPair other{"/写真", "/別"};
    InsertPair(*db, photos);
    InsertPair(*db, other);
    // The repeated "~$*" is not stored again and keeps its first place, leaving three patterns.
    for (const char* pattern : {"~$*", "node_modules/", "~$*", "キャッシュ/"})
        ExclusionCatalogue::Add(*db, photos, pattern);
    ExclusionCatalogue::Add(*db, other, "*.tmp");
    EXPECT_EQ(ExclusionCatalogue::Patterns(*db, photos),
              (std::vector<std::string>{"~$*", "node_modules/", "キャッシュ/"}));
    EXPECT_TRUE(ExclusionCatalogue::Remove(*db, photos, "node_modules/"));
    EXPECT_FALSE(ExclusionCatalogue::Remove(*db, photos, "node_modules/"));

    const TBackupPair moved{"/写真", "/新しい控え"};
    ReplacePair(*db, photos, moved);
    // The edited pair was inserted first but is now listed last.
    EXPECT_EQ(ListPairs(*db), (std::vector<TBackupPair>{other, moved}));
    EXPECT_EQ(ExclusionCatalogue::Patterns(*db, moved),
              (std::vector<std::string>{"~$*", "キャッシュ/"}));
    EXPECT_TRUE(ExclusionCatalogue::Patterns(*db, photos).empty());
    DeletePair(*db, moved);
    EXPECT_TRUE(ExclusionCatalogue::Patterns(*db, moved).empty());
    EXPECT_EQ(ExclusionCatalogue::Patterns(*db, other), std::vector<std::string>{"*.tmp"});
}

// What the pair dialog stores: the pair's patterns become exactly the list, in its order, and
// no other pair's change; an empty list leaves no table behind where there was none.
TEST_F(SettingsDatabaseTest, ReplacedExclusionsAreExactlyTheListInItsOrder) {
    const auto db = Started();
    const TBackupPair photos{"/写真", "/控え"};
    const TBackupPair other{"/文書", "/控え"};
    ExclusionCatalogue::Replace(*db, photos, {});
    // Has to be checked before the next line adds a pattern, which needs the table.
    EXPECT_FALSE(db->HasTable("m_exclude"));
    ExclusionCatalogue::Add(*db, other, "*.tmp");
    using TList = std::vector<std::string>;
    // The list given, then the list expected. The cases build on each other: the second must drop
    // キャッシュ/ left by the first and keeps the earlier of its two "*.bak", and the third clears what
    // the second stored.
    const std::pair<TList, TList> cases[] = {
        {{"~$*", "キャッシュ/", "*.bak"}, {"~$*", "キャッシュ/", "*.bak"}},
        {{"*.bak", "作業/**/*.log", "~$*", "*.bak"}, {"*.bak", "作業/**/*.log", "~$*"}},
        {{}, {}},
    };
    for (const auto& [list, stored] : cases) {
        ExclusionCatalogue::Replace(*db, photos, list);
        EXPECT_EQ(ExclusionCatalogue::Patterns(*db, photos), stored);
        EXPECT_EQ(ExclusionCatalogue::Patterns(*db, other), TList{"*.tmp"});
    }
}

// Code page 932 has two byte forms for some characters (NEC and IBM rows): a row another
// program wrote in the form this build does not write is still found and kept as it was.
TEST_F(SettingsDatabaseTest, RowsInEitherByteFormAreFoundAndKeptAsStored) {
    const auto db = Started();
    const std::string nec = "/\x87\x90"; // ≒ in the NEC row; this build writes 81E0
    const std::string ibm = "/\xed\x40"; // 纊 in the NEC-selected row; this build: FA5C
    db->RunStatement("insert into m_bkup values (?,?)", {nec, ibm});
    db->RunStatement("insert into m_log values (?,?,?)", {nec, ibm, std::string("2024/01/03")});
    // Written as 81E0, so the table now holds the same source folder in both byte forms.
    InsertPair(*db, {"/≒", "/other"});

    const std::vector<TStoredPair> stored = ListStoredPairs(*db);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].targetBytes, nec);
    EXPECT_EQ(stored[0].bkupBytes, ibm);
    EXPECT_EQ(DecodePair(stored[0]), (TBackupPair{"/≒", "/纊"}));
    // Takes the stored bytes as they are; decoding and encoding again would have written 2F81E0 in
    // place of 2F8790.
    InsertHistory(*db, stored[0], "2024/01/04");
    EXPECT_EQ(Raw(*db, "select hex(target_folder), hex(bkup_folder) from m_log"),
              (Rows{{"2F8790", "2FED40"}, {"2F8790", "2FED40"}}));

    // Given as text, yet it must find the row in the other byte form. The second pair has the same
    // source and survives because its backup folder differs.
    DeletePair(*db, {"/≒", "/纊"});
    DeleteHistory(*db, {"/≒", "/纊", "2024/01/03"});
    EXPECT_EQ(ListPairs(*db), (std::vector<TBackupPair>{{"/≒", "/other"}}));
    EXPECT_EQ(ListHistory(*db), (std::vector<THistoryRow>{{"/≒", "/纊", "2024/01/04"}}));
}

TEST_F(SettingsDatabaseTest, ARowThatIsNotCp932SpoilsNoOther) {
    const auto db = Started();
    // 81 is the first half of a two-byte character and nothing follows it, so this folder cannot
    // be decoded.
    db->RunStatement("insert into m_bkup values (?,?)", {std::string("/\x81"), std::string("/b")});
    InsertPair(*db, {"/a", "/b"});
    const std::vector<TStoredPair> stored = ListStoredPairs(*db);
    ASSERT_EQ(stored.size(), 2u);
    // Listing returns the bad row without raising; the error comes when that one row is decoded,
    // so a caller can skip it and go on.
    EXPECT_THROW(DecodePair(stored[0]), ECodePageError);
    EXPECT_EQ(DecodePair(stored[1]), (TBackupPair{"/a", "/b"}));
    // Deleting also has to pass over the undecodable row and leave its bytes alone.
    DeletePair(*db, {"/a", "/b"});
    EXPECT_EQ(Raw(*db, "select hex(target_folder) from m_bkup"), Rows{{"2F81"}});
}

TEST_F(SettingsDatabaseTest, EmptyValuesAreEmptyTextNotNull) {
    const auto db = Started();
    InsertPair(*db, {"", "/dst"});
    InsertHistory(*db, {"/src", "", ""});
    // typeof gives "null" for a NULL, so an empty value bound as NULL would show up here. The two
    // history columns are joined into one cell, hence "texttext".
    EXPECT_EQ(Raw(*db, "select typeof(target_folder) from m_bkup union all "
                       "select typeof(bkup_folder) || typeof(bkup_date) from m_log"),
              (Rows{{"text"}, {"texttext"}}));
}

} // namespace
