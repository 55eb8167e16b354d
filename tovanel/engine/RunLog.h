// The run log: one plain UTF-8 text file per run in a folder of its own, written line by line as
// the run goes, so that it tells what happened however far the run got; in the form of this
// system's text files (on Windows with a byte-order mark and CR LF line ends).
#pragma once

#include "system/RegionalSettings.h"
#include "system/System.h"

#include <cstddef>
#include <memory>
#include <string>

// Logs kept in the folder; older ones, and only files named as this program names its logs,
// are removed.
constexpr std::size_t kKeptRunLogs = 50;

class TRunLog {
public:
    // Creates the folder if need be and the run's file in it, named by the start time so that
    // the names sort by time, and removes the oldest logs past the bound. Never raises: a log
    // that cannot be made leaves Path() empty and says why in Problem().
    TRunLog(const std::string& folder, const TLocalDateTime& start);

    // Appends one line; after a failed write nothing more is written.
    void Line(const std::string& text);

    // Where the log is; empty when it could not be made.
    const std::string& Path() const { return path_; }
    // Why the log is missing or incomplete; empty when it is whole so far.
    const std::string& Problem() const { return problem_; }

private:
    void Create(const std::string& folder, const TLocalDateTime& start);
    void RemoveOldest(const std::string& folder) const;
    // Appends the bytes as they are; a failed write ends the log and says why.
    void Write(const std::string& bytes);

    std::unique_ptr<IWrittenFile> file_;
    std::string name_;
    std::string path_;
    std::string problem_;
};

// "run-2026-12-16-134500.log", or with "_02" to "_99" before ".log" for later runs of the
// same second; true for nothing else.
bool IsRunLogName(const std::string& name);

// The time as the log writes it: 2026/12/16 13:45:00.
std::string LogTimeText(const TLocalDateTime& time);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD, so that a file
// name in another encoding cannot spoil a UTF-8 text.
std::string ValidUtf8(const std::string& text);
