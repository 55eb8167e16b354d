// The settings database (beside the executable, or in the user's data folder: the rule of
// system/DatabaseLocation.h) and the catalogue of every statement run on it.
// Values cross this boundary as UTF-8 and are stored as code page 932 bytes.
#pragma once

#include "store/SQLiteTable3.h"

#include <memory>
#include <string>
#include <vector>

// Directory that holds "kwbackup.db": the one the location rule chose for this program when it
// first asked (the executable's, or the user's data folder), unless a test chose another.
std::string SettingsDirectory();
// Test seam: an empty text goes back to the rule's directory.
void SetSettingsDirectoryForTesting(const std::string& directory);
std::string SettingsDatabasePath();
// Another database file than the rule's (tovanel-run --database); its folder then stands for the
// settings directory (the run logs go there). Empty: the default.
void UseSettingsDatabaseFile(const std::string& file);
// Why the rule's directory cannot be had (the system names no data folder for the user); empty
// when it can, and whenever a file or a test's directory is chosen.
std::string SettingsDirectoryProblem();

// Waits up to this long for another connection's lock before a statement fails.
constexpr int kSettingsBusyWaitMs = 5000;

// Makes the user's data folder first where the rule chose it and it is missing; raises
// ESQLiteException, naming the folder and the reason, when it cannot be had.
std::unique_ptr<TSQLiteDatabase> OpenSettingsDatabase(int busyWaitMs = kSettingsBusyWaitMs);

struct TScheduleRow {
    std::string type; // "0" daily, "1" weekly, anything else monthly
    std::string week;
    std::string month;
    std::string time;
};

struct TBackupPair {
    std::string targetFolder;
    std::string bkupFolder;
    bool operator==(const TBackupPair& other) const {
        return targetFolder == other.targetFolder && bkupFolder == other.bkupFolder;
    }
};

struct THistoryRow {
    std::string targetFolder;
    std::string bkupFolder;
    std::string bkupDate;
    bool operator==(const THistoryRow& other) const {
        return targetFolder == other.targetFolder && bkupFolder == other.bkupFolder &&
               bkupDate == other.bkupDate;
    }
};

// A pair as stored: its code page 932 bytes, handed back unchanged so that rows written by
// another program (with the other of two byte forms of some characters) stay matched.
struct TStoredPair {
    std::string targetBytes;
    std::string bkupBytes;
};

namespace SettingsCatalogue {

// Start-up rule: creates each missing table (the schedule with its default row).
// Returns true when the pair table had to be created (first run).
bool CreateMissingTables(TSQLiteDatabase& db);

// Schedule read: every row in order; the last one wins. Returns false when there was none.
bool ReadSchedule(TSQLiteDatabase& db, TScheduleRow& row);
// Schedule replace: delete every row, insert this one. The caller holds the transaction.
void ReplaceSchedule(TSQLiteDatabase& db, int type, const std::string& week,
                     const std::string& month, const std::string& time);

std::vector<TBackupPair> ListPairs(TSQLiteDatabase& db);
// Every pair's bytes, unconverted: a row that is not code page 932 spoils no other.
std::vector<TStoredPair> ListStoredPairs(TSQLiteDatabase& db);
// Raises ECodePageError when the stored bytes are not code page 932.
TBackupPair DecodePair(const TStoredPair& stored);
void InsertPair(TSQLiteDatabase& db, const TBackupPair& pair);
// Deletes every row that reads as the pair, whichever byte forms it was stored with.
void DeletePair(TSQLiteDatabase& db, const TBackupPair& pair);
// An edited pair: the old one deleted, the new one inserted, its exclusions kept.
void ReplacePair(TSQLiteDatabase& db, const TBackupPair& old, const TBackupPair& edited);

std::vector<THistoryRow> ListHistory(TSQLiteDatabase& db);
void InsertHistory(TSQLiteDatabase& db, const THistoryRow& row);
// The history row of a run: the pair's own bytes and the date text.
void InsertHistory(TSQLiteDatabase& db, const TStoredPair& pair, const std::string& date);
// Deletes every row that reads as the given one, whichever byte forms it was stored with.
void DeleteHistory(TSQLiteDatabase& db, const THistoryRow& row);
// Deletes the rows of a table whose columns read as the given texts (UTF-8).
void DeleteRowsReadingAs(TSQLiteDatabase& db, const std::string& table,
                         const std::vector<std::string>& columns,
                         const std::vector<std::string>& utf8);

} // namespace SettingsCatalogue
