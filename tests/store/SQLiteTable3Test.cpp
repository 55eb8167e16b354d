/*
 * Tests the SQLite wrapper on a real database file in a temporary directory: messages, binding of
 * arguments, column kinds, the row cursor, transactions and locks. Most tests write with
 * RunStatement and read back through QueryTable. What was really committed is checked through a
 * second connection, because the writing one also sees its own uncommitted rows. Failures are
 * compared as whole messages, made up of the wrapper's text and, where SQLite reported an error,
 * the part built by Detail.
 */
#include "store/SQLiteTable3.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The detail SQLite adds to a failure, with its own text for the code.
std::string Detail(int code, const std::string& codeText, const std::string& sql,
                   const std::string& sqliteText) {
    // The parts are separated by a carriage return alone, without a line feed. Code 5 for COMMIT
    // gives "Error [5]: The database file is locked." and, after the next carriage return, the
    // quoted COMMIT with SQLite's own text.
    return ".\rError [" + std::to_string(code) + "]: " + codeText + ".\r\"" + sql +
           "\": " + sqliteText;
}

// The order of the members matters: the file name needs the directory and the connection needs the
// file name. Destruction runs backwards, so the connection is closed before the directory goes.
class SQLiteTable3Test : public ::testing::Test {
protected:
    // Every row of a query, each cell read with ColumnText.
    static std::vector<std::vector<std::string>>
    Rows(TSQLiteDatabase& connection, const std::string& sql, const TSQLiteArgs& args = {}) {
        const auto table = connection.QueryTable(sql, args);
        std::vector<std::vector<std::string>> rows;
        // The loop has to ask AtEnd: Advance also returns true when it steps from the last row to
        // the end, so its result does not say whether there is a row to read.
        for (table->Rewind(); !table->AtEnd(); table->Advance()) {
            std::vector<std::string> row;
            for (int column = 0; column < table->ColumnTotal(); ++column) {
                row.push_back(table->ColumnText(column));
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Opens a connection of its own, so it counts only committed rows, even while a transaction is
    // open elsewhere.
    std::string CountOf(const std::string& table) {
        TSQLiteDatabase reader(fileName);
        return Rows(reader, "select count(*) from " + table).at(0).at(0);
    }

    TemporaryDirectory directory;
    std::string fileName = directory.Path() + "/test.db";
    TSQLiteDatabase db{fileName};
};

// 27 follows directly after the last code of the first block, 26; the known codes continue only at
// 100. The number is put into the text, including its sign.
TEST(ResultCodeTextTest, NamesKnownCodesAndQuotesUnknownOnes) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "Successful result"},
        {1, "SQL error or missing database"},
        {5, "The database file is locked"},
        {12, "(Internal Only) Table or record not found"},
        {19, "Abort due to contraint violation"},
        {26, "File opened that is not a database file"},
        {100, "sqlite3_step() has another row ready"},
        {101, "sqlite3_step() has finished executing"},
        {27, "Unknown SQLite Error Code \"27\""},
        {-1, "Unknown SQLite Error Code \"-1\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultCodeText(c.code), c.text) << c.code;
    }
}

TEST(TSQLiteDatabaseOpenTest, FailureNamesThePathAndSqlitesReason) {
    TemporaryDirectory directory;
    // SQLite creates a missing file but not a missing directory, so opening fails with
    // SQLITE_CANTOPEN.
    const std::string path = directory.Path() + "/missing/test.db";
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { TSQLiteDatabase db(path); }),
              "Failed to open database \"" + path + "\" : " + sqlite3_errstr(SQLITE_CANTOPEN));
}

