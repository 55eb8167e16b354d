#include "cli/RunCommand.h"

#include "engine/BackupRun.h"
#include "engine/CatchUp.h"
#include "engine/KeptVersions.h"
#include "engine/LocalTime.h"
#include "engine/Options.h"
#include "engine/Restore.h"
#include "engine/RestoreReport.h"
#include "engine/RunReport.h"
#include "store/SettingsDatabase.h"
#include "system/Console.h"
#include "system/RunLock.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const char* const kHelp =
    "使い方: tovanel-run [--database ファイル] [--accept 番号]...\n"
    "        tovanel-run [--database ファイル] --settings | --set 名前=値...\n"
    "        tovanel-run [--database ファイル] --versions パス\n"
    "        tovanel-run [--database ファイル] --restore パス [--as-of 日時] --to フォルダー\n"
    "設定データベース (指定がなければプログラムと同じフォルダの kwbackup.db) の\n"
    "バックアップ設定をすべて一度、「直ぐに実行」と同じように実行します。\n"
    "コピー先が初めてコピーしたときと別のドライブにある設定は実行しません。コピー先を\n"
    "別のドライブに移したときは、その設定の番号 (1 から、一覧の順) を --accept で指定します。\n"
    "Ctrl+C (または SIGTERM) で中止します。コピー済みのファイルはそのまま残り、次の実行で\n"
    "続きをコピーします。\n"
    "終了コード: 0 すべてコピーしました / 1 コピーできなかった項目か、フォルダが見つからず\n"
    "実行しなかった設定があります / 2 データベースを使用できません (引数の誤りも) /\n"
    "3 Tovanel か別の tovanel-run がこのデータベースのバックアップを実行中です /\n"
    "4 中止しました\n"
    "--settings は設定を表示し、--set は変更して表示します (実行はしません)。\n"
    "--versions はコピー元のファイルかフォルダーの残っている古い版を表示します\n"
    "(0 古い版があります / 1 ありません)。\n"
    "--restore はコピー元のファイルかフォルダーを、バックアップが --as-of の日時\n"
    "(\"YYYY-MM-DD HH:MM[:SS]\"、指定がなければ最新) に持っていた内容で --to のフォルダーに\n"
    "書き出します。そこにある内容の異なるファイルは上書きしません\n"
    "(0 すべて復元しました / 1 復元できなかったものか上書きしなかったファイルがあります /\n"
    "2 引数の誤りかデータベースを使用できません / 3 バックアップの実行中です)。\n"
    "\n"
    "Usage: tovanel-run [--database FILE] [--accept NUMBER]...\n"
    "       tovanel-run [--database FILE] --settings | --set NAME=VALUE...\n"
    "       tovanel-run [--database FILE] --versions PATH\n"
    "       tovanel-run [--database FILE] --restore PATH [--as-of MOMENT] --to FOLDER\n"
    "Runs every backup pair of the settings database (by default kwbackup.db beside the\n"
    "program) once, as the \"直ぐに実行\" button does, and prints a line per pair.\n"
    "A pair whose destination is not on the drive it was first copied to is skipped; after\n"
    "moving a destination to another drive on purpose, name the pair (from 1, in list order)\n"
    "with --accept.\n"
    "Ctrl+C (or SIGTERM) stops the run: what was copied stays, the next run goes on.\n"
    "Exit status: 0 all was copied / 1 something was not copied, or a pair was skipped\n"
    "because a folder is missing / 2 the database cannot be used (or a wrong argument) /\n"
    "3 Tovanel or another tovanel-run is running a backup of the same database / 4 stopped\n"
    "--settings shows the options, --set changes them and shows them (no backup runs).\n"
    "--versions lists the kept versions of a source file or folder (0 some / 1 none).\n"
    "--restore writes a source file or folder, as the backup held it at --as-of\n"
    "(\"YYYY-MM-DD HH:MM[:SS]\", latest by default), into the --to folder; files there that\n"
    "differ are never replaced (0 all restored / 1 something not restored or not replaced /\n"
    "2 a wrong argument or the database cannot be used / 3 a backup is running).\n";

// tovanel-run starts no Nubrick.
class TNoIndicator : public IIndicator {
public:
    void Start() override {}
    void Close() override {}
};

// The database beside the program, or the chosen one, for as long as the command runs.
class TDatabaseChoice {
public:
    explicit TDatabaseChoice(const std::string& file) { UseSettingsDatabaseFile(file); }
    ~TDatabaseChoice() { UseSettingsDatabaseFile({}); }
    TDatabaseChoice(const TDatabaseChoice&) = delete;
    TDatabaseChoice& operator=(const TDatabaseChoice&) = delete;
};

