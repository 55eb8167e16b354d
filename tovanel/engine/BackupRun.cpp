#include "engine/BackupRun.h"

#include "engine/CopyFolder.h"
#include "engine/Options.h"
#include "engine/RunLog.h"
#include "engine/Verification.h"
#include "engine/VerificationReport.h"
#include "engine/Versions.h"
#include "store/Cp932.h"
#include "store/ExclusionSettings.h"
#include "store/RunResults.h"
#include "store/SettingsDatabase.h"
#include "store/VolumeSettings.h"
#include "system/System.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

// One transaction per history row and its result; a failed row is rolled back and the run goes
// on. Returns why the row could not be written, or nothing.
std::optional<std::string> WriteHistoryRow(TSQLiteDatabase& db, const TStoredPair& pair,
                                           const std::string& date, const TPairResult& result) {
    try {
        db.StartTransaction();
        ResultCatalogue::Record(db, pair, date, result);
        db.CommitTransaction();
        return std::nullopt;
    } catch (const std::exception& error) {
        if (db.InTransaction()) {
            db.RollbackTransaction();
        }
        return std::string(error.what());
    }
}

// Bytes that are not code page 932 cannot be shown as text: other than printable ASCII, each
// is written as \xNN.
std::string Escaped(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}

// A stored folder as the user wrote it where it is code page 932, else as Escaped: one half of
// a pair that cannot be read may well be.
std::string StoredFolderText(const std::string& bytes) {
    try {
        return FromCp932(bytes);
    } catch (const ECodePageError&) {
        return Escaped(bytes);
    }
}

std::string PairText(const TBackupPair& pair) {
    return "コピー元: " + pair.targetFolder + " / コピー先: " + pair.bkupFolder;
}

// Each failure goes to the log as it happens; the result keeps the first few.
TCopyFailureSink FailureRecorder(TBackupResult& result, TRunLog& log) {
    return [&result, &log](const TCopyFailure& failure) {
        TCopyFailure named{ValidUtf8(failure.path), failure.side, ValidUtf8(failure.reason)};
        log.Line(std::string(named.side == TSide::Source
                                 ? "  コピーできなかった項目 (コピー元): "
                                 : "  コピーできなかった項目 (コピー先): ") +
                 named.path + ": " + named.reason);
        if (result.firstFailures.size() < kNamedFailures)
            result.firstFailures.push_back(std::move(named));
    };
}

// Sockets, pipes and devices are not backed up: said in the log, not counted as failures.
TSkippedSink SkipRecorder(TRunLog& log) {
    return [&log](const std::string& path) {
        log.Line("  コピーしない特殊ファイル (ソケット、パイプ、デバイス): " + ValidUtf8(path));
    };
}

void Tell(const TBackupCollaborators& with, const TPairOutcome& outcome) {
    if (with.pairDone)
        with.pairDone(outcome);
}

void LogCopyNotes(const TCopyStats& stats, TRunLog& log) {
    log.Line("  コピーしたファイル " + std::to_string(stats.filesCopied) +
             " 件、コピーできなかった項目 " + std::to_string(stats.failures) + " 件");
    if (stats.linksUndated != 0)
        log.Line("  このコピー先ではリンクの時刻を設定できないため、リンク " +
                 std::to_string(stats.linksUndated) + " 件は時刻なしでコピーしました");
    if (stats.replacedAside != 0)
        log.Line("  このコピー先は名前の変更でファイルを置き換えられないため (SFTP の posix-rename "
                 "がありません)、" +
                 std::to_string(stats.replacedAside) +
                 " 件は古いコピーを別名にしてから置き換えました。NAS の SFTP の設定で "
                 "posix-rename を使えるようにしてください (sshfs の -o workaround=rename "
                 "でも同じ置き換え方になります)");
    for (const std::string& folder : stats.foldersLeftAlone)
        log.Line("  他のユーザーのフォルダーなので使いませんでした: " + ValidUtf8(folder));
    if (!stats.checksumsNotRecorded.empty())
        log.Line("  コピーのチェックサムを記録できませんでした: " +
                 ValidUtf8(stats.checksumsNotRecorded));
}

// What identifies the file system the folder is on (the test's seam where one is given).
std::string VolumeOf(const TBackupCollaborators& with, const std::string& folder) {
    return with.volumeOf ? with.volumeOf(folder) : VolumeIdentity(folder);
}