// The cases fail at different steps. Empty or blank text yields no statement but no SQLite error
// either, so the message has no detail. "selec 1" fails while being prepared, COMMIT while being
// run. "select 1" runs without an error but returns a row, which RunStatement does not accept, so
// here too the detail is missing.
TEST_F(SQLiteTable3Test, RunStatementFailuresCarryTheirMessages) {
    const struct {
        std::string sql;
        std::string message;
    } cases[] = {
        {"", "Could not prepare SQL statement"},
        {"   ", "Could not prepare SQL statement"},
        {"selec 1", "Error executing SQL" + Detail(1, "SQL error or missing database", "selec 1",
                                                   "near \"selec\": syntax error")},
        {"select 1", "Error executing SQL statement"},
        {"COMMIT",
         "Error executing SQL statement" + Detail(1, "SQL error or missing database", "COMMIT",
                                                  "cannot commit - no transaction is active")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf<ESQLiteException>([&] { db.RunStatement(c.sql); }), c.message) << c.sql;
    }
    db.RunStatement("create table t (a)");
    EXPECT_TRUE(db.HasTable("t")) << "the connection stays usable after failures";
}

// Each value is bound once and read twice through ?1: typeof shows the storage class, quote the
// value as an SQL literal. Booleans arrive as 1 and 0, and 1 << 40 shows that 64-bit values are
// not cut to 32 bits. Wide text shows only "a" of "a", zero, "b", and a lone surrogate becomes
// U+FFFD.
TEST_F(SQLiteTable3Test, BindsEachArgumentKind) {
    const struct {
        TSQLiteArg arg;
        const char* type;
        const char* literal;
    } cases[] = {
        {std::int32_t{-7}, "integer", "-7"},
        {true, "integer", "1"},
        {false, "integer", "0"},
        {2.5, "real", "2.5"},
        {std::int64_t{1} << 40, "integer", "1099511627776"},
        {TSQLiteNull{}, "null", "NULL"},
        {TSQLiteWideText{u"\u00e4\U0001F600"}, "text", "'\u00e4\U0001F600'"},
        {TSQLiteWideText{u"a\0b"s}, "text", "'a'"},
        {TSQLiteWideText{u"\xD800x"}, "text", "'\uFFFDx'"},
        {TSQLiteBlob{{1, 0, 2}}, "blob", "X'010002'"},
    };
    for (const auto& c : cases) {
        const std::vector<std::vector<std::string>> expected{{c.type, c.literal}};
        EXPECT_EQ(Rows(db, "select typeof(?1), quote(?1)", {c.arg}), expected) << c.literal;
    }
}

TEST_F(SQLiteTable3Test, ByteTextIsStoredAsExactlyItsBytes) {
    db.RunStatement("create table t (v Text)");
    // The suffix s keeps the zero byte; a plain literal would end in front of it when converted to
    // a string.
    const std::string values[] = {"abc", "a\0b"s, "\x8e\xca\x90\x5e", ""};
    for (const std::string& value : values) {
        db.RunStatement("insert into t values (?)", {value});
    }
    const std::vector<std::vector<std::string>> expected{{"text", "3", "616263"},
                                                         {"text", "3", "610062"},
                                                         {"text", "4", "8ECA905E"},
                                                         {"text", "0", ""}};
    // The length is taken from the blob because length() of a text stops at the first zero byte.
    // "a", zero, "b" gives 3 and 610062. The empty string must stay a text of length 0 and not
    // become NULL.
    EXPECT_EQ(Rows(db, "select typeof(v), length(cast(v as blob)), hex(v) from t"), expected);
}

TEST_F(SQLiteTable3Test, TextIsReadUpToTheFirstZeroByte) {
    db.RunStatement("create table t (v Text)");
    // All five bytes are stored, as the test above shows for such text; only the reading stops,
    // after "ab".
    db.RunStatement("insert into t values (?)", {"ab\0cd"s});
    EXPECT_EQ(Rows(db, "select v from t"), std::vector<std::vector<std::string>>{{"ab"}});
}

