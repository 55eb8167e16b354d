/*
 * Stores patterns as plain rows, several per pair, with the order of insertion as their order.
 * Reading and deleting treat an absent table as an empty one, and the table comes into being with
 * the first Add. Replace is built from Forget and Add, so it inherits both rules.
 */
#include "store/ExclusionSettings.h"

namespace {

const char* const kTable = "m_exclude";
const char* const kCreate =
    "create table m_exclude (target_folder Text, bkup_folder Text, pattern Text)";

void CreateTable(TSQLiteDatabase& db) {
    if (!db.HasTable(kTable))
        db.RunStatement(kCreate);
}

} // namespace

namespace ExclusionCatalogue {

std::vector<std::string> Patterns(TSQLiteDatabase& db, const TBackupPair& pair) {
    std::vector<std::string> patterns;
    if (!db.HasTable(kTable))
        return patterns;
    // The rowid grows with each insert here, which gives back the order of adding without a column
    // for it.
    const auto table = db.QueryTable("select pattern from m_exclude where target_folder = ? and "
                                     "bkup_folder = ? order by rowid",
                                     {pair.targetFolder, pair.bkupFolder});
    for (table->Rewind(); !table->AtEnd(); table->Advance())
        patterns.push_back(table->ColumnText(0));
    return patterns;
}

void Add(TSQLiteDatabase& db, const TBackupPair& pair, const std::string& pattern) {
    CreateTable(db);
    // The select has no source table, so it yields one row, or none when the same three texts are
    // stored already.
    db.RunStatement(
        "insert into m_exclude (target_folder, bkup_folder, pattern) select ?, ?, ? "
        "where not exists (select 1 from m_exclude where target_folder = ? and "
        "bkup_folder = ? and pattern = ?)",
        {pair.targetFolder, pair.bkupFolder, pattern, pair.targetFolder, pair.bkupFolder, pattern});
}

bool Remove(TSQLiteDatabase& db, const TBackupPair& pair, const std::string& pattern) {
    if (!db.HasTable(kTable))
        return false;
    db.RunStatement(
        "delete from m_exclude where target_folder = ? and bkup_folder = ? and pattern = ?",
        {pair.targetFolder, pair.bkupFolder, pattern});
    // The count belongs to the latest delete, so no other statement may run in between.
    return sqlite3_changes(db.Connection()) > 0;
}

void Forget(TSQLiteDatabase& db, const TBackupPair& pair) {
    if (db.HasTable(kTable))
        db.RunStatement("delete from m_exclude where target_folder = ? and bkup_folder = ?",
                        {pair.targetFolder, pair.bkupFolder});
}

void Replace(TSQLiteDatabase& db, const TBackupPair& pair,
             const std::vector<std::string>& patterns) {
    // Clearing first gives the patterns new rowids in list order: a, b, a ends as two rows, a then
    // b.
    Forget(db, pair);
    for (const std::string& pattern : patterns)
        Add(db, pair, pattern);
}

} // namespace ExclusionCatalogue
