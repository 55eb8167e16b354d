/*
 * Makes a run's log file, appends lines to it and thins out the older logs. Old logs are removed
 * only once the new file exists, so a run that gets no log deletes nothing. The open file is the
 * state that matters: once a write fails it is let go, and later lines are dropped while the
 * reason stays for the caller to read. Names are built and recognized in two separate functions
 * that must change together, since removal touches only names that are recognized.
 */
#include "engine/RunLog.h"

#include "store/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSameSecondRuns = 99;

std::string BaseName(const TLocalDateTime& start) {
    char name[32];
    // The remainders hold each number to its digits, which gives 21 characters; IsRunLogName
    // expects the suffix or ".log" at that position.
    std::snprintf(name, sizeof name, "run-%04d-%02d-%02d-%02d%02d%02d", start.year % 10000,
                  start.month % 100, start.day % 100, start.hour % 100, start.minute % 100,
                  start.second % 100);
    return name;
}

bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool IsRunLogName(const std::string& name) {
    // run-YYYY-MM-DD-HHMMSS.log
    constexpr std::size_t kPlain = 25;
    // The length is settled first because the fixed positions read below exist only in a name of
    // 25 characters, or 28 with a suffix such as "_02".
    const bool shape = name.size() == kPlain || name.size() == kPlain + 3;
    if (!shape || name.compare(0, 4, "run-") != 0 || !AllDigits(name, 4, 4) || name[8] != '-' ||
        !AllDigits(name, 9, 2) || name[11] != '-' || !AllDigits(name, 12, 2) || name[14] != '-' ||
        !AllDigits(name, 15, 6) || name.compare(name.size() - 4, 4, ".log") != 0)
        return false;
    return name.size() == kPlain || (name[21] == '_' && AllDigits(name, 22, 2));
}

std::string LogTimeText(const TLocalDateTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", time.year % 10000,
                  time.month % 100, time.day % 100, time.hour % 100, time.minute % 100,
                  time.second % 100);
    return text;
}

std::string ValidUtf8(const std::string& text) {
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            // One bad byte gives one U+FFFD and the scan goes on at the very next byte, so valid
            // text after it is kept.
            valid += "\xEF\xBF\xBD";
            ++at;
        } else {
            valid.append(text, at, length);
            at += length;
        }
    }
    return valid;
}

TRunLog::TRunLog(const std::string& folder, const TLocalDateTime& start) {
    Create(folder, start);
    if (file_)
        RemoveOldest(folder);
}

void TRunLog::Create(const std::string& folder, const TLocalDateTime& start) {
    if (const unsigned long error = EnsureFolder(folder); error != 0) {
        problem_ = folder + ": " + SystemErrorText(error);
        return;
    }
    const std::string base = BaseName(start);
    unsigned long error = 0;
    // Any failure, not only a name already taken, moves on to the next suffix.
    for (int run = 1; run <= kSameSecondRuns && !file_; ++run) {
        char suffix[8] = "";
        if (run > 1)
            std::snprintf(suffix, sizeof suffix, "_%02d", run);
        const std::string name = base + suffix + ".log";
        file_ = CreateNewFile(JoinPath(folder, name), error);
        if (file_)
            name_ = name;
    }
    if (!file_) {
        problem_ = JoinPath(folder, base + ".log") + ": " + SystemErrorText(error);
        return;
    }
    path_ = JoinPath(folder, name_);
    Write(kTextFileStart);
}

// This run's own log always stays: logs named after a clock set ahead once sort after it.
void TRunLog::RemoveOldest(const std::string& folder) const {
    std::vector<std::string> logs;
    for (std::string& name : NamesIn(folder)) {
        if (IsRunLogName(name) && name != name_)
            logs.push_back(std::move(name));
    }
    if (logs.size() < kKeptRunLogs)
        return;
    // Fixed-width numbers make name order time order, and '.' sorts before '_', so the first log
    // of a second comes before its "_02".
    std::sort(logs.begin(), logs.end());
    // The 1 stands for this run's own log, which is not in the list: 50 others give an excess of
    // 1, leaving 49 and this one.
    const std::size_t excess = logs.size() + 1 - kKeptRunLogs;
    for (std::size_t i = 0; i < excess; ++i)
        RemoveFile(JoinPath(folder, logs[i]));
}

void TRunLog::Line(const std::string& text) {
    Write(ValidUtf8(text) + kTextLineEnd);
}

void TRunLog::Write(const std::string& bytes) {
    if (!file_ || bytes.empty())
        return;
    if (const unsigned long error = file_->Append(bytes); error != 0) {
        problem_ = SystemErrorText(error);
        // Without the file every later Write returns at once, so the first write error is the one
        // that stays.
        file_.reset();
    }
}
