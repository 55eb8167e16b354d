/*
 * Writes a result row next to each history row it records and joins the two again for display. The
 * link is the equality of three stored texts, folder, folder and date, so both tables must hold
 * the same bytes. Values are written as code page 932 and decoded on the way out, except the run
 * log, which passes through unconverted.
 */
#include "store/RunResults.h"

#include "store/Cp932.h"

namespace {

const char* const kTable = "m_result";
const char* const kCreate =
    "create table m_result (target_folder Text, bkup_folder Text, bkup_date Text, "
    "files_copied INTEGER, failures INTEGER, entries_seen INTEGER, run_log Text)";

// A null column reads as 0 through ColumnInteger, and a negative value also becomes 0 instead of
// wrapping to a huge unsigned number.
std::uint64_t Count(const TSQLiteTable& table, int column) {
    const std::int64_t value = table.ColumnInteger(column);
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// The result columns of a row, from `first` on; none where the row has no result.
std::optional<TPairResult> ResultAt(const TSQLiteTable& table, int first) {
    // The left join in ListHistory fills all result columns with null when no row matches, so the
    // first one decides for the four.
    if (table.ColumnIsNull(first))
        return std::nullopt;
    return TPairResult{Count(table, first), Count(table, first + 1), Count(table, first + 2),
                       table.ColumnText(first + 3)};
}

// The argument binder takes signed 64-bit integers and has no unsigned overload.
std::int64_t Stored(std::uint64_t count) {
    return static_cast<std::int64_t>(count);
}

} // namespace

namespace ResultCatalogue {

void Record(TSQLiteDatabase& db, const TStoredPair& pair, const std::string& date,
            const TPairResult& result) {
    // Encoding comes first because it can throw: a date that cannot be stored then stops the call
    // before either table is touched.
    const std::string storedDate = ToCp932(date);
    SettingsCatalogue::InsertHistory(db, pair, date);
    if (!db.HasTable(kTable))
        db.RunStatement(kCreate);
    db.RunStatement("insert into m_result (target_folder, bkup_folder, bkup_date, files_copied, "
                    "failures, entries_seen, run_log) values (?, ?, ?, ?, ?, ?, ?)",
                    {pair.targetBytes, pair.bkupBytes, storedDate, Stored(result.filesCopied),
                     Stored(result.failures), Stored(result.entriesSeen), result.runLog});
}

std::vector<THistoryEntry> ListHistory(TSQLiteDatabase& db) {
    // The join below cannot be prepared without m_result, so here the plain history is returned
    // with every result left empty.
    if (!db.HasTable(kTable)) {
        std::vector<THistoryEntry> entries;
        for (THistoryRow& row : SettingsCatalogue::ListHistory(db))
            entries.push_back({std::move(row), std::nullopt});
        return entries;
    }
    // A pair run twice within one second has two rows with one key: each shows the later result.
    const auto table = db.QueryTable(
        "select l.target_folder, l.bkup_folder, l.bkup_date, r.files_copied, r.failures, "
        "r.entries_seen, r.run_log from m_log l left join m_result r on r.rowid = "
        "(select max(x.rowid) from m_result x where x.target_folder = l.target_folder and "
        "x.bkup_folder = l.bkup_folder and x.bkup_date = l.bkup_date) order by l.rowid");
    std::vector<THistoryEntry> entries;
    for (table->Rewind(); !table->AtEnd(); table->Advance()) {
        // Columns 0 to 2 are the history key and 3 to 6 the result, hence the offset 3.
        entries.push_back({{FromCp932(table->ColumnText(0)), FromCp932(table->ColumnText(1)),
                            FromCp932(table->ColumnText(2))},
                           ResultAt(*table, 3)});
    }
    return entries;
}

std::optional<TPairResult> Latest(TSQLiteDatabase& db, const TStoredPair& pair) {
    if (!db.HasTable(kTable))
        return std::nullopt;
    const auto table =
        db.QueryTable("select files_copied, failures, entries_seen, run_log from m_result where "
                      "target_folder = ? and bkup_folder = ? order by rowid desc limit 1",
                      {pair.targetBytes, pair.bkupBytes});
    // The query returns one row at most, and none for a pair without results, which AtEnd then
    // shows.
    table->Rewind();
    return table->AtEnd() ? std::nullopt : ResultAt(*table, 0);
}

// The row holds decoded texts, not stored bytes, so the rows to delete are matched by how they
// read; the three columns are the key that Record writes.
void DeleteHistory(TSQLiteDatabase& db, const THistoryRow& row) {
    SettingsCatalogue::DeleteHistory(db, row);
    if (db.HasTable(kTable))
        SettingsCatalogue::DeleteRowsReadingAs(db, kTable,
                                               {"target_folder", "bkup_folder", "bkup_date"},
                                               {row.targetFolder, row.bkupFolder, row.bkupDate});
}

} // namespace ResultCatalogue
