// One backup run over every stored pair.
#pragma once

#include "engine/RegionalSettings.h"

#include <cstdint>
#include <functional>

// The progress indicator program, seen from the run.
class IIndicator {
public:
    virtual ~IIndicator() = default;
    // Starts the indicator and waits (bounded) until its window is up; failures are silent.
    virtual void Start() = 0;
    // Closes the window found by Start, if any, and waits (bounded) for the process to end.
    virtual void Close() = 0;
};

struct TBackupCollaborators {
    IIndicator& indicator;
    std::function<void()> showBalloon;
    std::function<TLocalDateTime()> now;
    TRegionalSettings regional;
};

struct TBackupResult {
    std::uint64_t pairsCopied = 0;
    std::uint64_t failures = 0;        // entries that could not be copied
    std::uint64_t pairsUnreadable = 0; // stored pairs that are not code page 932, skipped
    std::uint64_t historyRowsLost = 0; // copied pairs whose history row could not be written
};

// Raises ESQLiteException when the settings cannot be opened or the pairs read; the indicator
// is closed on that path as well.
TBackupResult RunBackup(TBackupCollaborators& with);