// The statement has one placeholder but gets two arguments. The first binds, the second has index
// 2 and fails with SQLITE_RANGE (25), so each kind reaches its own message. The detail carries
// "BindData" where other failures carry the SQL text.
TEST_F(SQLiteTable3Test, BindFailureNamesTheArgumentKindAndBindData) {
    const struct {
        TSQLiteArg arg;
        const char* message;
    } cases[] = {
        {std::int32_t{1}, "Could not bind integer"},
        {true, "Could not bind boolean"},
        {1.5, "Could not bind extended"},
        {std::int64_t{1}, "Could not bind int64"},
        {TSQLiteNull{}, "Could not bind null"},
        {"x"s, "Could not bind text"},
        {TSQLiteWideText{u"x"}, "Could not bind text"},
        {TSQLiteBlob{{1}}, "Could not bind BLOB"},
    };
    db.RunStatement("create table t (a)");
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf<ESQLiteException>([&] {
                      db.RunStatement("insert into t values (?)", {std::int32_t{0}, c.arg});
                  }),
                  c.message + Detail(25, "2nd parameter to sqlite3_bind out of range", "BindData",
                                     sqlite3_errstr(SQLITE_RANGE)));
    }
    // The failed binding must also keep the statement from running with the argument that did
    // bind.
    EXPECT_EQ(CountOf("t"), "0");
}

// Only the exact upper-case names give a kind other than Text: "boolean" and "INTEGER(8)" are read
// as Text, "BOOLEAN" and "INTEGER" as Integer. NULL in a declared numeric column keeps the
// declared kind and reads as "0", while a Text column gives an empty string. Without a declared
// type the value decides.
TEST_F(SQLiteTable3Test, ColumnKindComesFromTheWholeDeclaredTypeCaseSensitively) {
    const struct {
        const char* declared; // empty: an expression column without declared type
        const char* value;
        TSQLiteTable::Kind kind;
        const char* text;
    } cases[] = {
        {"Int", "0", TSQLiteTable::Text, "0"},
        {"INTEGER", "NULL", TSQLiteTable::Integer, "0"},
        {"INTEGER", "42", TSQLiteTable::Integer, "42"},
        {"BOOLEAN", "1", TSQLiteTable::Integer, "1"},
        {"boolean", "1", TSQLiteTable::Text, "1"},
        {"double", "0.5", TSQLiteTable::Text, "0.5"},
        {"DOUBLE PRECISION", "0.5", TSQLiteTable::Text, "0.5"},
        {"INTEGER(8)", "42", TSQLiteTable::Text, "42"},
        {"Text", "NULL", TSQLiteTable::Text, ""},
        {"REAL", "2.5", TSQLiteTable::Float, "2.5"},
        {"DOUBLE", "0.1", TSQLiteTable::Float, "0.1"},
        {"NUMERIC", "NULL", TSQLiteTable::Float, "0"},
        {"FLOAT", "-3", TSQLiteTable::Float, "-3"},
        {"BLOB", "x'4142'", TSQLiteTable::Blob, "AB"},
        {"BLOB", "x''", TSQLiteTable::Blob, ""},
        {"Time", "'12:00:00'", TSQLiteTable::Text, "12:00:00"},
        {"", "7", TSQLiteTable::Integer, "7"},
        {"", "'x'", TSQLiteTable::Text, "x"},
        {"", "NULL", TSQLiteTable::Null, ""},
    };
    for (const auto& c : cases) {
        std::string query = "select "s + c.value;
        // A declared type needs a real column, so the table is made anew for each case. Without
        // one the value is selected directly as an expression.
        if (*c.declared) {
            db.RunStatement("drop table if exists k");
            db.RunStatement("create table k (v "s + c.declared + ")");
            db.RunStatement("insert into k values ("s + c.value + ")");
            query = "select v from k";
        }
        const auto table = db.QueryTable(query);
        // The reads below need a current row; a fatal check ends the test here if there is none.
        ASSERT_EQ(table->RowTotal(), 1u) << c.declared;
        EXPECT_EQ(table->ColumnKind(0), c.kind) << c.declared << " " << c.value;
        EXPECT_EQ(table->ColumnText(0), c.text) << c.declared << " " << c.value;
    }
}

// The first row sets the kind of an undeclared column, here Null. That must not hide the values of
// later rows: "later" still has to come out as text.
TEST_F(SQLiteTable3Test, ColumnWithoutTypeAndNullFirstReadsLaterRowsAsText) {
    EXPECT_EQ(Rows(db, "select null union all select 'later'"),
              (std::vector<std::vector<std::string>>{{""}, {"later"}}));
}

