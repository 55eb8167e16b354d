/*
 * Turns a command line into one command and, when that is a backup, runs it on the settings
 * database. RunCommandLine feeds the arguments one by one to TCommandLine, which settles on a
 * single command and refuses mixtures, and nothing starts until all of them are understood. Other
 * commands go on to their own functions, while a backup becomes a TRunCommand. That selects the
 * database, takes the run lock, records the start and calls RunBackup, with a reporter thread
 * showing the shared progress, and the result decides the exit status.
 */
#include "cli/RunCommand.h"

#include "cli/DatabaseCommands.h"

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

// The same help twice, first in Japanese and then in English. Options and exit statuses are
// described in both halves, so a change to either has to be made in both.
const char* const kHelp =
    "使い方: tovanel-run [--database ファイル] [--accept 番号]...\n"
    "        tovanel-run [--database ファイル] --settings | --set 名前=値...\n"
    "        tovanel-run [--database ファイル] --versions パス\n"
    "        tovanel-run [--database ファイル] --restore パス [--as-of 日時] --to フォルダー\n"
    "        tovanel-run [--database ファイル] [--pairs] [--exclude 番号 パターン]...\n"
    "                    [--no-exclude 番号 パターン]... [--exclusions 番号]\n"
    "        tovanel-run [--database ファイル] --dry-run\n"
    "        tovanel-run [--database ファイル] --verify [--deep]\n"
    "設定データベース (指定がなければ最後の行に示す kwbackup.db) の\n"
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
    "--pairs はバックアップ設定を番号付きで表示し、--exclude と --no-exclude はその番号の\n"
    "設定の除外するパターンを加えるか除き、--exclusions は除外するパターンを表示します\n"
    "(0 できました / 2 番号かパターンの誤りかデータベースを使用できません)。\n"
    "--dry-run は実行したときにコピーするもの、除外するもの、コピーしないものを表示し、\n"
    "何も変更しません (0 すべてコピーできます / 1 実行しない設定か読み込めないものがあります /\n"
    "2 データベースを使用できません)。\n"
    "--verify はすべてのコピーを読み戻し、書いたときのチェックサムと比べます。--deep を付けると\n"
    "時刻と大きさが変わっていないコピー元のファイルも読んで比べます。Ctrl+C で中止すると、次の\n"
    "検証は続きから読み戻します (0 すべて記録どおりか初めて記録しました / 1 違うもの、ないもの、\n"
    "読めないものがあります / 3 実行中です / 4 中止しました)。壊れたコピーのコピー元が変わって\n"
    "いなければ、次の実行でコピーし直します。\n"
    "\n"
    "Usage: tovanel-run [--database FILE] [--accept NUMBER]...\n"
    "       tovanel-run [--database FILE] --settings | --set NAME=VALUE...\n"
    "       tovanel-run [--database FILE] --versions PATH\n"
    "       tovanel-run [--database FILE] --restore PATH [--as-of MOMENT] --to FOLDER\n"
    "       tovanel-run [--database FILE] [--pairs] [--exclude NUMBER PATTERN]...\n"
    "                   [--no-exclude NUMBER PATTERN]... [--exclusions NUMBER]\n"
    "       tovanel-run [--database FILE] --dry-run\n"
    "       tovanel-run [--database FILE] --verify [--deep]\n"
    "Runs every backup pair of the settings database (by default the kwbackup.db named on the\n"
    "last line) once, as the \"直ぐに実行\" button does, and prints a line per pair.\n"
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
    "2 a wrong argument or the database cannot be used / 3 a backup is running).\n"
    "--pairs lists the backup pairs numbered from 1; --exclude and --no-exclude add and remove\n"
    "a pattern of what the pair with that number leaves out; --exclusions lists its patterns\n"
    "(0 done / 2 a wrong number or pattern, or the database cannot be used).\n"
    "--dry-run shows what a run would copy, exclude and pass by, and changes nothing\n"
    "(0 all would be copied / 1 a pair would not run or something cannot be read /\n"
    "2 the database cannot be used).\n"
    "--verify reads every copy back against the checksum kept with it; --deep also reads each\n"
    "source file whose time and size are unchanged and compares the two. Ctrl+C stops; the next\n"
    "verification goes on from there (0 all as recorded or recorded now / 1 something differs,\n"
    "is missing or cannot be read / 3 a backup is running / 4 stopped). A damaged copy whose\n"
    "source is unchanged is copied again by the next run.\n";

