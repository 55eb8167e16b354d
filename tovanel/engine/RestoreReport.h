// What a restore says, in the restore window and in tovanel-run alike.
#pragma once

#include "engine/Restore.h"

#include <string>

// The pair as a restore names it: "source → destination".
std::string RestorePairText(const TBackupPair& pair);
// Refused while a backup runs: the two would write the same files.
extern const char kRestoreWhileRunningText[];
// What a restore did, for its message box and tovanel-run's output.
std::string RestoreDoneText(const TRestoreResult& result);
