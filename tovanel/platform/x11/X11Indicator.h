// The progress indicator program "Nubrick", started beside the main program and found and
// closed through X11.
#pragma once

#include "engine/BackupRun.h"

#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _XDisplay Display;
typedef unsigned long Window;

// The enumeration callback: true to go on, false (storing the window) to stop.
bool FindHelperWindow(Display* display, Window window, pid_t processId, Window& helperWnd);

// Whether the window still belongs to the started indicator, which must not have ended yet: X
// hands a window id out again once its client has gone.
bool StillWindowOf(Display* display, Window window, pid_t processId);

class TX11Indicator : public IIndicator {
public:
    // executable: full path of the indicator; waits are bounded by the given milliseconds.
    explicit TX11Indicator(std::string executable, int startTimeoutMs = 10000,
                           int closeTimeoutMs = 10000);
    ~TX11Indicator() override;
    TX11Indicator(const TX11Indicator&) = delete;
    TX11Indicator& operator=(const TX11Indicator&) = delete;

    void Start() override;
    void Close() override;
    void ShowProgress(const std::string& text) override;
    bool StopAsked() override;

    Window HelperWnd() const { return helperWnd_; }
    pid_t ProcessId() const { return pid_; }

private:
    void ReapFinished();

    std::string executable_;
    int startTimeoutMs_;
    int closeTimeoutMs_;
    Display* display_ = nullptr;
    Window helperWnd_ = 0;
    pid_t pid_ = -1;
    std::vector<pid_t> leftOver_; // started indicators not yet reaped
    bool stopClicked_ = false;    // the indicator started last ended by its stop button
    // Start and Close run on the run's thread, the rest on the window's: the window's calls
    // never wait for a start in progress, they try again at their next turn.
    std::mutex mutex_;
};
