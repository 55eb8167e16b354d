// How each run of a pair went: a table of this program's own, m_result, beside the history
// table m_log that the Windows program shares, which stays as it is. A row is keyed by its
// history row's three stored texts and written in the same transaction; deleting the history
// row deletes it. History rows without one (written before it existed, or by another program)
// simply have no result.
#pragma once

#include "store/SQLiteTable3.h"
#include "store/SettingsDatabase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TPairResult {
    std::uint64_t filesCopied = 0;
    std::uint64_t failures = 0;
    std::uint64_t entriesSeen = 0; // what the next run of the pair expects to look at
    std::string runLog;            // UTF-8; empty when the run had none
};

struct THistoryEntry {
    THistoryRow row;
    std::optional<TPairResult> result;
};

namespace ResultCatalogue {

// The history row and its result; the table is made when missing. The caller holds the
// transaction.
void Record(TSQLiteDatabase& db, const TStoredPair& pair, const std::string& date,
            const TPairResult& result);
// Every history row, in the order ListHistory gives, with its result where it has one.
std::vector<THistoryEntry> ListHistory(TSQLiteDatabase& db);
// The result of the pair's latest recorded run; none before the first.
std::optional<TPairResult> Latest(TSQLiteDatabase& db, const TStoredPair& pair);
// The history rows that read as this one, and their results.
void DeleteHistory(TSQLiteDatabase& db, const THistoryRow& row);

} // namespace ResultCatalogue
