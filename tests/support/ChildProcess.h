// This test program run again in a child process to do one of its disabled tests, the same way on
// every system: a test can kill the child at any moment, or wait for it to end by itself. The
// child is killed and waited for when the object goes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What Wait answers for a child that Kill ended: what a shell reports for SIGKILL. On Windows the
// child is terminated with this code.
constexpr int kKilledExitCode = 128 + 9;

class TChildProcess {
public:
    // Names and values added to this process's environment for the child. The child takes its
    // GoogleTest flags from its command line alone: no GTEST_ variable reaches it.
    using TEnvironment = std::vector<std::pair<std::string, std::string>>;

    // Starts the test named "Suite.DISABLED_Name"; raises when no child could be started.
    TChildProcess(const std::string& test, const TEnvironment& environment);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Ends the child at once, wherever it is; nothing when it has ended already.
    void Kill();
    // The child's exit code, kKilledExitCode after Kill (on POSIX, 128 plus the signal for any
    // signal). A child that has not ended within the bound is killed, and Wait raises.
    int Wait(std::chrono::milliseconds bound = std::chrono::seconds(60));
    // What the child wrote to its standard output and error, for a failure's message.
    std::string Output() const;

private:
    struct TProcess;
    std::unique_ptr<TProcess> process_;
};

// Ends this process at once with the code, as a kill would: nothing of the program runs after it.
[[noreturn]] void EndThisProcess(int code);