std::string PairLine(const TPairOutcome& pair) {
    const std::string folders =
        "コピー元: " + pair.targetFolder + " / コピー先: " + pair.bkupFolder;
    switch (pair.kind) {
    case TPairOutcome::Copied:
        return folders + ": コピーしたファイル " + std::to_string(pair.filesCopied) +
               " 件、コピーできなかった項目 " + std::to_string(pair.failures) + " 件" +
               (pair.historyRowLost ? "、履歴に記録できませんでした" : "");
    case TPairOutcome::SourceMissing:
        return folders + ": コピー元のフォルダが見つからないため実行しませんでした";
    case TPairOutcome::DestinationMissing:
        return folders + ": コピー先のフォルダが見つからないため実行しませんでした";
    case TPairOutcome::DestinationDriveMissing:
        return folders + ": コピー先のドライブが見つからないため実行しませんでした" +
               " (別のドライブに移したときは --accept " + std::to_string(pair.number) + ")";
    case TPairOutcome::Interrupted:
        return folders + ": コピー中にフォルダかドライブが見つからなくなったため中断しました " +
               "(コピーしたファイル " + std::to_string(pair.filesCopied) +
               " 件、履歴には記録しません)";
    case TPairOutcome::Stopped:
        return folders + ": 中止しました (コピーしたファイル " + std::to_string(pair.filesCopied) +
               " 件、履歴には記録しません)";
    case TPairOutcome::Unreadable:
        break;
    }
    return "読み込めなかったバックアップ設定: " + pair.targetFolder + " / " + pair.bkupFolder;
}

bool AllDone(const TBackupResult& result) {
    return result.failures == 0 && result.pairsSkipped.empty() && result.pairsUnreadable == 0 &&
           result.historyRowsLost == 0 && result.pairsInterrupted.empty();
}

// The run log's path, said at the end, then names a folder wherever the command was started.
std::string Absolute(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(std::filesystem::u8path(path), error);
    return error ? path : absolute.u8string();
}

bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::u8path(path), error);
}

void PrintSettings(std::ostream& out) {
    const TBackupOptions options = ReadBackupOptions();
    for (const TOptionInfo& info : OptionCatalogue())
        out << info.name << "=" << OptionValueText(options, info.name) << "  " << info.text << " ("
            << info.values << ")\n";
}

// --settings, and --set NAME=VALUE in the order given: each is checked, then stored; the first
// that is refused ends the command, those before it stay stored.
int ChangeSettings(const std::string& databasePath, const std::vector<std::string>& changes,
                   std::ostream& out, std::ostream& err) {
    const TDatabaseChoice choice(Absolute(databasePath));
    const std::string database = SettingsDatabasePath();
    if (!FileExists(database)) {
        err << "データベースがありません: " << database << std::endl;
        return ExitDatabaseUnusable;
    }
    try {
        for (const std::string& change : changes) {
            const std::size_t equals = change.find('=');
            if (equals == std::string::npos)
                throw EOptionError("名前=値 の形で指定してください: " + change);
            SetOption(change.substr(0, equals), change.substr(equals + 1), CurrentLocalDateTime());
        }
        PrintSettings(out);
    } catch (const EOptionError& error) {
        err << error.what() << std::endl;
        return ExitDatabaseUnusable;
    } catch (const std::exception& error) {
        err << "データベースを使用できません: " << database << ": " << OneLine(error.what())
            << std::endl;
        return ExitDatabaseUnusable;
    }
    out.flush();
    return ExitAllCopied;
}

// --versions: the kept versions of a source file or folder, oldest first.
int ListVersions(const std::string& databasePath, const std::string& sourcePath, std::ostream& out,
                 std::ostream& err) {
    const TDatabaseChoice choice(Absolute(databasePath));
    const std::string database = SettingsDatabasePath();
    if (!FileExists(database)) {
        err << "データベースがありません: " << database << std::endl;
        return ExitDatabaseUnusable;
    }
    std::vector<TKeptVersion> versions;
    const std::string path = Absolute(sourcePath);
    try {
        versions = KeptVersionsOf(path, SettingsCatalogue::ListPairs(*OpenSettingsDatabase()));
    } catch (const std::exception& error) {
        err << "データベースを使用できません: " << database << ": " << OneLine(error.what())
            << std::endl;
        return ExitDatabaseUnusable;
    }
    if (versions.empty()) {
        out << path << " の古い版はありません" << std::endl;
        return ExitShortfall;
    }
    out << path << " の古い版: " << versions.size() << " 件\n";
    for (const TKeptVersion& version : versions)
        out << MomentText(version.replacedAt, "%04d-%02d-%02d %02d:%02d:%02d")
            << " に置き換えられる前の内容: " << version.path
            << (version.folder ? " (フォルダー)" : "") << "\n";
    out.flush();
    return ExitAllCopied;
}

