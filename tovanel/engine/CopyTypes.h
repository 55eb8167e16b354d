// What the copy policy and a system's file-system backend share.
#pragma once

#include <cstdint>

// A modification time: seconds since 1970-01-01 UTC (negative before) and nanoseconds.
struct TStamp {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
};

enum class TKind { Missing, File, Folder, Link, Other, Unknown };

// A file's permissions as its system keeps them beside its content (POSIX permission bits,
// Windows read-only and hidden attributes); none where the file system keeps none.
constexpr std::uint32_t kNoPermissions = ~std::uint32_t{0};

struct TEntryState {
    TKind kind = TKind::Missing;
    TStamp modified;
    std::uint32_t permissions = kNoPermissions; // files only
};

// An up-to-date copy whose permissions are not its source's gets them without a data copy.
inline bool PermissionsDiffer(const TEntryState& copy, const TEntryState& source) {
    return copy.kind == TKind::File && source.kind == TKind::File &&
           copy.permissions != kNoPermissions && source.permissions != kNoPermissions &&
           copy.permissions != source.permissions;
}

// An entry's attributes in the source folder and in the destination folder.
struct TKnownEntry {
    TEntryState inSource;
    TEntryState inDestination;
};

// Which folder an open handle is, so the walk can leave out the pair's destination.
struct TIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const TIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// Which side of an entry a failure is on: reading the source or writing its copy.
enum class TSide { Source, Destination };

// Why an entry could not be copied: a call the system refused, or one of the copy's own refusals.
enum class TCause {
    System,          // code holds the system's error number (errno, GetLastError)
    SourceChanged,   // the source changed while it was read
    FolderInTheWay,  // the copy's name is taken by a folder
    Moved,           // a folder of the walk was moved away meanwhile
    LinkUnsupported, // the destination's system cannot make links without privileges
    NameTaken,       // another program put a file under the copy's name meanwhile
    CaseClash,       // names differing only in case are one name at the destination
    NameReserved,    // the copy's own staging folder has that name at the destination
    NoStaging,       // no staging folder could be made (code: the system's reason, or 0)
    Stopped,         // the run was asked to stop while the file was copied
    VersionsNotOurs, // a folder or file of the versions folder's name that the program did not make
};

struct TFault {
    TSide side = TSide::Source;
    TCause cause = TCause::System;
    unsigned long code = 0;
};

enum class TStageResult {
    Staged,  // the copy waits, complete, under a temporary name
    Failed,  // could not be read or written
    Changed, // the source changed while it was read: nothing is kept
};

// Floor division, so that times before 1970 fall into the right step as well.
inline std::int64_t TwoSecondStep(const TStamp& stamp) {
    return stamp.seconds >= 0 ? stamp.seconds / 2 : -((1 - stamp.seconds) / 2);
}

// The copy decision on times: a copy is older than its source when its time, in two-second
// steps (as FAT keeps times), is earlier. The walk and the read-ahead both ask this.
inline bool IsOlder(const TStamp& copy, const TStamp& source) {
    return TwoSecondStep(copy) < TwoSecondStep(source);
}

// FAT and exFAT keep times from 1980 to 2107 (in local time; a day's margin covers every time
// zone). A time outside is given to a copy there as the nearest one inside, and a source's time
// is compared as that, so that no copy looks newer than its source and none is copied again
// on every run.
constexpr std::int64_t kFatEarliest = 315619200; // 1980-01-02 00:00 UTC
constexpr std::int64_t kFatLatest = 4354646400;  // 2107-12-30 00:00 UTC
inline TStamp WithinFatRange(const TStamp& time) {
    if (time.seconds < kFatEarliest)
        return {kFatEarliest, 0};
    if (time.seconds > kFatLatest)
        return {kFatLatest, 0};
    return time;
}

// The time a copy is given. A source changed in the same two-second step as the moment its
// copy was checked may still change within that step unseen; such a copy is dated one step
// earlier, so the next run copies it again instead of taking it as up to date. Other copies
// carry the source's time.
inline TStamp CopyStamp(const TStamp& sourceModified, const TStamp& checkedAt) {
    // The file system's clock may lag the one read here by a tick: a second's margin covers
    // it. A time in the future (a skewed clock) is kept: no change can land in its step soon.
    TStamp margin = checkedAt;
    margin.seconds -= 1;
    const std::int64_t step = TwoSecondStep(sourceModified);
    if (step < TwoSecondStep(margin) || step > TwoSecondStep(checkedAt))
        return sourceModified;
    TStamp earlier = sourceModified;
    earlier.seconds -= 2;
    return earlier;
}
