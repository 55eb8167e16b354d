// The file-system calls that the staging protocol (engine/Staging.*) is written over, declared
// once and implemented for each system (engine/posix, engine/win32). Names are UTF-8, never
// paths, except where a call says so; no call follows a link. The system's handle types come
// from the header that CMake names in TOVANEL_FILE_HANDLES.
#pragma once

#include "engine/CopyTypes.h"

#include TOVANEL_FILE_HANDLES

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace files {

// Why the last call of this thread failed: errno, or GetLastError() on Windows.
unsigned long LastError();
// A random text of hexadecimal digits, from the system's generator.
std::string RandomHex(std::size_t digits);

// A real folder of that name in parent; invalid when there is none (or a link, or a file).
TFolderHandle OpenFolder(const TFolderHandle& parent, const std::string& name);
// The folder at a full path (UTF-8); invalid when there is none there.
TFolderHandle OpenFolderPath(const std::string& path);
// The same folder, held anew.
TFolderHandle Reopen(const TFolderHandle& folder);
// Makes a folder of the program's own: readable by the user only, hidden on Windows.
bool MakeFolder(const TFolderHandle& parent, const std::string& name);
bool RemoveEmptyFolder(const TFolderHandle& parent, const std::string& name);
// The entries of a folder, "." and ".." left out.
std::vector<std::string> NamesIn(const TFolderHandle& folder);
// An entry as its folder's listing names it: Unknown where the listing does not say its kind.
struct TListedEntry {
    std::string name;
    TKind kind = TKind::Unknown;
};
// Every entry of a folder; none when the folder could not be read to its end.
std::optional<std::vector<TListedEntry>> ListEntries(const TFolderHandle& folder);
TKind KindAt(const TFolderHandle& parent, const std::string& name);
TIdentity IdentityOf(const TFolderHandle& folder);
TIdentity IdentityOf(const TFolderHandle& parent, const std::string& name);
// Who alone may change the folder or file: its owner (a user's number, a SID) where nobody
// else may write to it; empty where others may, or where the drive keeps no owners.
std::string SoleWriterOfFolder(const TFolderHandle& folder);
std::string SoleWriterOfFile(const TFileHandle& file);
// This process's user, as SoleWriterOf names owners.
std::string OwnUser();
// Where inner lies below top: its steps joined by kPathSeparator; empty for top itself.
std::optional<std::string> RelativePath(const TFolderHandle& top, const TFolderHandle& inner);
// Folder entries reach stable storage (Windows writes them through).
bool SyncFolder(const TFolderHandle& folder);

// A new file of the program's own (the user's only, hidden on Windows), for writing.
TFileHandle CreateNewFile(const TFolderHandle& parent, const std::string& name);
// This run's file for appending, made when missing.
TFileHandle OpenForAppending(const TFolderHandle& parent, const std::string& name);
// A file written whole and durable, named only when whole where the system can, and held so
// that no other run can hold it until it is removed with RemoveHeldFile.
TFileHandle WriteHeldFile(const TFolderHandle& parent, const std::string& name,
                          const std::string& text);
// For reading; a pipe of that name never blocks the call.
TFileHandle OpenToRead(const TFolderHandle& parent, const std::string& name);
// For reading, held as WriteHeldFile holds it; invalid while a live run holds it.
TFileHandle OpenHeldFile(const TFolderHandle& parent, const std::string& name);
// Up to limit bytes from where the file is.
std::string ReadUpTo(const TFileHandle& file, std::size_t limit);
// Written whole and on stable storage.
bool WriteDurably(const TFileHandle& file, const std::string& text);
// Closes now, so that a late write error is seen.
bool CloseFile(TFileHandle& file);
// Lets go of a held file and removes it, in the order the system needs.
void RemoveHeldFile(const TFolderHandle& parent, const std::string& name, TFileHandle file);
// Removes a file of the program's own, whatever read-only flag it carries.
bool RemoveFile(const TFolderHandle& parent, const std::string& name);
// Moves the entry (a folder with everything in it) into another folder of the same drive under
// its name, by a rename: never over an entry of that name, never by copying.
bool MoveInto(const TFolderHandle& from, const std::string& name, const TFolderHandle& to);

// Runs that stage in one folder hold its lock shared; a run that holds it alone may clean up.
TFolderLock OpenLock(const TFolderHandle& folder);
bool LockAlone(TFolderLock& lock);
// Waits out another run's clean-up; a lock held alone becomes shared.
void LockShared(TFolderLock& lock);
// Lets go of the lock; true when no other run holds it and none can take it before the lock
// itself goes (the folder may then be emptied and removed).
bool ReleaseAsLast(TFolderLock& lock);
// The folder's lock held alone, invalid while a run holds it. On Windows a run's lock is a
// file in the folder, which an emptiness check sees.
TFolderLock HoldIfUnused(const TFolderHandle& folder);

} // namespace files
