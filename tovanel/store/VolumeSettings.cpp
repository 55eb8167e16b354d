/*
 * Keeps a volume text for each stored pair in a table that is made when the first one is recorded.
 * Rows are matched on the pair's stored bytes, so a pair must be given with the same bytes to be
 * found again.
 */
#include "store/VolumeSettings.h"

namespace {

const char* const kTable = "m_volume";
const char* const kCreate = "create table m_volume (target_folder Text, bkup_folder Text, "
                            "volume Text)";
const char* const kWhere = " where target_folder = ? and bkup_folder = ?";

} // namespace

namespace VolumeCatalogue {

std::optional<std::string> Read(TSQLiteDatabase& db, const TStoredPair& pair) {
    // A query on a missing table would fail in SQLite, so its absence is answered as no record.
    if (!db.HasTable(kTable))
        return std::nullopt;
    const auto table = db.QueryTable(std::string("select volume from m_volume") + kWhere,
                                     {pair.targetBytes, pair.bkupBytes});
    std::optional<std::string> volume;
    for (table->Rewind(); !table->AtEnd(); table->Advance())
        volume = table->ColumnText(0);
    return volume;
}

void Record(TSQLiteDatabase& db, const TStoredPair& pair, const std::string& volume) {
    if (!db.HasTable(kTable))
        db.RunStatement(kCreate);
    // The table has no unique key, so the old row must go before the insert.
    Forget(db, pair);
    db.RunStatement("insert into m_volume (target_folder, bkup_folder, volume) values (?, ?, ?)",
                    {pair.targetBytes, pair.bkupBytes, volume});
}

void Forget(TSQLiteDatabase& db, const TStoredPair& pair) {
    if (db.HasTable(kTable))
        db.RunStatement(std::string("delete from m_volume") + kWhere,
                        {pair.targetBytes, pair.bkupBytes});
}

} // namespace VolumeCatalogue
