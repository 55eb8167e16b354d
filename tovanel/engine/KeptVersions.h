// The versions a backup kept of a source file or folder: where they are and which moment each
// stands for, read from the pairs' destinations.
#pragma once

#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"

#include <string>
#include <vector>

struct TKeptVersion {
    // The run that replaced it: the content the path had until then.
    TLocalDateTime replacedAt;
    std::string path; // of the version (UTF-8)
    bool folder = false;
};

// Oldest first, for every pair whose source holds the path; none where nothing was kept.
std::vector<TKeptVersion> KeptVersionsOf(const std::string& sourcePath,
                                         const std::vector<TBackupPair>& pairs);
