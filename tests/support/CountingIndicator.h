// An indicator that counts what a run asks of it, for the suites that run backups.
#pragma once

#include "engine/BackupRun.h"

#include <functional>

class TCountingIndicator : public IIndicator {
public:
    void Start() override {
        ++starts;
        if (onStart)
            onStart();
    }
    void Close() override { ++closes; }

    // Runs on the run's thread when the run starts the indicator.
    std::function<void()> onStart;
    int starts = 0;
    int closes = 0;
};
