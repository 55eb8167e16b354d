// tovanel-run's console on Windows: the arguments as the system has them in UTF-16, and output
// through WriteConsoleW when it is a console.
#include "system/Console.h"

#include "system/System.h"
#include "system/win32/WideText.h"

#include <windows.h>

#include <shellapi.h>

std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; arguments != nullptr && i < count; ++i)
        result.push_back(Narrow(arguments[i]));
    LocalFree(arguments);
    return result;
}

namespace {

std::atomic<bool>* stopAsked = nullptr;
HANDLE finished = nullptr; // set once the program has done what it must before it ends
// The system ends a process a few seconds after a closing console's handler was called.
constexpr DWORD kCloseWaitMs = 4000;

BOOL WINAPI AskToStop(DWORD event) {
    if (stopAsked == nullptr)
        return FALSE;
    // A second Ctrl+C is the user insisting: the system ends the program as it would have.
    const bool insisting = stopAsked->exchange(true);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return insisting ? FALSE : TRUE;
    // Closed, logged off or shut down: the process ends when this returns.
    WaitForSingleObject(finished, kCloseWaitMs);
    return TRUE;
}

void Write(DWORD handle, const std::string& utf8) {
    HANDLE output = GetStdHandle(handle);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        const std::wstring wide = Widen(utf8);
        WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
}

} // namespace

void WriteStandardOutput(const std::string& utf8) {
    Write(STD_OUTPUT_HANDLE, utf8);
}

void WriteStandardError(const std::string& utf8) {
    Write(STD_ERROR_HANDLE, utf8);
}

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 80;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

TConsoleInterrupts::TConsoleInterrupts(std::atomic<bool>& stop) {
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stopAsked = &stop;
    SetConsoleCtrlHandler(AskToStop, TRUE);
}

TConsoleInterrupts::~TConsoleInterrupts() {
    Finished();
    SetConsoleCtrlHandler(AskToStop, FALSE);
    stopAsked = nullptr;
    CloseHandle(finished);
    finished = nullptr;
}

void TConsoleInterrupts::Finished() {
    SetEvent(finished);
}
