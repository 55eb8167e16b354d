// Versions of replaced and removed copies kept in the pair's destination: the rules of the
// versions folder, free of any file system. One folder per run, named by the run's start; a
// path's content at a moment is found in the earliest run after it; old runs go after the days
// the user keeps them; following the source's removals never takes an empty or vanished source
// for "everything was removed".
#pragma once

#include "engine/Options.h"
#include "system/RegionalSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr const char* kVersionsFolderName = ".tovanel-versions";

// "2026-12-17_120000": sorts as the runs started.
std::string RunStampName(const TLocalDateTime& start);
// The start a run folder's name stands for; nothing for any other name (a user's own folder
// is never taken for a run's).
std::optional<TLocalDateTime> ParseRunStamp(const std::string& name);

// Whether a folder of that name in the versions folder is removed at the end of a run at `now`:
// only a run's folder, only when its run started more than the kept days before now (one
// exactly that old stays), never while versions are kept always or not kept (switching them off
// removes nothing), never one dated after now (a clock set back).
bool RunFolderExpired(const std::string& name, const TLocalDateTime& now,
                      const TBackupOptions& options);

// Of the run folders holding a version of one path (any order, other names ignored), the one
// with the path's content at `asOf`: the earliest run that started after it, since a run keeps
// what it replaces. None when the current copy is that content.
std::optional<std::string> VersionAsOf(const std::vector<std::string>& runsWithThePath,
                                       const TLocalDateTime& asOf);

// What following the source does with a pair's removals this run.
enum class TFollowVerdict {
    Move,        // the entries gone from the source move into the run's versions
    SourceEmpty, // an empty source is a drive not mounted or a folder emptied: nothing moves
    TooMuch,     // more than half of the backup would move: nothing moves
    // A source folder could not be read: what it holds cannot be told from what was removed,
    // so nothing moves (decided by the copy, never by FollowVerdict)
    SourceUnread,
};
TFollowVerdict FollowVerdict(std::uint64_t sourceEntries, std::uint64_t backupEntries,
                             std::uint64_t toMove);
// Why nothing moved, for the log, the box and the notification; empty for Move.
std::string FollowRefusalText(TFollowVerdict verdict, std::uint64_t toMove,
                              std::uint64_t backupEntries);
