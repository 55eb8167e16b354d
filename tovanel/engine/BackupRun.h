// One backup run over every stored pair.
#pragma once

#include "engine/CopyFolder.h"
#include "engine/DesktopServices.h"
#include "engine/RunProgress.h"
#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What became of one stored pair, told as the run goes.
struct TPairOutcome {
    enum TKind {
        Copied,
        SourceMissing,
        DestinationMissing,
        DestinationDriveMissing,
        Unreadable,
        Interrupted, // a folder or its drive went away during the copy: no history row
        Stopped,     // the user stopped the run during the copy: no history row
    };
    TKind kind = Copied;
    // As the user entered them; for an unreadable pair its bytes, \xNN for all but ASCII.
    std::string targetFolder;
    std::string bkupFolder;
    std::uint64_t filesCopied = 0;
    std::uint64_t failures = 0;
    bool historyRowLost = false;
    std::size_t number = 0; // of the pair, from 1, in stored order
};

struct TBackupCollaborators {
    IIndicator& indicator;
    std::function<void()> showBalloon;
    std::function<TLocalDateTime()> now;
    TRegionalSettings regional;
    // Called on the run's thread after each pair; may be empty.
    std::function<void(const TPairOutcome&)> pairDone = {};
    // Pairs (numbered from 1 in their stored order) whose destination the user moved to another
    // drive on purpose: the drive they are on now is taken as theirs.
    std::vector<std::size_t> newDrivesAccepted = {};
    // What identifies the file system a folder is on (VolumeIdentity; a seam for tests).
    std::function<std::string(const std::string&)> volumeOf = {};
    // Followed and stopped from other threads; may be null.
    TRunProgress* progress = nullptr;
    // A run nobody started by hand (the schedule's, tovanel-run's): it also reads back the copies
    // of the pairs it copied when the options ask for that.
    bool unattended = false;
};

// A pair the run left out because one of its folders does not exist (a drive not plugged in),
// or because its destination is not on the drive it was first copied to.
struct TSkippedPair {
    enum TMissing { SourceMissing, DestinationMissing, DestinationDriveMissing };
    std::string targetFolder; // as the user entered them
    std::string bkupFolder;
    TMissing missing = SourceMissing;
    TStoredPair stored; // as the settings hold it
};

// A pair whose entries gone from the source stayed in its copy, and why (FollowRefusalText).
struct TFollowRefusal {
    TBackupPair pair;
    std::string reason;
};

// Entries not copied that a result names; the run log names them all. A run against a drive
// pulled out can fail millions.
constexpr std::size_t kNamedFailures = 20;

struct TBackupResult {
    std::uint64_t pairsCopied = 0;
    std::uint64_t failures = 0;        // entries that could not be copied
    std::uint64_t pairsUnreadable = 0; // stored pairs that are not code page 932, skipped
    std::uint64_t historyRowsLost = 0; // copied pairs whose history row could not be written
    std::uint64_t filesCopied = 0;
    std::uint64_t versionsKept = 0; // old copies kept in the destinations' versions folders
    // Entries gone from the sources moved into the versions folders, and the pairs where
    // following the source moved nothing although entries are gone.
    std::uint64_t movedToVersions = 0;
    std::vector<TFollowRefusal> followRefusals;
    std::string versionsRun; // this run's folder in each versions folder; empty without versions
    bool stopped = false;    // by the user: the pairs after the one stopped did not run
    std::size_t pairsNotRun = 0;               // left for the next run by the stop
    std::vector<TBackupPair> pairsInterrupted; // a folder or its drive went away meanwhile
    std::vector<TSkippedPair> pairsSkipped;
    std::vector<TCopyFailure> firstFailures; // the first kNamedFailures of them
    // Copies read back after the copy: the pairs read, the problems found (the first
    // kNamedFailures named), and whether the time allowed ran out first.
    std::uint64_t pairsVerified = 0;
    std::uint64_t verifyProblems = 0;
    std::vector<std::string> firstVerifyProblems;
    bool verificationUnfinished = false;
    std::string runLog;        // the run log's path; empty when it could not be made
    std::string runLogProblem; // why the run log is missing or incomplete
};

// Raises ESQLiteException when the settings cannot be opened or the pairs read; the indicator
// is closed on that path as well.
TBackupResult RunBackup(TBackupCollaborators& with);

// The user moved a skipped pair's destination to the drive it is on now on purpose: the next
// run copies there. Raises ESQLiteException when the settings cannot be written.
void AcceptDestinationDrive(const TSkippedPair& pair);
