/*
 * Carries out the commands that work on a settings database without running a backup, and turns
 * each outcome into an exit status. Every command goes through OnDatabase, which selects the
 * database, refuses a missing file, and turns exceptions from the command into a message on err.
 * Inside it, the commands read the pairs from the settings, call the engine for the work and print
 * what it returns. Restoring and verifying also take the run lock first and hold it to their end,
 * while the others work without it.
 */
#include "cli/DatabaseCommands.h"

#include "cli/ConsoleLines.h"
#include "cli/RunCommand.h"
#include "engine/DryRun.h"
#include "engine/Exclusions.h"
#include "engine/KeptVersions.h"
#include "engine/LocalTime.h"
#include "engine/Options.h"
#include "engine/Restore.h"
#include "engine/RestoreReport.h"
#include "engine/RunProgress.h"
#include "engine/Verification.h"
#include "engine/VerificationReport.h"
#include "store/ExclusionSettings.h"
#include "system/Console.h"
#include "system/RunLock.h"
#include "system/System.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace {

// The options, then the file they are kept in.
void PrintSettings(std::ostream& out) {
    // The options are read once, so the lines printed all describe the same state.
    const TBackupOptions options = ReadBackupOptions();
    for (const TOptionInfo& info : OptionCatalogue())
        out << info.name << "=" << OptionValueText(options, info.name) << "  " << info.text << " ("
            << info.values << ")\n";
    out << "データベース: " << SettingsDatabasePath() << "\n";
}

// The pair whose source holds the path, and where in it.
std::optional<TRestoreRequest> RequestFor(const std::string& path,
                                          const std::vector<TBackupPair>& pairs) {
    // Pairs are tried in list order, and the first whose source holds the path is used, even if a
    // later one would hold it too.
    for (const TBackupPair& pair : pairs) {
        if (const auto relative = RelativeToSource(path, pair))
            return TRestoreRequest{pair, *relative, std::nullopt, {}};
    }
    return std::nullopt;
}

// The pair numbered from 1 as --pairs lists them; raises EPatternError for any other text.
const TBackupPair& NumberedPair(const std::vector<TBackupPair>& pairs, const std::string& number) {
    // Nine digits at most, since 999999999 fits even a 32-bit unsigned long. A longer number could
    // make stoul throw std::out_of_range, which OnDatabase would report as a database failure.
    // Signs and spaces, which stoul would accept, are refused here as well.
    const bool digits = !number.empty() && number.size() <= 9 &&
                        number.find_first_not_of("0123456789") == std::string::npos;
    const std::size_t index = digits ? std::stoul(number) : 0;
    // Text that is not a number has become 0 and is refused together with a typed 0. With three
    // pairs, 1 to 3 pass and give indexes 0 to 2.
    if (index == 0 || index > pairs.size())
        throw EPatternError(
            "その番号のバックアップ設定はありません (--pairs で確かめてください): " + number);
    return pairs[index - 1];
}

void PrintPairs(const std::vector<TBackupPair>& pairs, std::ostream& out) {
    for (std::size_t i = 0; i < pairs.size(); ++i)
        out << OneLine(std::to_string(i + 1) + ": " + RestorePairText(pairs[i])) << "\n";
    if (pairs.empty())
        out << "バックアップ設定はありません\n";
}

void PrintExclusions(TSQLiteDatabase& db, const TBackupPair& pair, std::ostream& out) {
    const std::vector<std::string> patterns = ExclusionCatalogue::Patterns(db, pair);
    out << OneLine(RestorePairText(pair)) << " の除外: " << patterns.size() << " 件\n";
    for (const std::string& pattern : patterns)
        out << "  " << OneLine(pattern) << "\n";
}

