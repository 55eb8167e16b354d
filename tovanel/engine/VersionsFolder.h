// The versions folder in a pair's destination as the program's own: made readable by the user
// only (hidden on Windows) with a mark that says what it is, trusted only when it carries that
// mark and nobody but this user may change it, and emptied of old runs only there. Written once,
// over the primitives of engine/FilePrimitives.h.
#pragma once

#include "engine/FilePrimitives.h"

#include <cstdint>
#include <functional>
#include <string>

// Whether the folder's drive keeps no owners (FAT), which a file made there for the question
// shows: a file the program made there is then as much the user's as any.
bool DriveKeepsNoOwners(const files::TFolderHandle& folder);

// Makes the versions folder with its mark where there is none; true when the folder there is
// the program's own (a user's folder or file of that name is never used).
bool PrepareVersionsFolder(const files::TFolderHandle& destination);

// Removes the folders of the versions folder that `expired` names, whole; links below them are
// removed, never followed. Nothing where the folder is not the program's own. The number of
// run folders removed; `failed` counts those that could not be removed entirely.
std::uint64_t RemoveExpiredRuns(const files::TFolderHandle& destination,
                                const std::function<bool(const std::string&)>& expired,
                                std::uint64_t& failed);
