// Following the source: the entries of a pair's copy whose names its source no longer has,
// found after the copy by a pass over both trees. Only names listed on both sides count, so a
// special file or a file that failed to copy still stands for its copy, and a source folder
// that cannot be listed is said, never taken for an empty one. Written once, over the
// primitives of engine/FilePrimitives.h; it moves nothing.
#pragma once

#include "engine/Exclusions.h"
#include "engine/FilePrimitives.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An entry of the copy gone from the source.
struct TGoneEntry {
    std::vector<std::string> folder; // the names of the folders it is in, below the copy's top
    std::string name;
    std::uint64_t entries = 1; // itself and everything below it
};

// A folder that could not be listed, with the system's reason.
struct TUnlistedFolder {
    std::vector<std::string> folder; // its names below the top
    unsigned long error = 0;
};

struct TGoneEntries {
    std::vector<TGoneEntry> gone; // in the order of the pass
    std::uint64_t toMove = 0;     // entries gone, with everything below gone folders
    // Entries of the copy looked at (the program's own left out), and of the source listed.
    std::uint64_t copyEntries = 0;
    std::uint64_t sourceEntries = 0;
    std::vector<TUnlistedFolder> sourceUnlisted;
    std::vector<TUnlistedFolder> copyUnlisted; // nothing below them is looked at
    bool stopped = false;                      // asked to stop: the pass is not complete
};

struct TFollowScope {
    // The copy's drive takes names differing only in case for one (CaseFolded compares them).
    bool foldsCase = false;
    // Source folders the copy never reads (the pair's destination, the staging folder).
    std::function<bool(const TIdentity&)> leftOut;
    // The pair's exclusions: a source folder they leave out is not looked into.
    const TExclusions* exclusions = nullptr;
    const std::atomic<bool>* stop = nullptr;
};

// The entries below the copy's top that the source's top does not have, at any depth. Links
// are never followed on either side; names the copy gives its own files are never gone.
TGoneEntries FindGoneEntries(const files::TFolderHandle& source, const files::TFolderHandle& copy,
                             const TFollowScope& scope);
