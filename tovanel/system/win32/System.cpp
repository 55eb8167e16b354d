// The executable's folder and the local clock on Windows.
#include "system/System.h"
#include "system/RegionalSettings.h"
#include "system/win32/WideText.h"

#include <stdexcept>
#include <windows.h>

TBackgroundReading::TBackgroundReading() {
    if (SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN))
        previous_ = 0;
}

TBackgroundReading::~TBackgroundReading() {
    if (previous_ >= 0)
        SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
}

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

namespace {

TLocalDateTime LocalDateTimeOf(const SYSTEMTIME& local) {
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

} // namespace

TLocalDateTime CurrentLocalDateTime() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    return LocalDateTimeOf(local);
}

// With the time zone's rules of that day, not today's.
TLocalDateTime LocalDateTimeAt(std::int64_t unixSeconds) {
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kUnixEpochTicks = 116444736000000000;
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(unixSeconds * kTicksPerSecond + kUnixEpochTicks);
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME universal{}, local{};
    FileTimeToSystemTime(&utc, &universal);
    SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
    return LocalDateTimeOf(local);
}