// Refused changes raise EPatternError with the message to show.
void ApplyExclusion(TSQLiteDatabase& db, const std::vector<TBackupPair>& pairs,
                    const TExclusionChange& change, std::ostream& out) {
    // An unknown number throws here, before anything is added or removed.
    const TBackupPair& pair = NumberedPair(pairs, change.pairNumber);
    if (change.add) {
        // Built before the database is touched, so a pattern refused by the constructor changes
        // nothing. What is stored is Text(), not the argument as typed.
        const TExclusionPattern checked(change.pattern);
        ExclusionCatalogue::Add(db, pair, checked.Text());
    } else if (!ExclusionCatalogue::Remove(db, pair, change.pattern)) {
        // Removal uses the pattern as typed, without building a TExclusionPattern. Removing one
        // that the pair does not have is an error rather than a silent success, so a mistyped
        // pattern is noticed.
        throw EPatternError("その設定はこのパターンを除外していません: " + change.pattern);
    }
    PrintExclusions(db, pair, out);
}

// There is no default case, so a compiler can warn when TWhat gains a value that has no text here.
// Unreadable shares the final return, which also gives the function a result for any other value.
const char* PlannedText(TPlannedEntry::TWhat what) {
    switch (what) {
    case TPlannedEntry::Copy:
        return "コピーする";
    case TPlannedEntry::Excluded:
        return "除外";
    case TPlannedEntry::SystemFolder:
        return "除外 (システムのフォルダー)";
    case TPlannedEntry::Special:
        return "コピーしない (特殊なファイル)";
    case TPlannedEntry::Unreadable:
        break;
    }
    return "読み込めない";
}

// One pair's lines; false when the run would not copy all of it.
bool PrintPlan(TSQLiteDatabase& db, const TBackupPair& pair, std::ostream& out) {
    out << OneLine("コピー元: " + pair.targetFolder + " / コピー先: " + pair.bkupFolder) << "\n";
    std::vector<std::string> refused;
    // PairExclusions fills refused, which is printed before the plan. An unusable pattern is
    // reported this way but does not by itself make the result false.
    const TExclusions exclusions =
        PairExclusions(pair.targetFolder, ExclusionCatalogue::Patterns(db, pair), refused);
    for (const std::string& pattern : refused)
        out << "  " << OneLine("使えない除外パターン (適用しません): " + pattern) << "\n";
    // Entries are printed as PlanPair reports them, so a long listing appears gradually and the
    // totals can only follow it.
    const TPairPlan plan = PlanPair(pair, exclusions, [&out](const TPlannedEntry& entry) {
        out << "  " << OneLine(std::string(PlannedText(entry.what)) + ": " + entry.path) << "\n";
    });
    // A pair that would not run gets its reason in place of the totals, which would describe a
    // copy that does not happen.
    if (!plan.notRun.empty()) {
        out << "  実行しません: " << plan.notRun << "\n";
        return false;
    }
    out << "  コピーするファイル " << plan.filesToCopy << " 件 (" << ByteSizeText(plan.bytesToCopy)
        << ")、除外 " << plan.excluded + plan.systemFolders << " 件、コピーしない特殊なファイル "
        << plan.special << " 件、読み込めないもの " << plan.unreadable << " 件\n";
    // Only unreadable entries count as a shortfall. Excluded entries and special files are left
    // out by rule, so a plan with 5 excluded and 0 unreadable still returns true.
    return plan.unreadable == 0;
}

// The reading's progress, a few times a second, from the verifying thread.
void ShowVerifyProgress(TVerifyProgress& progress, TConsoleLines& lines,
                        const TProgressOutput& output) {
    // Starting from now instead of zero holds back the first line until output.every has passed,
    // so a short verification shows no progress.
    auto shown = std::chrono::steady_clock::now();
    // The closure is stored in the very object it refers to, and it also refers to lines and
    // output: all three must stay alive and in place while verification can call it. The time last
    // shown is its own copy, which mutable lets it update between calls.
    progress.read = [&progress, &lines, &output, shown]() mutable {
        const auto now = std::chrono::steady_clock::now();
        // Calls that come too early return before any text is built, so frequent calls cost
        // little. With the default 250 ms, at most about four lines a second are written.
        if (now - shown < output.every)
            return;
        shown = now;
        lines.Progress("読み戻し中: " + std::to_string(progress.filesRead.load()) + " 件 (" +
                       ByteSizeText(progress.bytesRead.load()) + " / " +
                       ByteSizeText(progress.bytesToRead.load()) + ")");
    };
}

