// An indicator that counts what a run asks of it, for the suites that run backups.
#pragma once

#include "engine/BackupRun.h"

#include <functional>
#include <string>
#include <vector>

class TCountingIndicator : public IIndicator {
public:
    void Start() override {
        ++starts;
        if (onStart)
            onStart();
    }
    void Close() override { ++closes; }
    void ShowProgress(const std::string& text) override { progress.push_back(text); }
    bool StopAsked() override { return stopClicked; }

    // Runs on the run's thread when the run starts the indicator.
    std::function<void()> onStart;
    int starts = 0;
    int closes = 0;
    std::vector<std::string> progress; // each text shown on the window
    bool stopClicked = false;          // the window's stop button
};
