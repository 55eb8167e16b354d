// Reading a pair's copies back: every file of the copy on the backup drive is read whole and its
// checksum compared with the index's row. A copy is named when its content changed while its
// time stayed (a drive losing bits or cutting a file short changes no time); a copy dated anew
// since its row was replaced, and is taken as a new copy and recorded as first seen. A row whose
// copy is gone is named; a copy that cannot be read is named with the system's reason. A damaged
// copy whose source is as it was is dated back, so that the next run copies it again.
//
// A verification reads each copy once per round: stopped part way, the next one goes on with
// the copies not read since the round began. It reads at the idle I/O priority.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TVerifyFinding {
    enum TWhat { Differs, Missing, Unreadable, SourceDiffers };
    TWhat what = Differs;
    std::string path;   // of the copy (UTF-8); of the source file for SourceDiffers
    std::string reason; // for Unreadable, the system's text
    // Differs: the next run copies it again (its source is newer, or as it was and the copy was
    // dated back).
    bool copiedAgain = false;
};

struct TVerifyResult {
    std::uint64_t filesRead = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t matched = 0;     // the same as the index says it was
    std::uint64_t firstSeen = 0;   // recorded now: nothing to compare with yet
    std::uint64_t readBefore = 0;  // read earlier in this round, by a verification stopped since
    std::uint64_t sourcesRead = 0; // deep: source files read to compare
    std::vector<TVerifyFinding> findings;
    bool stopped = false;    // the round goes on at the next verification
    std::string notVerified; // why the pair's copies could not be read back at all
};

// How a verification is followed and stopped from another thread; `read` is called on the
// verifying thread after each piece read (about a mebibyte).
struct TVerifyProgress {
    std::atomic<std::uint64_t> filesRead{0};
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<std::uint64_t> bytesToRead{0}; // of the copies the index knows, set at the start
    std::atomic<bool> stop{false};
    std::function<void()> read;
};

struct TVerifyOptions {
    // Also read each source file whose size and time are still its copy's, and name the source
    // when the two differ.
    bool deep = false;
};

// The copy of `source` in `destination` (CopyFolderName's folder in it), against the
// destination's checksum index.
TVerifyResult VerifyCopy(const std::string& source, const std::string& destination,
                         TVerifyProgress* progress = nullptr, const TVerifyOptions& options = {});

// Whether the destination's copies are due to be read back: a round was stopped part way, or
// the last one ended `everyDays` or more before `now` (seconds since 1970), or there was none.
bool VerificationDue(const std::string& destination, int everyDays, std::int64_t now);
