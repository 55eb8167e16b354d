#include "engine/BackupRun.h"

#include "engine/CopyFolder.h"
#include "store/SettingsDatabase.h"

#include <sys/stat.h>

namespace {

bool IsExistingDirectory(const std::string& path) {
    struct stat attributes;
    return stat(path.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode);
}

// Closes the indicator however the run ends, once.
class TIndicatorSession {
public:
    explicit TIndicatorSession(IIndicator& indicator) : indicator_(indicator) {
        indicator_.Start();
    }
    ~TIndicatorSession() { Close(); }
    void Close() {
        if (open_) {
            open_ = false;
            indicator_.Close();
        }
    }

private:
    IIndicator& indicator_;
    bool open_ = true;
};

// One transaction per history row; a failed row is rolled back and the run goes on.
void WriteHistoryRow(TSQLiteDatabase& db, const THistoryRow& row) {
    try {
        db.StartTransaction();
        SettingsCatalogue::InsertHistory(db, row);
        db.CommitTransaction();
    } catch (...) {
        db.RollbackTransaction();
    }
}

} // namespace

TBackupResult RunBackup(TBackupCollaborators& with) {
    TIndicatorSession indicator(with.indicator);
    if (with.showBalloon)
        with.showBalloon();

    TBackupResult result;
    {
        auto db = OpenSettingsDatabase();
        // Every pair is read before the first copy: changes during the run do not affect it.
        const std::vector<TBackupPair> pairs = SettingsCatalogue::ListPairs(*db);
        for (const TBackupPair& pair : pairs) {
            if (!IsExistingDirectory(pair.targetFolder) || !IsExistingDirectory(pair.bkupFolder))
                continue;
            TCopyStats stats;
            CopyFolder(pair.targetFolder, pair.bkupFolder, stats);
            result.failures += stats.failures;
            ++result.pairsCopied;
            WriteHistoryRow(*db, {pair.targetFolder, pair.bkupFolder,
                                  FormatHistoryDate(with.regional, with.now())});
        }
        indicator.Close();
    }
    return result;
}
