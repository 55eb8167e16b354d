// A run followed while it goes, from other threads: which pair it copies, what it has looked at
// and copied, an estimate of what is left, and a stop. The run's thread writes; a window's timer
// or the console reads a snapshot a few times a second.
#pragma once

#include "engine/CopyFolder.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct TProgressSnapshot {
    std::size_t pairNumber = 0; // from 1; 0 before the first pair
    std::size_t pairCount = 0;
    std::string source;            // of the pair being copied (UTF-8)
    std::uint64_t entriesSeen = 0; // in the pair being copied
    // What the pair's last run looked at, or what this one has, whichever is more; 0 when unknown.
    std::uint64_t entriesExpected = 0;
    std::uint64_t filesCopied = 0; // in the whole run
    std::uint64_t bytesCopied = 0;
    std::chrono::steady_clock::duration inPair{}; // since the pair started
    bool stopAsked = false;
};

class TRunProgress {
public:
    // Any thread: the copy stops at its next safe point.
    void Stop() { copy_.stop = true; }
    bool StopAsked() const { return copy_.stop; }
    // For a signal handler, which may only set a flag.
    std::atomic<bool>& StopFlag() { return copy_.stop; }
    TProgressSnapshot Snapshot() const;

    // The run's thread: a pair starts, with what its last run looked at (0 when unknown); the
    // counts of the pair before it are kept.
    void PairStarted(std::size_t number, std::size_t count, const std::string& source,
                     std::uint64_t entriesExpected);
    TCopyProgress& Copy() { return copy_; }

private:
    mutable std::mutex mutex_;
    TProgressSnapshot pair_; // what PairStarted said, and the counts of the pairs before it
    std::chrono::steady_clock::time_point pairStart_;
    TCopyProgress copy_;
};

// What a snapshot shows, in lines: the pair and its folder, the counts, the time left once it
// can be told (UTF-8). Shared by the indicator, the tray's tip and the console.
std::string ProgressPairText(const TProgressSnapshot& progress);
std::string ProgressCountText(const TProgressSnapshot& progress);
// Empty until the pair has run long enough, and where its last run is not known.
std::string ProgressTimeLeftText(const TProgressSnapshot& progress);
// All three joined by the separator: "\n" for the indicator's lines, "  " for a tooltip or a
// console line.
std::string ProgressText(const TProgressSnapshot& progress, const std::string& separator);
std::string ProgressLine(const TProgressSnapshot& progress);
// A byte count as people read it: "532 バイト", "12.3 MB", "1.5 GB".
std::string ByteSizeText(std::uint64_t bytes);