// The usage, ending with the database the program uses when none is given (beside it, or the
// user's data folder for an installed copy).
std::string HelpText() {
    // RunCommandLine asks for this while no TDatabaseChoice exists, so the path shown is the
    // default even if --database was given. Where the settings have no usable folder, the reason
    // takes the path's place.
    const std::string problem = SettingsDirectoryProblem();
    return kHelp + std::string("\n既定の設定データベース / default settings database: ") +
           (problem.empty() ? SettingsDatabasePath() : problem) + "\n";
}

// tovanel-run starts no Nubrick.
class TNoIndicator : public IIndicator {
public:
    // A backup's collaborators include an indicator, so one is supplied whose start and close do
    // nothing.
    void Start() override {}
    void Close() override {}
};

// Folder names go in as they are; TConsoleLines::Line, which receives the text, replaces control
// characters.
std::string PairLine(const TPairOutcome& pair) {
    const std::string folders =
        "コピー元: " + pair.targetFolder + " / コピー先: " + pair.bkupFolder;
    // Outcomes without a copy give the reason, and those cut short also give the number of files
    // already copied. Unreadable leaves the switch for the final return, which uses a wording of
    // its own.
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
        // The number shown is the one to give to --accept, so the hint can be used as it stands.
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

// One problem of any of these kinds is enough for a shortfall: a run that copied every file but
// lost one history row does not count as done. Stopping is not considered here, as RunLocked tests
// it first.
bool AllDone(const TBackupResult& result) {
    return result.failures == 0 && result.pairsSkipped.empty() && result.pairsUnreadable == 0 &&
           result.historyRowsLost == 0 && result.pairsInterrupted.empty() &&
           result.followRefusals.empty() && result.verifyProblems == 0;
}

// What the command line asks for: one command, with its arguments. Arguments of two commands
// are never mixed: a run is never started by a command line meant to change something else.
struct TCommandLine {
    // Backup is also the command when no argument names one, so an empty command line runs every
    // pair.
    enum TCommand { Backup, Settings, Versions, Restore, Exclusions, Plan, Verify };
    TCommand command = Backup;
    // Tells a default Backup from one asked for by --accept. Without it, either --settings would
    // clash with the default, or --accept 1 --settings would drop the number unnoticed.
    bool commandNamed = false;
    std::string database;
    std::vector<std::size_t> accepted;
    std::vector<std::string> settingChanges;
    std::string versionsOf;
    TRestoreArguments restore;
    bool listPairs = false;
    // Additions and removals share one list, which keeps the order in which they were typed.
    std::vector<TExclusionChange> exclusionChanges;
    std::string exclusionsOf;
    TVerifyOptions verify;

    // How many arguments from `at` it took; 0 when they are not understood (Refusal says why).
    std::size_t Take(const std::vector<std::string>& arguments, std::size_t at) {
        // The position must lie inside the list; otherwise the subtraction below would wrap round
        // to a huge count of values.
        const std::string& argument = arguments[at];
        // How many arguments follow this one: for --exclude at position 0 of three, 2. Each option
        // tests it before reading a value.
        const std::size_t values = arguments.size() - at - 1;
        const auto value = [&](std::size_t n) -> const std::string& { return arguments[at + n]; };
        // This option names no command and so goes with any of them. A second --database fails the
        // test and ends as an argument not understood.
        if (argument == "--database" && values >= 1 && database.empty())
            return Set(database, value(1));
        // The command is checked before the number, so in a mixed command line the conflict is
        // what gets reported. Both checks leave their own refusal text.
        if (argument == "--accept" && values >= 1)
            return Named(Backup, argument) && Accept(value(1)) ? 2 : 0;
        if (argument == "--settings")
            return Named(Settings, argument) ? 1 : 0;
        if (argument == "--dry-run")
            return Named(Plan, argument) ? 1 : 0;
        if (argument == "--verify" || argument == "--deep") {
            // Either order of the two options keeps the deep setting, and --deep alone is enough
            // to ask for a verification.
            verify.deep = verify.deep || argument == "--deep";
            return Named(Verify, argument) ? 1 : 0;
        }
        // When Named refuses, control falls through to the end of the function, where the conflict
        // text it has set is kept. The same holds for the options below that test Named in their
        // condition.
        if (argument == "--set" && values >= 1 && Named(Settings, argument)) {
            settingChanges.push_back(value(1));
            return 2;
        }
        if (argument == "--versions" && values >= 1 && versionsOf.empty())
            return Named(Versions, argument) ? Set(versionsOf, value(1)) : 0;
        // Each of the three selects the restore command, so they may come in any order. Whether
        // the required ones are all there can only be judged at the end, in RunCommandLine.
        if ((argument == "--restore" || argument == "--as-of" || argument == "--to") &&
            values >= 1 && Named(Restore, argument))
            return Set(argument == "--restore" ? restore.path
                       : argument == "--as-of" ? restore.asOf
                                               : restore.toFolder,
                       value(1));
        if (argument == "--pairs" && Named(Exclusions, argument)) {
            listPairs = true;
            return 1;
        }
        if ((argument == "--exclude" || argument == "--no-exclude") && values >= 2 &&
            Named(Exclusions, argument)) {
            // The comparison becomes the add flag: true for --exclude, false for --no-exclude. The
            // number stays text until the pairs are known and NumberedPair can check it.
            exclusionChanges.push_back({argument == "--exclude", value(1), value(2)});
            return 3;
        }
        if (argument == "--exclusions" && values >= 1 && exclusionsOf.empty() &&
            Named(Exclusions, argument))
            return Set(exclusionsOf, value(1));
        // Set only when nothing more exact was recorded, so a conflict between commands is not
        // overwritten by the general message.
        if (refusal.empty())
            refusal = "引数を理解できません / unknown argument: " + argument;
        return 0;
    }
    const std::string& Refusal() const { return refusal; }

private:
    // A value given once, never empty.
    std::size_t Set(std::string& field, const std::string& text) {
        // The result counts the option and its value together, hence 2; a repeated option or an
        // empty value gives 0. An empty field can therefore stand for an option that was not
        // given.
        if (!field.empty() || text.empty())
            return 0;
        field = text;
        return 2;
    }
    bool Named(TCommand wanted, const std::string& argument) {
        // The first argument that names a command settles it. Repeating the same command is
        // allowed, as in --set A=1 --set B=2, while --set A=1 --pairs is refused.
        if (commandNamed && command != wanted) {
            refusal = argument + " は " + firstArgument + " と一緒には使えません / " + argument +
                      " cannot be combined with " + firstArgument;
            return false;
        }
        // The argument as typed is kept for the message: after --deep, a conflicting --settings is
        // told it clashes with --deep, not with --verify.
        if (!commandNamed)
            firstArgument = argument;
        command = wanted;
        commandNamed = true;
        return true;
    }
    bool Accept(const std::string& number) {
        // At most nine digits, which stoul can convert without overflow even where unsigned long
        // has 32 bits.
        const bool digits = !number.empty() && number.size() < 10 &&
                            number.find_first_not_of("0123456789") == std::string::npos;
        // Zero is refused because pairs count from 1. The upper end is not checked, as the pairs
        // are not known while the arguments are read.
        if (!digits || std::stoul(number) == 0) {
            refusal = "設定の番号ではありません / not a pair number: " + number;
            return false;
        }
        accepted.push_back(std::stoul(number));
        return true;
    }

    std::string firstArgument;
    std::string refusal;
};

} // namespace