// Both folders are still there, on the drives they were on when the copy began: otherwise a
// drive was pulled or a folder moved away during the copy, and what failed says nothing of the
// backup's state.
bool StillInPlace(const TBackupPair& pair, const std::string& sourceDrive,
                  const std::string& destinationDrive, const TBackupCollaborators& with) {
    const auto same = [&](const std::string& folder, const std::string& before) {
        return IsExistingDirectory(folder) && (before.empty() || VolumeOf(with, folder) == before);
    };
    return same(pair.targetFolder, sourceDrive) && same(pair.bkupFolder, destinationDrive);
}

// Copies one pair whose folders exist and writes its history row and result, unless the copy
// was stopped or a folder went away meanwhile.
void CopyPair(const TStoredPair& stored, const TBackupPair& pair, std::size_t number,
              const std::string& destinationDrive, const TVersionKeeping& versions,
              TBackupCollaborators& with, TSQLiteDatabase& db, TBackupResult& result,
              TRunLog& log) {
    log.Line(PairText(pair));
    const std::string sourceDrive = VolumeOf(with, pair.targetFolder);
    // Returns once the copies are on stable storage, so the row never vouches for
    // data that a power cut could still take.
    std::vector<std::string> refused;
    const TExclusions exclusions =
        PairExclusions(pair.targetFolder, ExclusionCatalogue::Patterns(db, pair), refused);
    for (const std::string& pattern : refused)
        log.Line("  使えない除外パターンのため適用しませんでした: " + ValidUtf8(pattern));
    TCopyStats stats;
    CopyFolder(pair.targetFolder, pair.bkupFolder, stats, FailureRecorder(result, log),
               SkipRecorder(log), with.progress != nullptr ? &with.progress->Copy() : nullptr,
               versions, exclusions);
    if (stats.excluded != 0)
        log.Line("  除外した項目 " + std::to_string(stats.excluded) + " 件");
    if (stats.systemFoldersLeftOut != 0)
        log.Line("  ドライブのシステムのフォルダーとして除外した項目 " +
                 std::to_string(stats.systemFoldersLeftOut) + " 件");
    result.failures += stats.failures;
    result.versionsKept += stats.versionsKept;
    if (stats.versionsKept != 0)
        log.Line("  古い版として残したコピー " + std::to_string(stats.versionsKept) +
                 " 件: " + JoinPath(JoinPath(pair.bkupFolder, kVersionsFolderName), versions.run));
    result.movedToVersions += stats.movedToVersions;
    if (stats.movedToVersions != 0)
        log.Line("  コピー元から消えたため古い版に移した項目 " +
                 std::to_string(stats.movedToVersions) +
                 " 件: " + JoinPath(JoinPath(pair.bkupFolder, kVersionsFolderName), versions.run));
    if (!stats.followRefusal.empty()) {
        log.Line("  " + stats.followRefusal);
        result.followRefusals.push_back({pair, stats.followRefusal});
    }
    if (stats.versionRunsRemoved != 0)
        log.Line("  保存する日数を過ぎた古い版の実行フォルダー " +
                 std::to_string(stats.versionRunsRemoved) + " 件を削除しました");
    if (stats.versionRunsNotRemoved != 0)
        log.Line("  保存する日数を過ぎた古い版の実行フォルダー " +
                 std::to_string(stats.versionRunsNotRemoved) + " 件を削除できませんでした");
    result.filesCopied += stats.filesCopied;
    LogCopyNotes(stats, log);
    TPairOutcome outcome{TPairOutcome::Copied,
                         pair.targetFolder,
                         pair.bkupFolder,
                         stats.filesCopied,
                         stats.failures,
                         false,
                         number};
    if (stats.stopped) {
        result.stopped = true;
        log.Line("  中止しました (履歴には記録しません)");
        outcome.kind = TPairOutcome::Stopped;
    } else if (!StillInPlace(pair, sourceDrive, destinationDrive, with)) {
        result.pairsInterrupted.push_back(pair);
        log.Line("  中断しました: コピー中にフォルダかドライブが見つからなくなりました "
                 "(履歴には記録しません)");
        outcome.kind = TPairOutcome::Interrupted;
    } else {
        ++result.pairsCopied;
        const TPairResult pairResult{stats.filesCopied, stats.failures, stats.entriesSeen,
                                     log.Path()};
        if (const auto lost = WriteHistoryRow(
                db, stored, FormatHistoryDate(with.regional, with.now()), pairResult)) {
            ++result.historyRowsLost;
            log.Line("  履歴に記録できませんでした: " + *lost);
            outcome.historyRowLost = true;
        }
    }
    Tell(with, outcome);
}

// The drive a pair's destination is on, against the one it was first copied to.
struct TDestinationDrive {
    std::string now;                     // empty when the system cannot say
    std::optional<std::string> recorded; // none before the first copy
    bool accepted = false;               // the user moved the destination on purpose
    bool Changed() const { return !accepted && recorded && !now.empty() && *recorded != now; }
};