// What --restore was given.
struct TRestoreArguments {
    std::string path;
    std::string asOf;
    std::string toFolder;
};

// The pair whose source holds the path, and where in it.
std::optional<TRestoreRequest> RequestFor(const std::string& path,
                                          const std::vector<TBackupPair>& pairs) {
    for (const TBackupPair& pair : pairs) {
        if (const auto relative = RelativeToSource(path, pair))
            return TRestoreRequest{pair, *relative, std::nullopt, {}};
    }
    return std::nullopt;
}

// --restore: never replaces a file that differs, since nobody can be asked.
int RestoreFromBackup(const std::string& databasePath, const TRestoreArguments& arguments,
                      std::ostream& out, std::ostream& err) {
    std::optional<TLocalDateTime> asOf;
    if (!arguments.asOf.empty() && !(asOf = ParseMoment(arguments.asOf))) {
        err << "日時は \"YYYY-MM-DD HH:MM[:SS]\" の形で指定してください / not a moment: "
            << arguments.asOf << std::endl;
        return ExitDatabaseUnusable;
    }
    const TDatabaseChoice choice(Absolute(databasePath));
    const std::string database = SettingsDatabasePath();
    if (!FileExists(database)) {
        err << "データベースがありません: " << database << std::endl;
        return ExitDatabaseUnusable;
    }
    const auto lock = TakeRunLock(database);
    if (!lock) {
        err << kRestoreWhileRunningText << std::endl;
        return ExitBusy;
    }
    std::optional<TRestoreRequest> request;
    const std::string path = Absolute(arguments.path);
    try {
        request = RequestFor(path, SettingsCatalogue::ListPairs(*OpenSettingsDatabase()));
    } catch (const std::exception& error) {
        err << "データベースを使用できません: " << database << ": " << OneLine(error.what())
            << std::endl;
        return ExitDatabaseUnusable;
    }
    if (!request) {
        err << "どのバックアップ設定のコピー元にもありません: " << path << std::endl;
        return ExitShortfall;
    }
    request->asOf = asOf;
    request->toFolder = Absolute(arguments.toFolder);
    const TRestoreResult result = Restore(*request, false, CurrentLocalDateTime());
    const std::string moment =
        asOf ? MomentText(*asOf, "%04d-%02d-%02d %02d:%02d:%02d") + " の時点" : "最新のコピー";
    out << OneLine(RestorePairText(request->pair) + " (" + moment + ")") << "\n";
    const std::string done = RestoreDoneText(result);
    for (std::size_t at = 0; at <= done.size();) {
        const std::size_t end = std::min(done.find('\n', at), done.size());
        out << OneLine(done.substr(at, end - at)) << "\n";
        at = end + 1;
    }
    out.flush();
    const bool whole =
        !result.nothingThere && result.failures.empty() && result.filesNotReplaced == 0;
    return whole ? ExitAllCopied : ExitShortfall;
}

// --restore PATH, --as-of MOMENT, --to FOLDER, each once.
bool TakeRestoreArgument(const std::string& argument, const std::string& value,
                         TRestoreArguments& restore) {
    std::string* const taken = argument == "--restore" ? &restore.path
                               : argument == "--as-of" ? &restore.asOf
                               : argument == "--to"    ? &restore.toFolder
                                                       : nullptr;
    if (taken == nullptr || !taken->empty() || value.empty())
        return false;
    *taken = value;
    return true;
}

} // namespace

TRunCommand::TRunCommand(std::string databasePath, std::ostream& out, std::ostream& err,
                         std::function<TLocalDateTime()> now, TRegionalSettings regional,
                         std::vector<std::size_t> newDrivesAccepted, TProgressOutput progressOutput)
    : databasePath_(std::move(databasePath)), out_(out), err_(err), progressOutput_(progressOutput),
      now_(std::move(now)), regional_(std::move(regional)),
      newDrivesAccepted_(std::move(newDrivesAccepted)) {}

