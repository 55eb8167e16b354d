// What the file system of each device a copy writes to is like, asked of the system once a run.
#pragma once

#include "engine/posix/FileHandles.h"

#include <deque>
#include <optional>
#include <sys/types.h>

struct TDevice {
    dev_t device = 0;
    long type = 0;                     // as statfs names it
    bool foreign = false;              // behind a user-space daemon or a network
    bool linearFolders = false;        // FAT: a name is looked for through the whole folder
    bool userSpace = false;            // FUSE: calls reach a daemon, perhaps by path
    bool userSpaceFat = false;         // FAT behind FUSE (fusefat, exfat-fuse)
    bool linkless = false;             // refused a hard link
    bool replaceRefused = false;       // refused a rename over an existing file
    bool permissionless = false;       // has no call for permission bits
    bool checksBeforeRenaming = false; // refused a rename that does not replace
    bool redatesOnRename = false;      // fusefat: a renamed file takes the time of the rename
    // Whether lookups take names differing only in case for one; empty where only a try tells.
    std::optional<bool> foldsCase;
};

class TDevices {
public:
    // The device of the open folder fd, dev; null when the system cannot say.
    TDevice* Of(const TFd& fd, dev_t dev);

private:
    std::deque<TDevice> known_; // grows without moving what Of handed out
};
