#include "store/SettingsDatabase.h"

#include "store/Cp932.h"
#include "store/ExclusionSettings.h"
#include "system/DatabaseLocation.h"
#include "system/System.h"

namespace {

std::string& DirectoryChosenByTest() {
    static std::string directory;
    return directory;
}

std::string& ChosenDatabaseFile() {
    static std::string file;
    return file;
}

// Decided once: the file a program names when it starts is the one it keeps.
const TDatabaseLocation& ProgramLocation() {
    static const TDatabaseLocation location = FindDatabaseLocation(ApplicationDirectory());
    return location;
}

bool RuleChoosesTheDirectory() {
    return ChosenDatabaseFile().empty() && DirectoryChosenByTest().empty();
}

// The user's data folder, where the rule chose it and it is not there yet.
void MakeSettingsDirectory() {
    if (const std::string problem = SettingsDirectoryProblem(); !problem.empty())
        throw ESQLiteException(problem);
    if (!RuleChoosesTheDirectory() || !ProgramLocation().makeFolder)
        return;
    const std::string& folder = ProgramLocation().folder;
    if (const unsigned long error = MakeUserFolder(folder))
        throw ESQLiteException("設定と履歴を保存するフォルダーを作れません: " + folder + ": " +
                               SystemErrorText(error));
}

const char* const kCreateSchedule =
    "Create table m_schedule (bk_type Int,bk_week Text,bk_month Text,bk_time Time)";
const char* const kInsertDefaultSchedule = "insert into m_schedule values (0,'','','12:00:00')";
const char* const kCreateLog =
    "Create table m_log (target_folder Text,bkup_folder Text,bkup_date Datetime)";
const char* const kCreateBkup = "Create table m_bkup (target_folder Text, bkup_folder Text)";

TSQLiteArg Cp932Text(const std::string& utf8) {
    return TSQLiteArg(ToCp932(utf8));
}

using TextRow = std::vector<std::string>;

bool DecodesTo(const std::string& cp932, const std::string& utf8) {
    try {
        return FromCp932(cp932) == utf8;
    } catch (const ECodePageError&) {
        return false; // a row that is not code page 932 equals no text
    }
}

// Every row of the query, the named columns of each converted from code page 932.
std::vector<TextRow> ReadTextRows(TSQLiteDatabase& db, const std::string& sql,
                                  const std::vector<std::string>& columns) {
    const std::unique_ptr<TSQLiteTable> table = db.QueryTable(sql);
    std::vector<TextRow> rows;
    table->Rewind();
    while (!table->AtEnd()) {
        TextRow row;
        for (const std::string& column : columns) {
            row.push_back(FromCp932(table->ColumnTextByName(column)));
        }
        rows.push_back(std::move(row));
        table->Advance();
    }
    return rows;
}

} // namespace

std::string SettingsDirectory() {
    if (const std::string& file = ChosenDatabaseFile(); !file.empty()) {
        const std::size_t separator = file.find_last_of("/\\");
        return separator == std::string::npos ? "." : file.substr(0, separator);
    }
    if (!DirectoryChosenByTest().empty()) {
        return DirectoryChosenByTest();
    }
    return ProgramLocation().folder;
}

std::string SettingsDirectoryProblem() {
    if (RuleChoosesTheDirectory() && ProgramLocation().folder.empty())
        return "ユーザーのデータ用のフォルダーが分からないため、設定と履歴を保存できません";
    return {};
}

void SetSettingsDirectoryForTesting(const std::string& directory) {
    DirectoryChosenByTest() = directory;
}

void UseSettingsDatabaseFile(const std::string& file) {
    ChosenDatabaseFile() = file;
}

std::string SettingsDatabasePath() {
    if (!ChosenDatabaseFile().empty()) {
        return ChosenDatabaseFile();
    }
    return JoinPath(SettingsDirectory(), "kwbackup.db");
}

