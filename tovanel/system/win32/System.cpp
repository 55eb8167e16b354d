// The executable's folder and the local clock on Windows.
#include "system/System.h"
#include "system/RegionalSettings.h"
#include "system/win32/WideText.h"

#include <stdexcept>
#include <windows.h>

void RaiseOpenFileLimit() {
    // Handles are not limited in this way here.
}

std::string ApplicationDirectory() {
    // The path may be longer than MAX_PATH: grow until it fits.
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw std::runtime_error("the program's own file name cannot be read");
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return Narrow(path.substr(0, path.find_last_of(L"\\/")));
}

TLocalDateTime CurrentLocalDateTime() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    TLocalDateTime result;
    result.year = local.wYear;
    result.month = local.wMonth;
    result.day = local.wDay;
    result.hour = local.wHour;
    result.minute = local.wMinute;
    result.second = local.wSecond;
    result.dayOfWeek = local.wDayOfWeek + 1; // Windows counts from Sunday = 0
    return result;
}
