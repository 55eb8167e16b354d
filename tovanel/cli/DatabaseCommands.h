// What tovanel-run does besides a backup, each on the database chosen for the command: its
// options, the versions kept, restores, and the pairs with their exclusions.
#pragma once

#include "cli/ConsoleLines.h"
#include "engine/Verification.h"
#include "store/SettingsDatabase.h"

#include <ostream>
#include <string>
#include <vector>

// The database the location rule chose, or the one given, for as long as the command runs.
class TDatabaseChoice {
public:
    explicit TDatabaseChoice(const std::string& file) { UseSettingsDatabaseFile(file); }
    ~TDatabaseChoice() { UseSettingsDatabaseFile({}); }
    TDatabaseChoice(const TDatabaseChoice&) = delete;
    TDatabaseChoice& operator=(const TDatabaseChoice&) = delete;
};

// The path as given, made absolute from where the command was started.
std::string Absolute(const std::string& path);
bool FileExists(const std::string& path);
// What is said when the database is not there: where it was looked for, or why there is no
// folder for it.
std::string MissingDatabaseText(const std::string& database);

// --settings, and --set NAME=VALUE in the order given: each is checked, then stored; the first
// that is refused ends the command, those before it stay stored.
int ChangeSettings(const std::string& databasePath, const std::vector<std::string>& changes,
                   std::ostream& out, std::ostream& err);
// --versions: the kept versions of a source file or folder, oldest first.
int ListVersions(const std::string& databasePath, const std::string& sourcePath, std::ostream& out,
                 std::ostream& err);

// What --restore was given.
struct TRestoreArguments {
    std::string path;
    std::string asOf;
    std::string toFolder;
};
// --restore: never replaces a file that differs, since nobody can be asked.
int RestoreFromBackup(const std::string& databasePath, const TRestoreArguments& arguments,
                      std::ostream& out, std::ostream& err);

// --exclude N PATTERN and --no-exclude N PATTERN, in the order given; N counts the pairs from 1
// as --pairs lists them.
struct TExclusionChange {
    bool add = true;
    std::string pairNumber;
    std::string pattern;
};
// --pairs (listPairs), the changes, then --exclusions N (listOf, empty for none). A refused
// pattern or number ends the command; the changes before it stay made.
int EditExclusions(const std::string& databasePath, bool listPairs,
                   const std::vector<TExclusionChange>& changes, const std::string& listOf,
                   std::ostream& out, std::ostream& err);

// --dry-run: what a run would copy, leave out and pass by, pair by pair, changing nothing.
int DryRun(const std::string& databasePath, std::ostream& out, std::ostream& err);

// --verify: every pair's copies read back against the checksums kept with them.
// Progress as the run's; Ctrl+C stops, and the next verification goes on from there.
int VerifyBackups(const std::string& databasePath, const TVerifyOptions& options,
                  const TProgressOutput& output, std::ostream& out, std::ostream& err);
