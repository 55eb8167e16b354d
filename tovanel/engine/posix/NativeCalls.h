// Calls that both POSIX units of the copy (the primitives and the backend) make alike.
#pragma once

#include "engine/CopyTypes.h"

#include <cerrno>
#include <cstddef>
#include <dirent.h>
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
