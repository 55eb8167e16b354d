// tovanel-run's output while a run goes: the run's own lines, and its progress, either as one
// line that a terminal updates in place or, for a pipe or a log, as a plain line now and then.
#pragma once

#include "engine/RunProgress.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

enum class TProgressStyle {
    None,
    UpdatingLine, // a terminal: rewritten in place a few times a second
    PlainLines,   // a pipe or a file: a line of its own every so often
};

struct TProgressOutput {
    TProgressStyle style = TProgressStyle::None;
    int columns = 80; // of the terminal, for an updating line
    std::chrono::milliseconds every = std::chrono::milliseconds(250);
};

// One writer for the run's thread and the progress thread. Control characters in a text (a
// carriage return in a reason, a line break in a file name) never move the cursor.
class TConsoleLines {
public:
    TConsoleLines(std::ostream& out, TProgressOutput output);
    // A line of the run's own; an updating progress line is cleared first.
    void Line(const std::string& text);
    void Progress(const std::string& text);
    void ClearProgress();

private:
    void ClearProgressLocked();

    std::mutex mutex_;
    std::ostream& out_;
    const TProgressOutput output_;
    std::size_t shownWidth_ = 0; // of the updating line on the terminal
};

// Shows a run's progress on its own thread while it lives.
class TProgressReporter {
public:
    TProgressReporter(TConsoleLines& lines, const TRunProgress& progress,
                      std::chrono::milliseconds every);
    ~TProgressReporter();
    TProgressReporter(const TProgressReporter&) = delete;
    TProgressReporter& operator=(const TProgressReporter&) = delete;

private:
    void Report();

    TConsoleLines& lines_;
    const TRunProgress& progress_;
    const std::chrono::milliseconds every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread thread_;
};

// The text with every control character shown as a space, and no line end.
std::string OneLine(const std::string& text);
// Columns the text takes on a terminal: 2 for each wide (CJK) character, 1 for others.
std::size_t DisplayWidth(const std::string& text);
// The text cut to at most `columns` columns, ending in "…" where it was cut.
std::string CutToWidth(const std::string& text, std::size_t columns);
