// A pair's backup as it stood at a moment (the current copies overlaid with the versions kept
// since), and bringing one of its files or folders back: into its place in the source, where a
// newer file is replaced only when the user says so and whatever is replaced is first kept as a
// version, or into a folder the user picks, where nothing is replaced without asking.
#pragma once

#include "engine/CopyFolder.h"
#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a path lies below the pair's source folder ('/' between steps, "" for the folder
// itself); none where it is not in it.
std::optional<std::string> RelativeToSource(const std::string& path, const TBackupPair& pair);

// The moments the backup can be seen as besides its current copies: just before each run that
// kept versions, newest first.
std::vector<TLocalDateTime> RestorePoints(const TBackupPair& pair);
// The moment just before that run started, as RestorePoints gives it.
TLocalDateTime RestorePointBefore(const TLocalDateTime& runStart);

struct TBackedUpEntry {
    std::string name;
    bool folder = false;
    std::uint64_t size = 0; // of a file
    TLocalDateTime modified;
    // The run whose versions hold this content; none for a current copy.
    std::optional<TLocalDateTime> keptBy;
    std::string path; // where the content is on the backup drive (UTF-8)
};

// The entries of one folder of the backup as they stood at `asOf` (none: the current copies),
// folders first, then by name. `relative` is the folder below the copy of the source ("" its
// top, steps separated by '/'). A file is there at a moment when a run after it kept it, or
// when its current copy is dated no later; the program's own folders are never shown.
std::vector<TBackedUpEntry> BackupEntries(const TBackupPair& pair, const std::string& relative,
                                          const std::optional<TLocalDateTime>& asOf);

// What to bring back, and where.
struct TRestoreRequest {
    TBackupPair pair;
    std::string relative; // the file or folder below the copy of the source ("": all of it)
    std::optional<TLocalDateTime> asOf; // none: the current copies
    // The folder it goes into under its own name; empty: its place in the source.
    std::string toFolder;
};

// The files a restore would replace only when the user says so: in the source place, those
// newer than what is restored; in a picked folder, every file that differs from it (paths,
// UTF-8). Files that already hold what is restored are left as they are and not asked about.
std::vector<std::string> FilesToAskAbout(const TRestoreRequest& request);

struct TRestoreResult {
    std::uint64_t filesRestored = 0;
    std::uint64_t filesAlreadyThere = 0; // same size and time: left as they were
    std::uint64_t filesNotReplaced = 0;  // asked about and not to be replaced
    // Files of the source place replaced, kept first in the backup's versions of this moment.
    std::uint64_t replacedKept = 0;
    std::vector<TCopyFailure> failures;
    bool nothingThere = false; // the backup holds no such file or folder at that moment
};

// Writes the file or folder as the backup held it: each file complete under a temporary name
// first, then put in place, so that a cut leaves every path old or new. Files FilesToAskAbout
// names are replaced only with `replaceAsked`. `now` names the versions run that keeps what the
// source place loses.
TRestoreResult Restore(const TRestoreRequest& request, bool replaceAsked,
                       const TLocalDateTime& now);
