// What a run would do, found without writing anything: the files it would copy, the entries its
// exclusions leave out, and what it would pass by, pair by pair.
#pragma once

#include "engine/Exclusions.h"
#include "store/SettingsDatabase.h"

#include <cstdint>
#include <functional>
#include <string>

struct TPlannedEntry {
    enum TWhat { Copy, Excluded, SystemFolder, Special, Unreadable };
    TWhat what = Copy;
    std::string path; // of the source entry (UTF-8)
};

struct TPairPlan {
    // Why the run would not copy the pair at all; empty when it would.
    std::string notRun;
    std::uint64_t filesToCopy = 0;
    std::uint64_t bytesToCopy = 0;
    std::uint64_t excluded = 0;
    std::uint64_t systemFolders = 0;
    std::uint64_t special = 0;
    std::uint64_t unreadable = 0;
};

// Walks the pair's source as the run would, deciding as the run decides; each entry that the run
// would copy, leave out or pass by goes to `each` as it is found.
TPairPlan PlanPair(const TBackupPair& pair, const TExclusions& exclusions,
                   const std::function<void(const TPlannedEntry&)>& each);
