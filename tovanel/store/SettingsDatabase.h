// The settings database beside the executable and the catalogue of every statement run on it.
// Values cross this boundary as UTF-8 and are stored as code page 932 bytes.
#pragma once

#include "store/SQLiteTable3.h"

#include <memory>
#include <string>
#include <vector>

// Directory that holds "kwbackup.db": the running executable's, unless a test chose another.
std::string SettingsDirectory();
// Test seam: an empty text goes back to the executable's directory.
void SetSettingsDirectoryForTesting(const std::string& directory);
std::string SettingsDatabasePath();

std::unique_ptr<TSQLiteDatabase> OpenSettingsDatabase();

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
void InsertPair(TSQLiteDatabase& db, const TBackupPair& pair);
// Deletes every row equal to the pair.
void DeletePair(TSQLiteDatabase& db, const TBackupPair& pair);

std::vector<THistoryRow> ListHistory(TSQLiteDatabase& db);
void InsertHistory(TSQLiteDatabase& db, const THistoryRow& row);
// Deletes every row equal to the given one.
void DeleteHistory(TSQLiteDatabase& db, const THistoryRow& row);

} // namespace SettingsCatalogue