// One pair's lines; false when something is not as it was written, or could not be read back.
bool PrintVerification(const TBackupPair& pair, const TVerifyOptions& options,
                       TVerifyProgress& progress, TConsoleLines& lines) {
    lines.Line("コピー元: " + pair.targetFolder + " / コピー先: " + pair.bkupFolder);
    // Checked before VerifyCopy, so a missing destination is reported once as a folder rather than
    // through its files.
    if (!IsExistingDirectory(pair.bkupFolder)) {
        lines.Line("  確かめられません: コピー先のフォルダが見つかりません");
        return false;
    }
    const TVerifyResult result = VerifyCopy(pair.targetFolder, pair.bkupFolder, &progress, options);
    lines.ClearProgress();
    // A pair that could not be verified has no counts worth showing, so only the reason is printed
    // and the pair counts as a shortfall.
    if (!result.notVerified.empty()) {
        lines.Line("  確かめられません: " + result.notVerified);
        return false;
    }
    for (const TVerifyFinding& finding : result.findings)
        lines.Line("  " + VerifyFindingText(finding));
    lines.Line("  " + VerifyCountText(result));
    if (result.readBefore != 0)
        lines.Line("  中断した前回の検証で読み戻したファイル " + std::to_string(result.readBefore) +
                   " 件は読み直していません");
    if (options.deep)
        lines.Line("  コピー元と比べたファイル " + std::to_string(result.sourcesRead) + " 件");
    if (result.stopped)
        lines.Line("  中止しました。次の検証は続きから読み戻します");
    // Being stopped does not make this false by itself; VerifyBackups looks at the stop flag and
    // returns ExitStopped for that.
    return result.findings.empty();
}

// Runs a command on the chosen database. A missing file is said, not made (SQLite would make an
// empty one); a refused value or pattern is said as the rule words it; a database that fails is
// said with its reason. What the command printed before is kept, and comes first.
int OnDatabase(const std::string& databasePath, std::ostream& out, std::ostream& err,
               const std::function<int(const std::string& database)>& command) {
    // Must come before SettingsDatabasePath is asked, so that the path is the chosen one. It lasts
    // for the whole command, and its destructor drops the choice even when the command throws.
    const TDatabaseChoice choice(Absolute(databasePath));
    const std::string database = SettingsDatabasePath();
    if (!FileExists(database)) {
        err << MissingDatabaseText(database) << std::endl;
        return ExitDatabaseUnusable;
    }
    std::string refusal;
    try {
        const int status = command(database);
        // Flushed before returning and, below, before err is written, so that on a shared terminal
        // the command's output stands ahead of the message.
        out.flush();
        return status;
    } catch (const EOptionError& refused) {
        // Both refusals are caught ahead of std::exception so that their text is shown as it is,
        // without the prefix that blames the database.
        refusal = refused.what();
    } catch (const EPatternError& refused) {
        refusal = refused.what();
    } catch (const std::exception& error) {
        refusal = "データベースを使用できません: " + database + ": " + OneLine(error.what());
    }
    out.flush();
    err << refusal << std::endl;
    // Refused values and failing databases share one status; the message tells them apart.
    return ExitDatabaseUnusable;
}

} // namespace

std::string Absolute(const std::string& path) {
    // Empty stands for an argument that was not given and has to stay so: an absolute path made
    // from it would look like a real choice of database or folder.
    if (path.empty())
        return path;
    std::error_code error;
    // The text is read as UTF-8 through u8path, as a plain std::string would be taken in the
    // system's code page on Windows. If the path cannot be resolved, it is returned unchanged, and
    // the failure shows where it is used.
    const auto absolute = std::filesystem::absolute(std::filesystem::u8path(path), error);
    return error ? path : absolute.u8string();
}

