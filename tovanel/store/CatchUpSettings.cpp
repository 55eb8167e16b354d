/*
 * Keeps the catch-up setting by replacing its row whole: Switch reads the old row, deletes it and
 * inserts a new one, while RecordRun changes the time alone.
 */
#include "store/CatchUpSettings.h"

#include <cstdint>

namespace {

const char* const kTable = "m_catchup";
const char* const kCreate = "create table m_catchup (catch_up INTEGER, last_run TEXT)";

} // namespace

namespace CatchUpCatalogue {

bool Read(TSQLiteDatabase& db, TCatchUpRow& row) {
    if (!db.HasTable(kTable))
        return false;
    const auto table = db.QueryTable("select catch_up, last_run from m_catchup");
    bool found = false;
    for (table->Rewind(); !table->AtEnd(); table->Advance()) {
        row.on = table->ColumnInteger(0) == 1;
        row.lastRun = table->ColumnText(1);
        found = true;
    }
    return found;
}

void Switch(TSQLiteDatabase& db, bool on, const std::string& since) {
    TCatchUpRow row;
    if (!db.HasTable(kTable))
        db.RunStatement(kCreate);
    else
        Read(db, row);
    // The old last run has been read by now; deleting before that read would lose it, and `since`
    // would then replace a real run time.
    db.RunStatement("delete from m_catchup");
    db.RunStatement("insert into m_catchup (catch_up, last_run) values (?, ?)",
                    {std::int32_t{on ? 1 : 0}, row.lastRun.empty() ? since : row.lastRun});
}

void RecordRun(TSQLiteDatabase& db, const std::string& start) {
    // An update adds no row, so a table without one stays empty.
    if (db.HasTable(kTable))
        db.RunStatement("update m_catchup set last_run = ?", {start});
}

} // namespace CatchUpCatalogue
