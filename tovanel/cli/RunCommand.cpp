#include "cli/RunCommand.h"

#include "engine/BackupRun.h"
#include "engine/CatchUp.h"
#include "engine/RunReport.h"
#include "store/SettingsDatabase.h"
#include "system/Console.h"
#include "system/RunLock.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const char* const kHelp =
    "使い方: tovanel-run [--database ファイル]\n"
    "設定データベース (指定がなければプログラムと同じフォルダの kwbackup.db) の\n"
    "バックアップ設定をすべて一度、「直ぐに実行」と同じように実行します。\n"
    "終了コード: 0 すべてコピーしました / 1 コピーできなかった項目か、フォルダが見つからず\n"
    "実行しなかった設定があります / 2 データベースを使用できません (引数の誤りも) /\n"
    "3 Tovanel か別の tovanel-run がこのデータベースのバックアップを実行中です\n"
    "\n"
    "Usage: tovanel-run [--database FILE]\n"
    "Runs every backup pair of the settings database (by default kwbackup.db beside the\n"
    "program) once, as the \"直ぐに実行\" button does, and prints a line per pair.\n"
    "Exit status: 0 all was copied / 1 something was not copied, or a pair was skipped\n"
    "because a folder is missing / 2 the database cannot be used (or a wrong argument) /\n"
    "3 Tovanel or another tovanel-run is running a backup of the same database\n";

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
    case TPairOutcome::Unreadable:
        break;
    }
    return "読み込めなかったバックアップ設定: " + pair.targetFolder + " / " + pair.bkupFolder;
}

bool AllDone(const TBackupResult& result) {
    return result.failures == 0 && result.pairsSkipped.empty() && result.pairsUnreadable == 0 &&
           result.historyRowsLost == 0;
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

} // namespace

TRunCommand::TRunCommand(std::string databasePath, std::ostream& out,
                         std::function<TLocalDateTime()> now, TRegionalSettings regional)
    : databasePath_(std::move(databasePath)), out_(out), now_(std::move(now)),
      regional_(std::move(regional)) {}

int TRunCommand::Run() {
    const TDatabaseChoice choice(Absolute(databasePath_));
    const std::string database = SettingsDatabasePath();
    // SQLite would make an empty file where none is: a wrong path must not leave one behind.
    if (!FileExists(database)) {
        out_ << "データベースがありません: " << database << std::endl;
        return ExitDatabaseUnusable;
    }
    const auto lock = TakeRunLock(database);
    if (!lock) {
        out_ << "Tovanel か別の tovanel-run "
                "がこのデータベースのバックアップを実行中のため、実行しませんでした: "
             << database << std::endl;
        return ExitBusy;
    }
    return RunLocked(database);
}

int TRunCommand::RunLocked(const std::string& database) {
    TNoIndicator indicator;
    TBackupCollaborators with{
        indicator, nullptr, now_, regional_,
        [this](const TPairOutcome& pair) { out_ << PairLine(pair) << std::endl; }};
    const TLocalDateTime start = now_();
    TBackupResult result;
    try {
        result = RunBackup(with);
    } catch (const std::exception& error) {
        out_ << "データベースを使用できません: " << database << ": " << error.what() << std::endl;
        return ExitDatabaseUnusable;
    }
    RecordRunStart(start);
    out_ << RunFinishedText(result) << std::endl;
    return AllDone(result) ? ExitAllCopied : ExitShortfall;
}

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out) {
    std::string database;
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
        out << "引数を理解できません / unknown argument: " << argument << "\n\n" << kHelp;
        return ExitDatabaseUnusable;
    }
    return TRunCommand(database, out, CurrentLocalDateTime, SystemRegionalSettings()).Run();
}
