// The test support's file calls on POSIX systems.
#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Descriptor-relative, so that trees deeper than the path length limit go too; each folder is
// opened up first, as a test may have taken its permissions away.
void RemoveBelow(int parent, const char* name) {
    fchmodat(parent, name, 0700, 0);
    // Fails for a file or a link, which then goes straight to the unlinking at the end.
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        DIR* dir = fdopendir(folder);
        // The names are gathered first, because removing entries while readdir walks the folder
        // can leave it unclear which are still returned.
        std::vector<std::string> names;
        while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..")
                names.push_back(entryName);
        }
        for (const std::string& entryName : names) {
            // Without a flag unlinkat takes files and links but no folder; a folder fails here and
            // is emptied by recursion.
            if (unlinkat(folder, entryName.c_str(), 0) != 0)
                RemoveBelow(folder, entryName.c_str());
        }
        // closedir also closes the descriptor that fdopendir took over; close is for when
        // fdopendir failed.
        dir != nullptr ? closedir(dir) : close(folder);
    }
    // For a missing entry both calls fail, and nothing happens.
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0)
        unlinkat(parent, name, 0);
}

} // namespace

std::filesystem::path OpenablePath(const std::string& utf8Path) {
    return PathOf(utf8Path);
}

void RemoveTree(const std::string& utf8Path) {
    RemoveBelow(AT_FDCWD, utf8Path.c_str());
}

void SetModifiedTime(const std::string& utf8Path, std::int64_t seconds) {
    // Access time first, then modification time: both are set.
    const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    if (utimensat(AT_FDCWD, utf8Path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + utf8Path + ": " +
                                 std::strerror(errno));
}

std::int64_t ModifiedTime(const std::string& utf8Path) {
    struct stat attributes;
    if (lstat(utf8Path.c_str(), &attributes) != 0)
        throw std::runtime_error("cannot read the time of " + utf8Path + ": " +
                                 std::strerror(errno));
    // Drops the fraction: a write at 12.9 s gives 12.
    return attributes.st_mtim.tv_sec;
}
