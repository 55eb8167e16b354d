// The file system a folder is on, from the mount table: its type and what was mounted (a UUID
// for a disk, whatever its device node is called this time; the share for a network or FUSE
// file system; the mount point as well for those mounted from nothing, like tmpfs).
#include "system/System.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

struct TMount {
    std::string type;
    std::string source;
    std::string point;
};

// The last mount of that device: a later one hides an earlier one at the same point.
bool FindMount(dev_t device, TMount& found) {
    std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr)
        return false;
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    bool any = false;
    char line[8192];
    while (std::fgets(line, sizeof line, table) != nullptr) {
        // id parent major:minor root point options [optional...] - type source options
        char numbers[64];
        char root[4096];
        char point[4096];
        if (std::sscanf(line, "%*s %*s %63s %4095s %4095s", numbers, root, point) != 3 ||
            wanted != numbers)
            continue;
        const char* separator = std::strstr(line, " - ");
        char type[256] = {};
        char source[4096] = {};
        if (separator == nullptr || std::sscanf(separator + 3, "%255s %4095s", type, source) != 2)
            continue;
        found = {type, source, point};
        any = true;
    }
    std::fclose(table);
    return any;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The UUID under which the system lists a disk's device node; empty where it lists none.
std::string UuidOf(const std::string& device) {
    const std::string node = RealPath(device);
    DIR* folder = node.empty() ? nullptr : opendir("/dev/disk/by-uuid");
    if (folder == nullptr)
        return {};
    std::string uuid;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.' &&
            RealPath(std::string("/dev/disk/by-uuid/") + entry->d_name) == node) {
            uuid = entry->d_name;
            break;
        }
    }
    closedir(folder);
    return uuid;
}

} // namespace

bool IsDriveTop(const std::string& folder) {
    struct stat attributes;
    struct stat parent;
    if (stat(folder.c_str(), &attributes) != 0 || stat((folder + "/..").c_str(), &parent) != 0)
        return false;
    // "/" is its own parent.
    return attributes.st_dev != parent.st_dev || attributes.st_ino == parent.st_ino;
}

std::string VolumeIdentity(const std::string& folder) {
    struct stat attributes;
    TMount mount;
    if (stat(folder.c_str(), &attributes) != 0 || !FindMount(attributes.st_dev, mount))
        return {};
    if (mount.source.rfind("/dev/", 0) == 0) {
        const std::string uuid = UuidOf(mount.source);
        return mount.type + " " + (uuid.empty() ? mount.source : "UUID=" + uuid);
    }
    // Mounted from nothing (tmpfs, overlay, none): only where it is tells it apart.
    const bool sharedSource = mount.source.find_first_of(":/@") == std::string::npos;
    return mount.type + " " + mount.source + (sharedSource ? " " + mount.point : "");
}
