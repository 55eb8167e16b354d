// What tovanel-run needs of its console, in UTF-8 on both systems.
#pragma once

#include "system/RegionalSettings.h"

#include <atomic>
#include <string>
#include <vector>

// The program's arguments, its own name left out.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes the text to standard output: a Windows console takes UTF-16, so that Japanese shows
// whatever its code page; anywhere else (a pipe, a file, a Linux terminal) the UTF-8 bytes go.
void WriteStandardOutput(const std::string& utf8);
// The same for standard error.
void WriteStandardError(const std::string& utf8);
// Standard output is a terminal or console (not a pipe or a file), and how many columns it shows.
bool StandardOutputIsTerminal();
int TerminalColumns();

// While it lives, the user's interrupt (Ctrl+C), a request to end (SIGTERM, SIGHUP; on Windows
// the console closed, the user logging off) sets `stop` instead of ending the program at once,
// and the system's texts are in the user's language. A second Ctrl+C ends the program. A closing
// Windows console ends the process once the handler returns: it waits (a few seconds at most)
// until Finished() is called.
class TConsoleInterrupts {
public:
    explicit TConsoleInterrupts(std::atomic<bool>& stop);
    ~TConsoleInterrupts();
    TConsoleInterrupts(const TConsoleInterrupts&) = delete;
    TConsoleInterrupts& operator=(const TConsoleInterrupts&) = delete;
    void Finished();
};