std::string MissingDatabaseText(const std::string& database) {
    const std::string problem = SettingsDirectoryProblem();
    // When there is no usable folder for the settings, that reason replaces the path.
    return problem.empty() ? "データベースがありません: " + database : problem;
}

bool FileExists(const std::string& path) {
    std::error_code error;
    // The error_code overload does not throw: a path that cannot be examined counts as not there.
    // A directory counts as existing.
    return std::filesystem::exists(std::filesystem::u8path(path), error);
}

int ChangeSettings(const std::string& databasePath, const std::vector<std::string>& changes,
                   std::ostream& out, std::ostream& err) {
    return OnDatabase(databasePath, out, err, [&](const std::string&) {
        for (const std::string& change : changes) {
            // Split at the first equals sign, so a value may contain more of them: NAME=a=b gives
            // NAME and a=b.
            const std::size_t equals = change.find('=');
            if (equals == std::string::npos)
                throw EOptionError("名前=値 の形で指定してください: " + change);
            SetOption(change.substr(0, equals), change.substr(equals + 1), CurrentLocalDateTime());
        }
        // Reached only when every change was accepted. With no changes at all this is the whole of
        // --settings.
        PrintSettings(out);
        return ExitAllCopied;
    });
}

int ListVersions(const std::string& databasePath, const std::string& sourcePath, std::ostream& out,
                 std::ostream& err) {
    return OnDatabase(databasePath, out, err, [&](const std::string&) {
        const std::string path = Absolute(sourcePath);
        // The temporary database handle lives to the end of this statement, long enough for
        // ListPairs to read through it, and is then released.
        const std::vector<TKeptVersion> versions =
            KeptVersionsOf(path, SettingsCatalogue::ListPairs(*OpenSettingsDatabase()));
        if (versions.empty()) {
            out << path << " の古い版はありません\n";
            // Nothing kept is an answer, not an error: it goes to out, and only the status
            // differs.
            return ExitShortfall;
        }
        out << path << " の古い版: " << versions.size() << " 件\n";
        for (const TKeptVersion& version : versions)
            out << MomentText(version.replacedAt, kMomentFormat)
                << " に置き換えられる前の内容: " << version.path
                << (version.folder ? " (フォルダー)" : "") << "\n";
        return ExitAllCopied;
    });
}

int RestoreFromBackup(const std::string& databasePath, const TRestoreArguments& arguments,
                      std::ostream& out, std::ostream& err) {
    std::optional<TLocalDateTime> asOf;
    // Parsed before the database is opened, so a mistyped moment is refused without touching
    // anything. When no moment is given, asOf stays empty and the latest copy is meant.
    if (!arguments.asOf.empty() && !(asOf = ParseMoment(arguments.asOf))) {
        err << "日時は \"YYYY-MM-DD HH:MM[:SS]\" の形で指定してください / not a moment: "
            << arguments.asOf << std::endl;
        return ExitDatabaseUnusable;
    }
    return OnDatabase(databasePath, out, err, [&](const std::string& database) {
        // Held until the command returns, so a backup started meanwhile on this database finds it
        // busy instead of replacing copies while they are being restored.
        const auto lock = TakeRunLock(database);
        if (!lock) {
            err << kRestoreWhileRunningText << std::endl;
            return ExitBusy;
        }
        const std::string path = Absolute(arguments.path);
        // The request comes back with only the pair and the relative path filled in; the moment
        // and the target folder are added below.
        std::optional<TRestoreRequest> request =
            RequestFor(path, SettingsCatalogue::ListPairs(*OpenSettingsDatabase()));
        if (!request) {
            err << "どのバックアップ設定のコピー元にもありません: " << path << std::endl;
            return ExitShortfall;
        }
        request->asOf = asOf;
        request->toFolder = Absolute(arguments.toFolder);
        const TRestoreResult result = Restore(*request, false, CurrentLocalDateTime());
        const std::string moment =
            asOf ? MomentText(*asOf, kMomentFormat) + " の時点" : "最新のコピー";
        out << OneLine(RestorePairText(request->pair) + " (" + moment + ")") << "\n";
        const std::string done = RestoreDoneText(result);
        // Each line is passed through OneLine separately, as doing it to the whole text would turn
        // its line breaks into spaces. For "a\nb" the positions are 0 and 2, and 4 ends the loop;
        // an empty text still gives one empty line.
        for (std::size_t at = 0; at <= done.size();) {
            const std::size_t end = std::min(done.find('\n', at), done.size());
            out << OneLine(done.substr(at, end - at)) << "\n";
            at = end + 1;
        }
        // A restore is complete only if something was found, nothing failed and no differing file
        // was left in place. Either of the latter two can leave the rest restored and still give
        // ExitShortfall.
        const bool whole =
            !result.nothingThere && result.failures.empty() && result.filesNotReplaced == 0;
        return whole ? ExitAllCopied : ExitShortfall;
    });
}

