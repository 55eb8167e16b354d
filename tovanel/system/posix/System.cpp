// The executable's folder and the local clock on Linux.
#include "system/System.h"
#include "system/RegionalSettings.h"

#include <ctime>
#include <filesystem>

std::string ApplicationDirectory() {
    // Throws when /proc is not available.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

TLocalDateTime CurrentLocalDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    TLocalDateTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    result.dayOfWeek = local.tm_wday + 1;
    return result;
}