std::unique_ptr<TSQLiteDatabase> OpenSettingsDatabase(int busyWaitMs) {
    MakeSettingsDirectory();
    auto db = std::make_unique<TSQLiteDatabase>(SettingsDatabasePath());
    // Another program or instance may hold a lock for a moment: wait instead of failing.
    sqlite3_busy_timeout(db->Connection(), busyWaitMs);
    // A commit is on stable storage when it returns: EXTRA also syncs the folder once the
    // rollback journal is deleted (the commit point), which FULL leaves to the file system, so a
    // power cut right after a run cannot roll its history row back. The file and its journal
    // mode stay what the Windows program reads.
    sqlite3_exec(db->Connection(), "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
    return db;
}

namespace SettingsCatalogue {

// Deletes the rows of the table whose columns read as the given texts. Rows are compared as
// text, not bytes: code page 932 has two byte forms for some characters, and a row written by
// another program in the other form must still be found.
void DeleteRowsReadingAs(TSQLiteDatabase& db, const std::string& table,
                         const std::vector<std::string>& columns,
                         const std::vector<std::string>& utf8) {
    std::vector<std::string> wanted; // converted first: a text outside the code page is refused
    std::string select = "select rowid";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        wanted.push_back(ToCp932(utf8[i]));
        select += "," + columns[i];
    }
    const std::unique_ptr<TSQLiteTable> rows = db.QueryTable(select + " from " + table);
    std::vector<std::int64_t> matches;
    for (rows->Rewind(); !rows->AtEnd(); rows->Advance()) {
        bool equal = true;
        for (std::size_t i = 0; equal && i < columns.size(); ++i) {
            const std::string stored = rows->ColumnText(static_cast<int>(i) + 1);
            equal = stored == wanted[i] || DecodesTo(stored, utf8[i]);
        }
        if (equal) {
            matches.push_back(rows->ColumnInteger(0));
        }
    }
    for (const std::int64_t rowid : matches) {
        db.RunStatement("delete from " + table + " where rowid = ?", {rowid});
    }
}

bool CreateMissingTables(TSQLiteDatabase& db) {
    if (!db.HasTable("m_schedule")) {
        db.RunStatement(kCreateSchedule);
        db.RunStatement(kInsertDefaultSchedule);
    }
    if (!db.HasTable("m_log")) {
        db.RunStatement(kCreateLog);
    }
    if (db.HasTable("m_bkup")) {
        return false;
    }
    db.RunStatement(kCreateBkup);
    return true;
}

bool ReadSchedule(TSQLiteDatabase& db, TScheduleRow& row) {
    const std::vector<TextRow> rows =
        ReadTextRows(db, "select * from m_schedule", {"bk_type", "bk_week", "bk_month", "bk_time"});
    if (rows.empty()) {
        return false;
    }
    const TextRow& last = rows.back();
    row = {last[0], last[1], last[2], last[3]};
    return true;
}

void ReplaceSchedule(TSQLiteDatabase& db, int type, const std::string& week,
                     const std::string& month, const std::string& time) {
    // Converted before the delete, so that a text that cannot be stored changes nothing.
    const TSQLiteArgs values{std::int32_t{type}, Cp932Text(week), Cp932Text(month),
                             Cp932Text(time)};
    db.RunStatement("delete from m_schedule");
    db.RunStatement("insert into m_schedule (bk_type,bk_week,bk_month,bk_time) values (?,?,?,?)",
                    values);
}

std::vector<TBackupPair> ListPairs(TSQLiteDatabase& db) {
    std::vector<TBackupPair> pairs;
    for (const TextRow& row :
         ReadTextRows(db, "select * from m_bkup", {"target_folder", "bkup_folder"})) {
        pairs.push_back({row[0], row[1]});
    }
    return pairs;
}

std::vector<TStoredPair> ListStoredPairs(TSQLiteDatabase& db) {
    const std::unique_ptr<TSQLiteTable> table = db.QueryTable("select * from m_bkup");
    std::vector<TStoredPair> pairs;
    for (table->Rewind(); !table->AtEnd(); table->Advance()) {
        pairs.push_back(
            {table->ColumnTextByName("target_folder"), table->ColumnTextByName("bkup_folder")});
    }
    return pairs;
}

TBackupPair DecodePair(const TStoredPair& stored) {
    return {FromCp932(stored.targetBytes), FromCp932(stored.bkupBytes)};
}

void InsertPair(TSQLiteDatabase& db, const TBackupPair& pair) {
    db.RunStatement("insert into m_bkup (target_folder,bkup_folder) values (?,?)",
                    {Cp932Text(pair.targetFolder), Cp932Text(pair.bkupFolder)});
}

void DeletePair(TSQLiteDatabase& db, const TBackupPair& pair) {
    DeleteRowsReadingAs(db, "m_bkup", {"target_folder", "bkup_folder"},
                        {pair.targetFolder, pair.bkupFolder});
    // The program's own records of the pair (its destination drive, its exclusions) go with it.
    if (db.HasTable("m_volume"))
        DeleteRowsReadingAs(db, "m_volume", {"target_folder", "bkup_folder"},
                            {pair.targetFolder, pair.bkupFolder});
    ExclusionCatalogue::Forget(db, pair);
}

void ReplacePair(TSQLiteDatabase& db, const TBackupPair& old, const TBackupPair& edited) {
    const std::vector<std::string> patterns = ExclusionCatalogue::Patterns(db, old);
    DeletePair(db, old);
    InsertPair(db, edited);
    for (const std::string& pattern : patterns)
        ExclusionCatalogue::Add(db, edited, pattern);
}

std::vector<THistoryRow> ListHistory(TSQLiteDatabase& db) {
    std::vector<THistoryRow> history;
    for (const TextRow& row :
         ReadTextRows(db, "select * from m_log", {"target_folder", "bkup_folder", "bkup_date"})) {
        history.push_back({row[0], row[1], row[2]});
    }
    return history;
}

void InsertHistory(TSQLiteDatabase& db, const THistoryRow& row) {
    db.RunStatement(
        "insert into m_log (target_folder,bkup_folder,bkup_date) values (?,?,?)",
        {Cp932Text(row.targetFolder), Cp932Text(row.bkupFolder), Cp932Text(row.bkupDate)});
}

void InsertHistory(TSQLiteDatabase& db, const TStoredPair& pair, const std::string& date) {
    db.RunStatement("insert into m_log (target_folder,bkup_folder,bkup_date) values (?,?,?)",
                    {pair.targetBytes, pair.bkupBytes, Cp932Text(date)});
}

void DeleteHistory(TSQLiteDatabase& db, const THistoryRow& row) {
    DeleteRowsReadingAs(db, "m_log", {"target_folder", "bkup_folder", "bkup_date"},
                        {row.targetFolder, row.bkupFolder, row.bkupDate});
}

} // namespace SettingsCatalogue
