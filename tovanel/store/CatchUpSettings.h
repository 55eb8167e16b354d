// The catch-up setting: a table of this program's own, m_catchup, beside the three tables that
// the Windows program shares, which stay as they are. It holds one row: whether a scheduled run
// that was missed is caught up, and the start of the last run (or, before any run was recorded,
// the moment catch-up was switched on). The table exists only once catch-up has been switched on.
#pragma once

#include "store/SQLiteTable3.h"

#include <string>

struct TCatchUpRow {
    bool on = false;
    std::string lastRun; // "2024-05-01 12:00:00", local time; empty when none is recorded
};

namespace CatchUpCatalogue {

// False when the table is absent or empty: catch-up was never switched on here.
bool Read(TSQLiteDatabase& db, TCatchUpRow& row);
// Creates the table when missing. A recorded last run is kept; without one, `since` is stored,
// so that nothing scheduled before the switch counts as missed. The caller holds the transaction.
void Switch(TSQLiteDatabase& db, bool on, const std::string& since);
// Stores the start of a run; nothing when the table is absent.
void RecordRun(TSQLiteDatabase& db, const std::string& start);

} // namespace CatchUpCatalogue