int EditExclusions(const std::string& databasePath, bool listPairs,
                   const std::vector<TExclusionChange>& changes, const std::string& listOf,
                   std::ostream& out, std::ostream& err) {
    return OnDatabase(databasePath, out, err, [&](const std::string&) {
        const auto db = OpenSettingsDatabase();
        // Listed once, before any change, so a number means the same pair for the whole command.
        const std::vector<TBackupPair> pairs = SettingsCatalogue::ListPairs(*db);
        if (listPairs)
            PrintPairs(pairs, out);
        // A refusal throws out of this loop, so later changes and the final listing are skipped.
        for (const TExclusionChange& change : changes)
            ApplyExclusion(*db, pairs, change, out);
        if (!listOf.empty())
            PrintExclusions(*db, NumberedPair(pairs, listOf), out);
        return ExitAllCopied;
    });
}

int DryRun(const std::string& databasePath, std::ostream& out, std::ostream& err) {
    return OnDatabase(databasePath, out, err, [&](const std::string&) {
        const auto db = OpenSettingsDatabase();
        bool whole = true;
        // PrintPlan stands to the left of && so that it runs for every pair; the other way round,
        // one false result would leave the later pairs unprinted.
        for (const TBackupPair& pair : SettingsCatalogue::ListPairs(*db))
            whole = PrintPlan(*db, pair, out) && whole;
        out << "何も変更していません (--dry-run)\n";
        return whole ? ExitAllCopied : ExitShortfall;
    });
}

int VerifyBackups(const std::string& databasePath, const TVerifyOptions& options,
                  const TProgressOutput& output, std::ostream& out, std::ostream& err) {
    return OnDatabase(databasePath, out, err, [&](const std::string& database) {
        // A run replacing copies meanwhile would make a copy look changed.
        const auto lock = TakeRunLock(database);
        if (!lock) {
            err << "Tovanel か別の tovanel-run がこのデータベースのバックアップを実行中のため、"
                   "確かめませんでした: "
                << database << std::endl;
            return ExitBusy;
        }
        TConsoleLines lines(out, output);
        // Declared before interrupts, which refers to its stop flag and is therefore destroyed
        // first.
        TVerifyProgress progress;
        ShowVerifyProgress(progress, lines, output);
        const TConsoleInterrupts interrupts(progress.stop);
        bool whole = true;
        for (const TBackupPair& pair : SettingsCatalogue::ListPairs(*OpenSettingsDatabase())) {
            // Tested between pairs so that a stop during one pair does not begin the next.
            if (progress.stop)
                break;
            whole = PrintVerification(pair, options, progress, lines) && whole;
        }
        // A stop outranks a shortfall: findings already printed do not change the status, since
        // the verification is not complete.
        if (progress.stop)
            return ExitStopped;
        return whole ? ExitAllCopied : ExitShortfall;
    });
}
