#include "Devices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {

// File systems behind a user-space daemon or a network, whose syncfs may not reach the data.
constexpr long kFuseMagic = 0x65735546;
constexpr long kForeign[] = {kFuseMagic, 0x6969 /* nfs */, 0x517B /* smb */,
                             static_cast<long>(0xFF534D42) /* cifs */,
                             static_cast<long>(0xFE534D42) /* smb2 */};
// File systems whose lookups are known to tell upper from lower case, or known not to.
constexpr long kCaseKeeping[] = {0xEF53 /* ext2-4 */,    0x58465342 /* xfs */,
                                 0x9123683E /* btrfs */, 0x01021994 /* tmpfs */,
                                 0x2FC12FC1 /* zfs */,   0xF2F52010 /* f2fs */};
constexpr long kFat[] = {0x4D44 /* vfat, msdos */, 0x2011BAB0 /* exfat */};

template <typename T> bool IsIn(const T& types, long type) {
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// FAT through FUSE (fusefat, exfat-fuse): only the mount table names it.
bool IsFatInUserSpace(dev_t device) {
    std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr)
        return false;
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char line[4096];
    bool fat = false;
    while (!fat && std::fgets(line, sizeof line, table) != nullptr) {
        // id parent major:minor root point options [optional...] - type source options
        char id[32];
        char parent[32];
        char numbers[64];
        if (std::sscanf(line, "%31s %31s %63s", id, parent, numbers) != 3 || wanted != numbers)
            continue;
        const char* separator = std::strstr(line, " - ");
        if (separator != nullptr) {
            char type[128] = {};
            std::sscanf(separator + 3, "%127s", type);
            fat = std::strstr(type, "fat") != nullptr;
        }
    }
    std::fclose(table);
    return fat;
}

} // namespace

TDevice* TDevices::Of(const TFd& fd, dev_t dev) {
    for (TDevice& device : known_) {
        if (device.device == dev)
            return &device;
    }
    TDevice device;
    device.device = dev;
    struct statfs info;
    device.type = fstatfs(fd.Get(), &info) == 0 ? static_cast<long>(info.f_type) : 0;
    device.foreign = IsIn(kForeign, device.type);
    device.userSpace = device.type == kFuseMagic;
    device.userSpaceFat = device.userSpace && IsFatInUserSpace(dev);
    device.linearFolders = IsIn(kFat, device.type) || device.userSpaceFat;
    device.redatesOnRename = device.userSpaceFat;
    if (IsIn(kFat, device.type))
        device.foldsCase = true;
    else if (IsIn(kCaseKeeping, device.type))
        device.foldsCase = false;
    known_.push_back(device);
    return &known_.back();
}