int TRunCommand::Run() {
    const TDatabaseChoice choice(Absolute(databasePath_));
    const std::string database = SettingsDatabasePath();
    // SQLite would make an empty file where none is: a wrong path must not leave one behind.
    if (!FileExists(database)) {
        err_ << "データベースがありません: " << database << std::endl;
        return ExitDatabaseUnusable;
    }
    const auto lock = TakeRunLock(database);
    if (!lock) {
        err_ << "Tovanel か別の tovanel-run "
                "がこのデータベースのバックアップを実行中のため、実行しませんでした: "
             << database << std::endl;
        return ExitBusy;
    }
    return RunLocked(database);
}

int TRunCommand::RunLocked(const std::string& database) {
    TNoIndicator indicator;
    TConsoleLines lines(out_, progressOutput_);
    TBackupCollaborators with{indicator,
                              nullptr,
                              now_,
                              regional_,
                              [&lines](const TPairOutcome& pair) { lines.Line(PairLine(pair)); },
                              newDrivesAccepted_};
    with.progress = &progress_;
    const TLocalDateTime start = now_();
    // Under the lock as it starts: Tovanel, deciding on a catch-up next, sees this run.
    RecordRunStart(start);
    TBackupResult result;
    try {
        const TProgressReporter reporter(lines, progress_, progressOutput_.every);
        result = RunBackup(with);
    } catch (const std::exception& error) {
        err_ << "データベースを使用できません: " << database << ": " << OneLine(error.what())
             << std::endl;
        return ExitDatabaseUnusable;
    }
    lines.Line(RunFinishedText(result));
    if (result.stopped)
        return ExitStopped;
    return AllDone(result) ? ExitAllCopied : ExitShortfall;
}

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   TProgressOutput progressOutput) {
    std::string database;
    std::vector<std::size_t> accepted;
    std::vector<std::string> changes;
    bool showSettings = false;
    std::string versionsOf;
    TRestoreArguments restore;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            out << kHelp;
            return ExitAllCopied;
        }
        if (argument == "--database" && i + 1 < arguments.size() && database.empty()) {
            database = arguments[++i];
            continue;
        }
        if (argument == "--accept" && i + 1 < arguments.size()) {
            const std::string& number = arguments[++i];
            if (!number.empty() && number.size() < 10 &&
                number.find_first_not_of("0123456789") == std::string::npos &&
                std::stoul(number) != 0) {
                accepted.push_back(std::stoul(number));
                continue;
            }
            err << "設定の番号ではありません / not a pair number: " << number << "\n\n" << kHelp;
            return ExitDatabaseUnusable;
        }
        if (argument == "--set" && i + 1 < arguments.size()) {
            changes.push_back(arguments[++i]);
            continue;
        }
        if (argument == "--settings") {
            showSettings = true;
            continue;
        }
        if (argument == "--versions" && i + 1 < arguments.size() && versionsOf.empty()) {
            versionsOf = arguments[++i];
            continue;
        }
        if (i + 1 < arguments.size() && TakeRestoreArgument(argument, arguments[i + 1], restore)) {
            ++i;
            continue;
        }
        err << "引数を理解できません / unknown argument: " << argument << "\n\n" << kHelp;
        return ExitDatabaseUnusable;
    }
    if ((showSettings || !changes.empty()) && !accepted.empty()) {
        err << "--settings と --set は --accept と一緒には使えません / --settings and --set run "
               "no backup\n\n"
            << kHelp;
        return ExitDatabaseUnusable;
    }
    if (!versionsOf.empty() && (showSettings || !changes.empty() || !accepted.empty())) {
        err << "--versions はほかの指定と一緒には使えません / --versions takes no other option "
               "but --database\n\n"
            << kHelp;
        return ExitDatabaseUnusable;
    }
    if (!versionsOf.empty())
        return ListVersions(database, versionsOf, out, err);
    const bool restoring =
        !restore.path.empty() || !restore.asOf.empty() || !restore.toFolder.empty();
    if (restoring && (restore.path.empty() || restore.toFolder.empty() || showSettings ||
                      !changes.empty() || !accepted.empty())) {
        err << "--restore には --to が要り、--as-of のほかの指定とは一緒に使えません / --restore "
               "needs --to and takes no other option but --as-of and --database\n\n"
            << kHelp;
        return ExitDatabaseUnusable;
    }
    if (restoring)
        return RestoreFromBackup(database, restore, out, err);
    if (showSettings || !changes.empty())
        return ChangeSettings(database, changes, out, err);
    TRunCommand command(database, out, err, CurrentLocalDateTime, SystemRegionalSettings(),
                        accepted, progressOutput);
    TConsoleInterrupts interrupts(command.Progress().StopFlag());
    return command.Run();
}
