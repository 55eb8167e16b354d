// The executable's folder, the open-file limit and the local clock on Linux.
#include "system/System.h"
#include "system/RegionalSettings.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

std::string ApplicationDirectory() {
    // Throws when /proc is not available.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

namespace {

// The kernel's I/O priority calls, which glibc does not wrap (linux/ioprio.h).
constexpr int kIoPriorityOfThread = 1; // IOPRIO_WHO_PROCESS with a thread's id
constexpr int kIoPriorityClassShift = 13;
constexpr int kIoPriorityIdle = 3;

int IoPriority() {
    return static_cast<int>(syscall(SYS_ioprio_get, kIoPriorityOfThread, 0));
}

bool SetIoPriority(int priority) {
    return syscall(SYS_ioprio_set, kIoPriorityOfThread, 0, priority) == 0;
}

} // namespace

TBackgroundReading::TBackgroundReading() {
    const int previous = IoPriority();
    if (previous >= 0 && SetIoPriority(kIoPriorityIdle << kIoPriorityClassShift))
        previous_ = previous;
}

TBackgroundReading::~TBackgroundReading() {
    if (previous_ >= 0)
        SetIoPriority(previous_);
}

void RaiseOpenFileLimit() {
    // The soft limit of 1024 only serves select(), which neither this program nor Qt uses.
    constexpr rlim_t kWanted = 8192;
    rlimit limits{};
    if (getrlimit(RLIMIT_NOFILE, &limits) != 0)
        return;
    const rlim_t wanted = std::min(limits.rlim_max, kWanted);
    if (limits.rlim_cur < wanted) {
        limits.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limits);
    }
}

TLocalDateTime CurrentLocalDateTime() {
    return LocalDateTimeAt(std::time(nullptr));
}

TLocalDateTime LocalDateTimeAt(std::int64_t unixSeconds) {
    const std::time_t moment = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&moment, &local);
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