TDestinationDrive DestinationDrive(TSQLiteDatabase& db, const TStoredPair& stored,
                                   const TBackupPair& pair, const TBackupCollaborators& with,
                                   std::size_t number, TRunLog& log) {
    TDestinationDrive drive;
    drive.now = VolumeOf(with, pair.bkupFolder);
    drive.accepted = std::find(with.newDrivesAccepted.begin(), with.newDrivesAccepted.end(),
                               number) != with.newDrivesAccepted.end();
    try {
        drive.recorded = VolumeCatalogue::Read(db, stored);
    } catch (const ESQLiteException& error) {
        log.Line("  コピー先のドライブの記録を読めませんでした: " + std::string(error.what()));
    }
    return drive;
}

// Taken as the pair's drive at its first copy, or when the user confirmed a new one.
void RecordDrive(TSQLiteDatabase& db, const TStoredPair& stored, const TDestinationDrive& drive,
                 TRunLog& log) {
    if (drive.now.empty() || (drive.recorded && !drive.accepted) || drive.recorded == drive.now)
        return;
    try {
        VolumeCatalogue::Record(db, stored, drive.now);
    } catch (const ESQLiteException& error) {
        log.Line("  コピー先のドライブを記録できませんでした: " + std::string(error.what()));
    }
}

// Which folder of the pair is missing, if one is; the source is checked first.
std::optional<TSkippedPair::TMissing> MissingFolder(const TBackupPair& pair) {
    if (!IsExistingDirectory(pair.targetFolder))
        return TSkippedPair::SourceMissing;
    if (!IsExistingDirectory(pair.bkupFolder))
        return TSkippedPair::DestinationMissing;
    return std::nullopt;
}

// The pair as text, or nothing when its stored bytes are not code page 932.
std::optional<TBackupPair> Decoded(const TStoredPair& stored) {
    try {
        return SettingsCatalogue::DecodePair(stored);
    } catch (const ECodePageError&) {
        return std::nullopt;
    }
}

// What the pair's last run looked at; 0 when not known.
std::uint64_t ExpectedEntries(TSQLiteDatabase& db, const TStoredPair& stored) {
    try {
        const auto latest = ResultCatalogue::Latest(db, stored);
        return latest ? latest->entriesSeen : 0;
    } catch (const ESQLiteException&) {
        return 0; // only the estimate is missing
    }
}

// What an unattended run gives to reading copies back: the rest is read at the next one.
constexpr std::chrono::minutes kVerificationBudget{10};

// Reads back the copies of the pairs copied, those due, until the budget or a stop.
void VerifyCopiedPairs(const std::vector<TBackupPair>& copied, int everyDays,
                       TBackupCollaborators& with, TBackupResult& result, TRunLog& log) {
    const auto deadline = std::chrono::steady_clock::now() + kVerificationBudget;
    TVerifyProgress progress;
    progress.read = [&] {
        if (std::chrono::steady_clock::now() >= deadline ||
            (with.progress != nullptr && with.progress->Copy().stop))
            progress.stop = true;
    };
    for (const TBackupPair& pair : copied) {
        if (!VerificationDue(pair.bkupFolder, everyDays, std::time(nullptr)))
            continue;
        if (progress.stop) {
            result.verificationUnfinished = true;
            break;
        }
        log.Line("読み戻して確かめます: " + PairText(pair));
        const TVerifyResult verified = VerifyCopy(pair.targetFolder, pair.bkupFolder, &progress);
        ++result.pairsVerified;
        if (!verified.notVerified.empty()) {
            log.Line("  確かめられません: " + ValidUtf8(verified.notVerified));
            continue;
        }
        for (const TVerifyFinding& finding : verified.findings) {
            const std::string text = VerifyFindingText(finding);
            log.Line("  " + ValidUtf8(text));
            if (result.firstVerifyProblems.size() < kNamedFailures)
                result.firstVerifyProblems.push_back(text);
        }
        result.verifyProblems += verified.findings.size();
        log.Line("  " + VerifyCountText(verified));
        if (verified.stopped) {
            log.Line("  時間の上限に達したため、続きは次の実行で読み戻します");
            result.verificationUnfinished = true;
        }
    }
}

} // namespace

