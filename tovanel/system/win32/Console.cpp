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

void WriteStandardOutput(const std::string& utf8) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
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