TEST_F(SQLiteTable3Test, TypedReadersRefuseOtherKinds) {
    // Four undeclared columns whose values make them Text, Blob, Float and Null.
    const auto table = db.QueryTable("select 'a', x'0102', 2.75, null");
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { table->ColumnInteger(0); }),
              "Not an integer or numeric field");
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { table->ColumnFloat(1); }),
              "Not an integer or numeric field");
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { table->ColumnStream(0); }), "Not a Blob field");
    EXPECT_EQ(*table->ColumnStream(1), (std::vector<std::uint8_t>{1, 2}));
    // The integer reader accepts a Float column and drops the fraction: 2.75 gives 2, not 3.
    EXPECT_EQ(table->ColumnInteger(2), 2);
    // NULL is not refused like the text in column 0 but gives a null pointer, so callers have to
    // check before using the stream.
    EXPECT_EQ(table->ColumnStream(3), nullptr);
}

TEST_F(SQLiteTable3Test, CursorAndColumnNamesIgnoringLetterCase) {
    db.RunStatement("create table s (bk_time Time)");
    db.RunStatement("insert into s values ('first')");
    db.RunStatement("insert into s values ('second')");
    const auto table = db.QueryTable("select * from s");
    ASSERT_EQ(table->RowTotal(), 2u);
    EXPECT_TRUE(table->Rewind());
    EXPECT_EQ(table->ColumnTextByName("bk_time"), "first");
    EXPECT_EQ(table->ColumnTextByName("BK_TIME"), "first");
    // The message repeats the name as the caller wrote it, not in a changed letter case.
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { table->ColumnTextByName("Bk_Nope"); }),
              "Field not found in dataset: Bk_Nope");
    EXPECT_TRUE(table->Advance());
    EXPECT_EQ(table->ColumnTextByName("Bk_Time"), "second");
    // The step from the last row to the end still returns true; only a further one returns false.
    // Reading at the end throws, and Rewind makes the rows readable again.
    EXPECT_TRUE(table->Advance());
    EXPECT_TRUE(table->AtEnd());
    EXPECT_FALSE(table->Advance());
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { table->ColumnText(0); }),
              "Table is at End of File");
    EXPECT_TRUE(table->Rewind());
    EXPECT_EQ(table->ColumnText(0), "first");
}

// Without rows Rewind returns false and the cursor is at the end at once. A lookup by name then
// fails with a message of its own, different from the one for an unknown name in a filled table.
TEST_F(SQLiteTable3Test, EmptyResultHasNoFields) {
    db.RunStatement("create table s (bk_time Time)");
    const auto table = db.QueryTable("select * from s");
    EXPECT_EQ(table->RowTotal(), 0u);
    EXPECT_FALSE(table->Rewind());
    EXPECT_TRUE(table->AtEnd());
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { table->ColumnTextByName("x"); }),
              "Field x Not found. Empty dataset");
}

// The two queries fail at different steps and so carry different first texts. A missing table is
// noticed while the query is prepared. The second one prepares well and fails while the row is
// computed: the absolute value would be 9223372036854775808, one more than a 64-bit integer can
// hold.
TEST_F(SQLiteTable3Test, QueryFailureIsReportedWithDetail) {
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { db.QueryTable("select * from missing"); }),
              "Error executing SQL" + Detail(1, "SQL error or missing database",
                                             "select * from missing", "no such table: missing"));
    EXPECT_EQ(
        MessageOf<ESQLiteException>([&] { db.QueryTable("select abs(-9223372036854775807 - 1)"); }),
        "Could not retrieve data" + Detail(1, "SQL error or missing database",
                                           "select abs(-9223372036854775807 - 1)",
                                           "integer overflow"));
}

