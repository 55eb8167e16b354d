// The recursive newer-file copy of one source folder into a destination folder.
#pragma once

#include "engine/CopyTypes.h"
#include "engine/Exclusions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a copy did; failures are counted, never raised.
struct TCopyStats {
    std::uint64_t filesCopied = 0;
    std::uint64_t failures = 0; // entries that could not be created, read or copied
    // Folders with the copy's staging names that another user owns: never used (paths, UTF-8).
    std::vector<std::string> foldersLeftAlone;
    // Links copied without their time: the drive could date them only through the link.
    std::uint64_t linksUndated = 0;
    // Copies put in place by renaming the old copy aside first: the drive cannot replace a file
    // by a rename, so a power cut in between leaves neither until the next run.
    std::uint64_t replacedAside = 0;
    // Entries of the source looked at (files, links and folders), whether copied or not.
    std::uint64_t entriesSeen = 0;
    // Old copies kept as versions before their new copies replaced them.
    std::uint64_t versionsKept = 0;
    // Run folders of versions removed as older than the kept days, and those that could not be.
    std::uint64_t versionRunsRemoved = 0;
    std::uint64_t versionRunsNotRemoved = 0;
    // Entries of the copy gone from the source, moved into the run's versions (a folder with
    // everything in it), and why none moved where some are gone (FollowRefusalText).
    std::uint64_t movedToVersions = 0;
    std::string followRefusal;
    // Entries left out by the pair's patterns, and the system's folders at a drive's top.
    std::uint64_t excluded = 0;
    std::uint64_t systemFoldersLeftOut = 0;
    bool stopped = false; // asked to stop: what was staged is in place, the rest not looked at
    // Why the checksums of the copies were not (all) kept in the destination's index.
    std::string checksumsNotRecorded;
};

// How a run follows a copy from another thread, and asks it to stop: the copy counts here as it
// goes and stops at the next safe point, within a fraction of a second even inside a large file.
struct TCopyProgress {
    std::atomic<std::uint64_t> entriesSeen{0};
    std::atomic<std::uint64_t> filesCopied{0};
    std::atomic<std::uint64_t> bytesCopied{0};
    std::atomic<bool> stop{false};
};

// An entry the copy could not copy, and why.
struct TCopyFailure {
    std::string path; // the source entry, or its copy where writing it failed (UTF-8)
    TSide side = TSide::Source;
    std::string reason; // the system's text, or the copy's own
};
using TCopyFailureSink = std::function<void(const TCopyFailure&)>;
// A source entry left out on purpose (a socket, pipe or device file), by its path (UTF-8).
using TSkippedSink = std::function<void(const std::string&)>;

// Copies source below destination (under the source's last path component), writing only
// files that are missing or older there, deleting nothing. Never raises for file-system reasons;
// each failure is counted and, when a sink is given, handed to it as it happens. Special files
// are not copied and not failures: they go to `skipped`. With a versions run named, a copy
// replaced keeps its old content as that run's version (TVersionKeeping) before the new copy
// takes its place; a copy whose old content cannot be kept is not replaced. Following the
// source, what the copy holds and the source no longer does then moves into that run's
// versions, unless the source could be missing, unmounted or unread (FollowVerdict).
struct TVersionKeeping {
    // The run's folder in the destination's versions folder (its start, RunStampName); empty:
    // no versions are kept.
    std::string run;
    // Which run folders go once the copy is done; none when empty.
    std::function<bool(const std::string& runFolder)> expired;
    // Entries gone from the source move into the run's folder (only with a run named).
    bool followSource = false;
    // Each entry moved so, by its path in the copy (UTF-8); may be empty.
    std::function<void(const std::string& path)> moved = {};
};
// Entries the exclusions leave out are neither copied nor failures; a folder left out is not
// read.
void CopyFolder(const std::string& source, const std::string& destination, TCopyStats& stats,
                const TCopyFailureSink& failed = {}, const TSkippedSink& skipped = {},
                TCopyProgress* progress = nullptr, const TVersionKeeping& versions = {},
                const TExclusions& exclusions = {});

// The name the copy of a source folder has in its destination: the source's last name (empty
// for a root, whose entries go straight into the destination).
std::string CopyFolderName(const std::string& source);

// The text of a failure's reason.
std::string ReasonText(const TFault& fault);

// True when the destination file is missing, or its modification time, in two-second steps,
// is earlier than the source's.
bool SourceIsNewer(const std::string& sourceFile, const std::string& destinationFile);

// When threads read ahead of the walk: once the walk shows what it waits on (the product), from
// its first entry, or never. A user's trial chooses with TOVANEL_READ_AHEAD=always or never in
// the environment; tests and benchmarks set it (which gives back the setting it replaces).
enum class TReadAheadStart { WhenItPays, FromTheStart, Never };
TReadAheadStart ReadAheadStartNamed(const char* name);
TReadAheadStart SetReadAheadStartForTesting(TReadAheadStart start);

// How long staged copies may wait for their batch before they are put in place (3 s); a seam
// for tests, which gives back the wait it replaces.
std::chrono::milliseconds SetBatchWaitForTesting(std::chrono::milliseconds wait);
