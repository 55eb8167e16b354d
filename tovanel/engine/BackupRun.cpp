#include "engine/BackupRun.h"

#include "engine/CopyFolder.h"
#include "platform/Platform.h"
#include "store/Cp932.h"
#include "store/SettingsDatabase.h"

#include <optional>

namespace {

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
// Returns false when the row could not be written.
bool WriteHistoryRow(TSQLiteDatabase& db, const TStoredPair& pair, const std::string& date) {
    try {
        db.StartTransaction();
        SettingsCatalogue::InsertHistory(db, pair, date);
        db.CommitTransaction();
        return true;
    } catch (const std::exception&) {
        if (db.InTransaction()) {
            db.RollbackTransaction();
        }
        return false;
    }
}

// The pair as text, or nothing when its stored bytes are not code page 932.
std::optional<TBackupPair> Decoded(const TStoredPair& stored) {
    try {
        return SettingsCatalogue::DecodePair(stored);
    } catch (const ECodePageError&) {
        return std::nullopt;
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
        const std::vector<TStoredPair> pairs = SettingsCatalogue::ListStoredPairs(*db);
        for (const TStoredPair& stored : pairs) {
            const std::optional<TBackupPair> pair = Decoded(stored);
            if (!pair) {
                ++result.pairsUnreadable;
                continue;
            }
            if (!IsExistingDirectory(pair->targetFolder) || !IsExistingDirectory(pair->bkupFolder))
                continue;
            // Returns once the copies are on stable storage, so the row never vouches for
            // data that a power cut could still take.
            TCopyStats stats;
            CopyFolder(pair->targetFolder, pair->bkupFolder, stats);
            result.failures += stats.failures;
            ++result.pairsCopied;
            if (!WriteHistoryRow(*db, stored, FormatHistoryDate(with.regional, with.now())))
                ++result.historyRowsLost;
        }
        indicator.Close();
    }
    return result;
}
