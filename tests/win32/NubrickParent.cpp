// A parent for Nubrick.exe that a test can terminate: starts the program given as its one
// argument and waits until it is ended from outside.
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2)
        return 2;
    std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return 1;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    Sleep(INFINITE);
    return 0;
}