// The two streams are kept by reference and must outlive the command. The clock is passed in as a
// function, so the caller decides what time a run sees.
TRunCommand::TRunCommand(std::string databasePath, std::ostream& out, std::ostream& err,
                         std::function<TLocalDateTime()> now, TRegionalSettings regional,
                         std::vector<std::size_t> newDrivesAccepted, TProgressOutput progressOutput)
    : databasePath_(std::move(databasePath)), out_(out), err_(err), progressOutput_(progressOutput),
      now_(std::move(now)), regional_(std::move(regional)),
      newDrivesAccepted_(std::move(newDrivesAccepted)) {}

int TRunCommand::Run() {
    // Stays in force until Run returns, so RunLocked and the code it calls, which are not handed
    // the path to open, find the same database. An empty path leaves the default.
    const TDatabaseChoice choice(Absolute(databasePath_));
    const std::string database = SettingsDatabasePath();
    // SQLite would make an empty file where none is: a wrong path must not leave one behind.
    if (!FileExists(database)) {
        err_ << MissingDatabaseText(database) << std::endl;
        return ExitDatabaseUnusable;
    }
    // Lives until RunLocked has returned, so the start record, the copying and the final line all
    // happen under it.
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
    // The indicator and the lines are declared before the collaborators that refer to them, and so
    // outlive them.
    TNoIndicator indicator;
    TConsoleLines lines(out_, progressOutput_);
    TBackupCollaborators with{indicator,
                              nullptr,
                              now_,
                              regional_,
                              [&lines](const TPairOutcome& pair) { lines.Line(PairLine(pair)); },
                              newDrivesAccepted_};
    // The same object is polled by the reporter and holds the stop flag that RunCommandLine hands
    // to the interrupt handling.
    with.progress = &progress_;
    with.unattended = true; // a timer's, or a script's
    const TLocalDateTime start = now_();
    // Under the lock as it starts: Tovanel, deciding on a catch-up next, sees this run.
    RecordRunStart(start);
    TBackupResult result;
    try {
        // The block ends the reporter before anything else is printed: its destructor joins the
        // thread and clears the progress line. When RunBackup throws, this happens ahead of the
        // handler, so the error does not land on a half-drawn line.
        const TProgressReporter reporter(lines, progress_, progressOutput_.every);
        result = RunBackup(with);
    } catch (const std::exception& error) {
        err_ << "データベースを使用できません: " << database << ": " << OneLine(error.what())
             << std::endl;
        return ExitDatabaseUnusable;
    }
    // Printed for a stopped run too, so the last line always sums up a run that returned a result.
    lines.Line(RunFinishedText(result));
    // Tested before AllDone, so a stopped run reports ExitStopped whether or not something also
    // failed.
    if (result.stopped)
        return ExitStopped;
    return AllDone(result) ? ExitAllCopied : ExitShortfall;
}

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   TProgressOutput progressOutput) {
    TCommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Seen only where an option is expected: in --versions -h the text is taken as the path.
        // Help ends the parsing with success, whatever was read before it.
        if (argument == "--help" || argument == "-h") {
            out << HelpText();
            return ExitAllCopied;
        }
        const std::size_t taken = line.Take(arguments, i);
        // Refused before any command is started, so a mistake late in the line does not leave the
        // earlier part carried out.
        if (taken == 0) {
            err << line.Refusal() << "\n\n" << HelpText();
            return ExitDatabaseUnusable;
        }
        // The loop adds the last step itself: --exclude 2 *.tmp at position 0 takes 3, so i
        // becomes 2 and then 3.
        i += taken - 1;
    }
    const std::string& database = line.database;
    switch (line.command) {
    case TCommandLine::Settings:
        return ChangeSettings(database, line.settingChanges, out, err);
    case TCommandLine::Versions:
        return ListVersions(database, line.versionsOf, out, err);
    case TCommandLine::Restore:
        // --as-of or --to alone also selects a restore, so both required parts are checked here.
        // The moment may be missing, which means the latest copy.
        if (line.restore.path.empty() || line.restore.toFolder.empty()) {
            err << "--restore にはパスと --to のフォルダーが要ります / --restore needs a path and "
                   "--to\n\n"
                << HelpText();
            return ExitDatabaseUnusable;
        }
        return RestoreFromBackup(database, line.restore, out, err);
    case TCommandLine::Exclusions:
        return EditExclusions(database, line.listPairs, line.exclusionChanges, line.exclusionsOf,
                              out, err);
    case TCommandLine::Plan:
        return DryRun(database, out, err);
    case TCommandLine::Verify:
        return VerifyBackups(database, line.verify, progressOutput, out, err);
    case TCommandLine::Backup:
        // Leaves the switch because a backup needs objects that live for the whole run.
        break;
    }
    TRunCommand command(database, out, err, CurrentLocalDateTime, SystemRegionalSettings(),
                        line.accepted, progressOutput);
    // Declared after the command whose stop flag it uses, so it is destroyed first and never
    // refers to a flag that is gone.
    TConsoleInterrupts interrupts(command.Progress().StopFlag());
    return command.Run();
}
