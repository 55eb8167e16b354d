// tovanel-run: every pair of a settings database run once, as "直ぐに実行" runs them (the same
// copies, history rows, run log and closing lines), without a window, for a timer or a script.
#pragma once

#include "cli/ConsoleLines.h"
#include "engine/RunProgress.h"
#include "system/RegionalSettings.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

enum TRunExit {
    ExitAllCopied = 0,
    ExitShortfall = 1,        // something was not copied, or a pair was skipped
    ExitDatabaseUnusable = 2, // also for a command line that is not understood: nothing ran
    ExitBusy = 3,             // Tovanel (or another tovanel-run) is running a backup of it
    ExitStopped = 4,          // stopped by Ctrl+C or a request to end: the rest runs next time
};

class TRunCommand {
public:
    // An empty path means the database beside the program. newDrivesAccepted: pairs (from 1)
    // whose destination was moved to another drive on purpose. What went wrong before a run
    // goes to `err`; the run's lines and progress to `out`.
    TRunCommand(std::string databasePath, std::ostream& out, std::ostream& err,
                std::function<TLocalDateTime()> now = CurrentLocalDateTime,
                TRegionalSettings regional = {}, std::vector<std::size_t> newDrivesAccepted = {},
                TProgressOutput progressOutput = {});
    // One run, a line per pair and the closing lines; the exit status.
    int Run();
    // Followed and stopped from other threads (the console's interrupt).
    TRunProgress& Progress() { return progress_; }

private:
    int RunLocked(const std::string& database);

    std::string databasePath_;
    std::ostream& out_;
    std::ostream& err_;
    TProgressOutput progressOutput_;
    TRunProgress progress_;
    std::function<TLocalDateTime()> now_;
    TRegionalSettings regional_;
    std::vector<std::size_t> newDrivesAccepted_;
};

// The command line without the program's name: nothing, "--database FILE", "--accept N" (any
// number of times), or "--help". A run is stopped by the console's interrupts.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   TProgressOutput progressOutput = {});
