// tovanel-run's console on Linux: the arguments are UTF-8 already.
#include "system/Console.h"

#include <clocale>
#include <cstdio>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::atomic<bool>* stopAsked = nullptr;
struct sigaction previous[3];
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void AskToStop(int) {
    if (stopAsked != nullptr)
        stopAsked->store(true);
}

void Write(std::FILE* stream, const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

} // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void WriteStandardOutput(const std::string& utf8) {
    Write(stdout, utf8);
}

void WriteStandardError(const std::string& utf8) {
    Write(stderr, utf8);
}

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

int TerminalColumns() {
    winsize size{};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

TConsoleInterrupts::TConsoleInterrupts(std::atomic<bool>& stop) {
    // The system's reasons in the user's language, as the windows show them.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    stopAsked = &stop;
    for (int i = 0; i < 3; ++i) {
        struct sigaction asked {};
        asked.sa_handler = AskToStop;
        sigemptyset(&asked.sa_mask);
        // A second Ctrl+C is the user insisting: it ends the program as it would have.
        asked.sa_flags = kSignals[i] == SIGINT ? SA_RESETHAND : 0;
        sigaction(kSignals[i], &asked, &previous[i]);
    }
}

TConsoleInterrupts::~TConsoleInterrupts() {
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &previous[i], nullptr);
    stopAsked = nullptr;
}

void TConsoleInterrupts::Finished() {}
