// Reading a pair's copies back: every file of the copy on the backup drive is read whole and its
// checksum compared with the index's row. A copy a run wrote is named when anything of it
// changed since; a copy first seen at a verification is named only when its content changed
// while its size and time stayed (a drive losing bits changes neither), and otherwise taken as
// a new copy and recorded again. A row whose copy is gone is named; a copy that cannot be read
// is named with the system's reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TVerifyFinding {
    enum TWhat { Differs, Missing, Unreadable };
    TWhat what = Differs;
    std::string path;   // of the copy (UTF-8)
    std::string reason; // for Unreadable, the system's text
};

struct TVerifyResult {
    std::uint64_t filesRead = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t matched = 0;   // the same as the index says it was
    std::uint64_t firstSeen = 0; // recorded now: nothing to compare with yet
    std::vector<TVerifyFinding> findings;
    bool stopped = false;
    std::string notVerified; // why the pair's copies could not be read back at all
};

// How a verification is followed and stopped from another thread.
struct TVerifyProgress {
    std::atomic<std::uint64_t> filesRead{0};
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<bool> stop{false};
};

// The copy of `source` in `destination` (CopyFolderName's folder in it), against the
// destination's checksum index.
TVerifyResult VerifyCopy(const std::string& source, const std::string& destination,
                         TVerifyProgress* progress = nullptr);
