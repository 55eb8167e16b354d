// The test program's child processes on POSIX systems: the program itself started anew through
// /proc/self/exe, as Windows starts it, so that both systems take the same path.
#include "ChildProcess.h"

#include "TestSupport.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kAfterAKill = std::chrono::seconds(10);

std::vector<std::string> ChildEnvironment(const TChildProcess::TEnvironment& added) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const auto& variable) {
            return variable.first == name;
        });
        // GoogleTest reads GTEST_ variables as flags, so an inherited GTEST_OUTPUT or sharding
        // variable would change the child's run. Added variables skip this filter.
        if (!replaced && name.rfind("GTEST_", 0) != 0)
            entries.push_back(text);
    }
    for (const auto& [name, value] : added)
        entries.push_back(name + "=" + value);
    return entries;
}

// The null-ended list that exec takes; it points into the texts.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    // A short text may lie inside its string object, so the texts must neither move nor change
    // while the pointers are in use.
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

struct TChildProcess::TProcess {
    std::string test;
    TemporaryDirectory folder; // holds the child's output
    pid_t id = -1;
    bool ended = false;
    int code = 0;

    // Reaps the child once it has ended.
    bool Ended() {
        int status = 0;
        // WNOHANG gives 0 while the child runs. Once reaped, the id can no longer be waited for,
        // so the stored result answers later calls.
        if (!ended && waitpid(id, &status, WNOHANG) == id) {
            ended = true;
            // A child killed by SIGKILL (9) gives 137, as a shell reports it; one that exits with
            // 3 gives 3.
            code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        }
        return ended;
    }

    bool EndedWithin(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // Ended comes first, so even a bound of 0 checks the child once.
        while (!Ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ended;
    }
};

TChildProcess::TChildProcess(const std::string& test, const TEnvironment& environment)
    : process_(std::make_unique<TProcess>()) {
    process_->test = test;
    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                          "--gtest_filter=" + test};
    std::vector<std::string> variables = ChildEnvironment(environment);
    const std::string output = process_->folder.Path("output");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: standard output goes to the file first, then standard error copies it.
    // The other way round, errors would go to this process's own output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn returns the error number instead of setting errno. The pointer lists are
    // temporaries that live until the call is over.
    const int failed = posix_spawn(&process_->id, "/proc/self/exe", &actions, nullptr,
                                   Pointers(arguments).data(), Pointers(variables).data());
    posix_spawn_file_actions_destroy(&actions);
    // Raising here leaves the constructor, so the destructor does not run and Kill never gets the
    // id -1, which kill takes as every process it may signal.
    if (failed != 0)
        throw std::runtime_error("cannot start " + test + ": " + std::strerror(failed));
}

TChildProcess::~TChildProcess() {
    // The wait after the kill reaps the child, normally before process_ goes and takes the output
    // folder with it.
    Kill();
    process_->EndedWithin(kAfterAKill);
}

void TChildProcess::Kill() {
    // Not yet reaped, the id cannot have gone to another process.
    if (!process_->Ended())
        kill(process_->id, SIGKILL);
}

int TChildProcess::Wait(std::chrono::milliseconds bound) {
    if (!process_->EndedWithin(bound)) {
        Kill();
        process_->EndedWithin(kAfterAKill);
        throw std::runtime_error(process_->test + " did not end within " +
                                 std::to_string(bound.count()) + " ms");
    }
    return process_->code;
}

std::string TChildProcess::Output() const {
    return ReadFileBytes(process_->folder.Path("output"));
}

void EndThisProcess(int code) {
    // Skips static destructors, atexit handlers and the flushing of stdio buffers, so unflushed
    // output is lost.
    _exit(code);
}