TEST_F(SQLiteTable3Test, TransactionsCommitAndRollBack) {
    db.RunStatement("create table t (a)");
    db.StartTransaction();
    db.RunStatement("insert into t values (1)");
    db.CommitTransaction();
    EXPECT_FALSE(db.InTransaction());
    db.StartTransaction();
    db.RunStatement("insert into t values (2)");
    db.RollbackTransaction();
    EXPECT_FALSE(db.InTransaction());
    // Read through another connection: the first row was committed and the second undone, which
    // leaves one.
    EXPECT_EQ(CountOf("t"), "1");
    // Without an open transaction a rollback throws, and the state must still be "not in a
    // transaction" afterwards.
    EXPECT_THROW(db.RollbackTransaction(), ESQLiteException);
    EXPECT_FALSE(db.InTransaction());
}

TEST_F(SQLiteTable3Test, SecondStartLeavesTheFirstOpenAndDestructionRollsBack) {
    db.RunStatement("create table t (a)");
    // Held by a pointer so that the test can choose when the connection is destroyed.
    auto writer = std::make_unique<TSQLiteDatabase>(fileName);
    writer->StartTransaction();
    writer->RunStatement("insert into t values (1)");
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { writer->StartTransaction(); }),
              "Transaction already open");
    EXPECT_TRUE(writer->InTransaction());
    // Asks SQLite itself: 0 means that its transaction is open too, not only the one the wrapper
    // notes. The refused second start must leave both untouched.
    EXPECT_EQ(sqlite3_get_autocommit(writer->Connection()), 0);
    writer.reset();
    EXPECT_EQ(CountOf("t"), "0");
}

TEST_F(SQLiteTable3Test, FailedCommitKeepsTheTransactionForTheDestructor) {
    db.RunStatement("create table t (a)");
    auto writer = std::make_unique<TSQLiteDatabase>(fileName);
    writer->StartTransaction();
    writer->RunStatement("insert into t values (1)");
    // Starts the reader's transaction only after the writer's insert, which is possible because an
    // uncommitted insert does not yet lock out readers. The commit, however, needs the file
    // exclusively and fails with code 5 while the reader holds its shared lock.
    db.RunStatement("BEGIN TRANSACTION");
    db.QueryTable("select * from t"); // holds a shared lock until this transaction ends
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { writer->CommitTransaction(); }),
              "Error executing SQL statement" +
                  Detail(5, "The database file is locked", "COMMIT", "database is locked"));
    EXPECT_TRUE(writer->InTransaction());
    // Ends the shared lock. A commit would now succeed, so the count of 0 below shows that the
    // destructor rolls back and does not try the commit again.
    db.RunStatement("COMMIT");
    writer.reset();
    EXPECT_EQ(CountOf("t"), "0");
}

// An exclusive transaction locks out readers as well as writers. The two calls report the same
// lock differently: QueryTable with the text about preparing and no detail, RunStatement with code
// 5 and SQLite's text.
TEST_F(SQLiteTable3Test, LockedDatabaseFailsAtOnce) {
    db.RunStatement("create table t (a)");
    db.RunStatement("insert into t values (1)");
    TSQLiteDatabase locker(fileName);
    locker.RunStatement("BEGIN EXCLUSIVE");
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { db.QueryTable("select * from t"); }),
              "Could not prepare SQL statement");
    EXPECT_EQ(MessageOf<ESQLiteException>([&] { db.RunStatement("insert into t values (2)"); }),
              "Error executing SQL statement" + Detail(5, "The database file is locked",
                                                       "insert into t values (2)",
                                                       "database is locked"));
    locker.RunStatement("ROLLBACK");
}

// The index and the view exist under these names but are not tables, so they must not be found.
// The names with a quote show that the name is treated as plain text: "IT'S" finds the table it's,
// and the last name is only an unknown table, not a condition that is always true.
TEST_F(SQLiteTable3Test, HasTableFindsOnlyTablesIgnoringAsciiCase) {
    db.RunStatement("create table m_log (a)");
    db.RunStatement("create index m_log_index on m_log (a)");
    db.RunStatement("create view m_view as select * from m_log");
    db.RunStatement("create table \"it's\" (a)");
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"M_LOG", true},    {"m_log", true}, {"m_log_index", false},  {"m_view", false},
        {"missing", false}, {"IT'S", true},  {"x' or '1'='1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db.HasTable(c.name), c.found) << c.name;
    }
}

} // namespace
