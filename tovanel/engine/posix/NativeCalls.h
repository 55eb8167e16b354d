// Calls that both POSIX units of the copy (the primitives and the backend) make alike.
#pragma once

#include "engine/CopyTypes.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

inline TKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return TKind::File;
    if (S_ISDIR(mode))
        return TKind::Folder;
    if (S_ISLNK(mode))
        return TKind::Link;
    return TKind::Other;
}

inline TStamp StampOf(const timespec& time) {
    return {time.tv_sec, static_cast<std::int32_t>(time.tv_nsec)};
}

// The permission bits a copy is given (set-id bits are not carried).
constexpr mode_t kCarriedPermissions = 0777;

inline TEntryState StateOf(const struct stat& attributes) {
    TEntryState state{KindOfMode(attributes.st_mode), StampOf(attributes.st_mtim)};
    if (state.kind == TKind::File)
        state.permissions = attributes.st_mode & kCarriedPermissions;
    return state;
}

inline TEntryState StateOf(int folder, const char* name) {
    struct stat attributes;
    if (fstatat(folder, name, &attributes, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return StateOf(attributes);
}

// How many descriptors the process may hold open (the program raises it at its start).
inline std::size_t OpenFileLimit() {
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<std::size_t>(limit.rlim_cur) : 1024;
}

inline TKind KindOfDirent(unsigned char type) {
    switch (type) {
    case DT_REG:
        return TKind::File;
    case DT_DIR:
        return TKind::Folder;
    case DT_LNK:
        return TKind::Link;
    case DT_UNKNOWN:
        return TKind::Unknown;
    default:
        return TKind::Other;
    }
}

inline bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

inline TIdentity IdentityOf(int fd) {
    struct stat attributes;
    if (fstat(fd, &attributes) != 0)
        return {};
    return {static_cast<std::uint64_t>(attributes.st_dev),
            static_cast<std::uint64_t>(attributes.st_ino)};
}

// Where an open folder is now, as the system knows it; none where it cannot say (a path too
// long for the buffer, one that is not a path).
inline std::optional<std::string> PathOf(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target || target[0] != '/')
        return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

inline bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace native
