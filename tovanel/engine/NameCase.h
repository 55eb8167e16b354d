// Names as a destination that does not tell upper from lower case (FAT, exFAT, NTFS through
// Windows' calls) sees them.
#pragma once

#include <string>
#include <vector>

// The name with its letters in one case: ASCII, Latin-1, Greek, Cyrillic and full-width Latin,
// the letters those file systems' case tables fold. Bytes that are not UTF-8 stay as they are.
std::string CaseFolded(const std::string& name);

// The names that such a destination would take for one another, each with the whole group it
// belongs to, in the order given.
struct TCaseClash {
    std::string name;
    std::vector<std::string> group;
};
std::vector<TCaseClash> CaseClashes(const std::vector<std::string>& names);