TBackupResult RunBackup(TBackupCollaborators& with) {
    TIndicatorSession indicator(with.indicator);
    if (with.showBalloon)
        with.showBalloon();

    TBackupResult result;
    const TLocalDateTime start = CurrentLocalDateTime();
    TRunLog log(JoinPath(SettingsDirectory(), "log"), start);
    log.Line("開始: " + LogTimeText(start));
    const auto logEnd = [&log] { log.Line("終了: " + LogTimeText(CurrentLocalDateTime())); };
    try {
        auto db = OpenSettingsDatabase();
        // Every pair is read before the first copy: changes during the run do not affect it.
        const std::vector<TStoredPair> pairs = SettingsCatalogue::ListStoredPairs(*db);
        // One folder of versions per run, in each pair's destination, named by the run's start.
        const TBackupOptions options = ReadBackupOptions();
        TVersionKeeping versions;
        if (options.keepVersions != TBackupOptions::TKeep::Off) {
            const TLocalDateTime now = with.now();
            versions.run = RunStampName(now);
            versions.expired = [options, now](const std::string& runFolder) {
                return RunFolderExpired(runFolder, now, options);
            };
            versions.followSource = options.followSource;
            versions.moved = [&log](const std::string& path) {
                log.Line("  コピー元から消えたため古い版に移しました: " + ValidUtf8(path));
            };
            result.versionsRun = versions.run;
        }
        std::vector<TBackupPair> copied;
        for (std::size_t number = 1; number <= pairs.size(); ++number) {
            if (result.stopped) {
                result.pairsNotRun = pairs.size() - number + 1;
                log.Line("中止したため実行しなかったバックアップ: " +
                         std::to_string(result.pairsNotRun) + " 件");
                break;
            }
            const TStoredPair& stored = pairs[number - 1];
            const std::optional<TBackupPair> pair = Decoded(stored);
            if (!pair) {
                ++result.pairsUnreadable;
                log.Line(
                    "読み込めなかったバックアップ設定: " + StoredFolderText(stored.targetBytes) +
                    " / " + StoredFolderText(stored.bkupBytes));
                Tell(with, {TPairOutcome::Unreadable, StoredFolderText(stored.targetBytes),
                            StoredFolderText(stored.bkupBytes)});
                continue;
            }
            if (const auto missing = MissingFolder(*pair)) {
                result.pairsSkipped.push_back(
                    {pair->targetFolder, pair->bkupFolder, *missing, stored});
                log.Line(PairText(*pair));
                log.Line(*missing == TSkippedPair::SourceMissing
                             ? "  コピー元のフォルダが見つからないため実行しませんでした"
                             : "  コピー先のフォルダが見つからないため実行しませんでした");
                Tell(with,
                     {*missing == TSkippedPair::SourceMissing ? TPairOutcome::SourceMissing
                                                              : TPairOutcome::DestinationMissing,
                      pair->targetFolder, pair->bkupFolder});
                continue;
            }
            const TDestinationDrive drive = DestinationDrive(*db, stored, *pair, with, number, log);
            if (drive.Changed()) {
                result.pairsSkipped.push_back({pair->targetFolder, pair->bkupFolder,
                                               TSkippedPair::DestinationDriveMissing, stored});
                log.Line(PairText(*pair));
                log.Line("  コピー先のドライブが見つかりません (前回: " + *drive.recorded +
                         "、今回: " + drive.now + ")。ドライブをつないで実行してください。" +
                         "コピー先を別のドライブに移したときは tovanel-run --accept " +
                         std::to_string(number) + " で実行するか、この設定を登録し直します");
                Tell(with, {TPairOutcome::DestinationDriveMissing, pair->targetFolder,
                            pair->bkupFolder, 0, 0, false, number});
                continue;
            }
            if (with.progress != nullptr)
                with.progress->PairStarted(number, pairs.size(), pair->targetFolder,
                                           ExpectedEntries(*db, stored));
            const std::uint64_t copiedBefore = result.pairsCopied;
            CopyPair(stored, *pair, number, drive.now, versions, with, *db, result, log);
            if (result.pairsCopied != copiedBefore)
                copied.push_back(*pair);
            RecordDrive(*db, stored, drive, log);
        }
        if (with.unattended && options.verifyEveryDays != 0 && !result.stopped)
            VerifyCopiedPairs(copied, options.verifyEveryDays, with, result, log);
        indicator.Close();
    } catch (const std::exception& error) {
        log.Line("中断しました: " + std::string(error.what()));
        logEnd();
        throw;
    }
    logEnd();
    result.runLog = log.Path();
    result.runLogProblem = log.Problem();
    return result;
}

void AcceptDestinationDrive(const TSkippedPair& pair) {
    const std::string volume = VolumeIdentity(pair.bkupFolder);
    if (!volume.empty())
        VolumeCatalogue::Record(*OpenSettingsDatabase(), pair.stored, volume);
}
