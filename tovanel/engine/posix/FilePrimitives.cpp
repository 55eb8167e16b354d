// The file primitives on POSIX systems: every call relative to an open folder's descriptor.
#include "engine/FilePrimitives.h"

#include "engine/posix/NativeCalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

using native::KindOfMode;
using native::PathOf;
using native::WriteAll;

// O_NOFOLLOW makes the open fail when the last step of the name is a symbolic link, so a link put
// in a folder's place is never entered.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

TIdentity IdentityOfStat(const struct stat& attributes) {
    return {static_cast<std::uint64_t>(attributes.st_dev),
            static_cast<std::uint64_t>(attributes.st_ino)};
}

// The owner's user id in decimal when neither the group nor others may write, else empty: mode
// 0755 of user 1000 gives "1000", mode 0775 gives "". A failed fstat gives empty too. OwnUser
// writes its id in the same form, so the two can be compared.
std::string SoleWriterOf(int fd) {
    struct stat attributes;
    if (fstat(fd, &attributes) != 0 || (attributes.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return std::to_string(attributes.st_uid);
}

} // namespace

unsigned long LastError() {
    return static_cast<unsigned long>(errno);
}

std::string RandomHex(std::size_t digits) {
    // Two digits come from each byte, rounded up: 5 digits take 3 bytes, which give 6 digits, and
    // the last is cut off at the end.
    std::string random((digits + 1) / 2, '\0');
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // Never fails on a running Linux; names stay distinct through exclusive creation anyway.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const auto seed = static_cast<unsigned long long>(now.tv_nsec) ^ getpid();
        std::memcpy(random.data(), &seed, std::min(random.size(), sizeof seed));
    }
    std::string hex;
    char pair[3];
    for (const char byte : random) {
        // Without the cast, a byte such as 0x9c would be widened with its sign where char is
        // signed, print as ffffff9c and be cut to "ff" by the size of pair.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
        hex += pair;
    }
    return hex.substr(0, digits);
}

TFolderHandle OpenFolder(const TFolderHandle& parent, const std::string& name) {
    return TFd(openat(parent.Get(), name.c_str(), kFolderFlags));
}

// Unlike OpenFolder, this follows a symbolic link in the last step of the path.
TFolderHandle OpenFolderPath(const std::string& path) {
    return TFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TFolderHandle Reopen(const TFolderHandle& folder) {
    // Opening "." gives a descriptor with a read position and flock of its own, which dup would
    // share with the original.
    return TFd(openat(folder.Get(), ".", kFolderFlags));
}

bool MakeFolder(const TFolderHandle& parent, const std::string& name) {
    return mkdirat(parent.Get(), name.c_str(), 0700) == 0;
}

bool RemoveEmptyFolder(const TFolderHandle& parent, const std::string& name) {
    return unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR) == 0;
}

// A folder that cannot be opened gives the same empty list as an empty one; ListEntries tells the
// two apart.
std::vector<std::string> NamesIn(const TFolderHandle& folder) {
    std::vector<std::string> names;
    TFd copy(openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = copy.Valid() ? fdopendir(copy.Get()) : nullptr;
    if (dir == nullptr)
        return names;
    // From here closedir closes the descriptor; left in copy, it would be closed twice. Where
    // fdopendir failed, copy still owns it.
    copy.Release();
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

std::optional<std::vector<TListedEntry>> ListEntries(const TFolderHandle& folder) {
    TFd copy(openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::unique_ptr<DIR, int (*)(DIR*)> listing(copy.Valid() ? fdopendir(copy.Get()) : nullptr,
                                                closedir);
    if (listing == nullptr)
        return std::nullopt;
    copy.Release();
    std::vector<TListedEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end:
        // only a zero set before each call tells them apart.
        errno = 0;
        const dirent* entry = readdir(listing.get());
        if (entry == nullptr) {
            const int error = errno;
            listing.reset();
            errno = error; // why the listing ended early, for LastError
            return error == 0 ? std::optional(std::move(entries)) : std::nullopt;
        }
        if (!native::IsDotOrDotDot(entry->d_name))
            entries.push_back({entry->d_name, native::KindOfDirent(entry->d_type)});
    }
}

// Any failure of fstatat, a denied search included, reads as Missing. A symbolic link is reported
// as itself, not as its target.
TKind KindAt(const TFolderHandle& parent, const std::string& name) {
    struct stat attributes;
    if (fstatat(parent.Get(), name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) != 0)
        return TKind::Missing;
    return KindOfMode(attributes.st_mode);
}

TIdentity IdentityOf(const TFolderHandle& folder) {
    return native::IdentityOf(folder.Get());
}

TIdentity IdentityOf(const TFolderHandle& parent, const std::string& name) {
    struct stat attributes;
    return fstatat(parent.Get(), name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) == 0
               ? IdentityOfStat(attributes)
               : TIdentity{};
}

std::string SoleWriterOfFolder(const TFolderHandle& folder) {
    return SoleWriterOf(folder.Get());
}

std::string SoleWriterOfFile(const TFileHandle& file) {
    return SoleWriterOf(file.Get());
}

std::string OwnUser() {
    return std::to_string(geteuid());
}

// With top at /a/b, /a/b/c/d gives "c/d" and /a/b itself gives an empty string. The slash added to
// the start keeps /a/bc from passing as inside; a top of "/" already ends in one.
std::optional<std::string> RelativePath(const TFolderHandle& top, const TFolderHandle& inner) {
    const std::optional<std::string> topPath = PathOf(top.Get());
    const std::optional<std::string> path = PathOf(inner.Get());
    if (!topPath || !path)
        return std::nullopt;
    if (*path == *topPath)
        return std::string();
    const std::string start = *topPath == "/" ? *topPath : *topPath + "/";
    if (path->compare(0, start.size(), start) != 0)
        return std::nullopt;
    return path->substr(start.size());
}

// The folder may be held by a path-only descriptor, which fsync refuses.
bool SyncFolder(const TFolderHandle& folder) {
    const TFd readable(openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.Valid() && fsync(readable.Get()) == 0;
}

TFileHandle CreateNewFile(const TFolderHandle& parent, const std::string& name) {
    return TFd(openat(parent.Get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

TFileHandle OpenForAppending(const TFolderHandle& parent, const std::string& name) {
    return TFd(openat(parent.Get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
}

TFileHandle WriteHeldFile(const TFolderHandle& parent, const std::string& name,
                          const std::string& text) {
    // Made unnamed and named only when whole, where the file system can: a kill then leaves no
    // such file short of its text. Elsewhere it can, for a moment.
    TFd file(openat(parent.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool unnamed = file.Valid();
    if (!unnamed)
        file = CreateNewFile(parent, name);
    if (!file.Valid())
        return {};
    // The lock comes before the text and, for an unnamed file, before the name: whoever finds that
    // name finds the file already held and its text synced.
    bool made = flock(file.Get(), LOCK_EX | LOCK_NB) == 0 &&
                WriteAll(file.Get(), text.data(), text.size()) && fdatasync(file.Get()) == 0;
    if (made && unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
        made = linkat(AT_FDCWD, self.c_str(), parent.Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        // Nothing is unlinked here: the unnamed file vanishes with its descriptor, and a name that
        // linkat found taken belongs to another file.
        if (!made)
            return {};
    }
    if (made)
        return file;
    // Reached only when CreateNewFile made the name exclusively, so the file removed is this
    // call's own.
    unlinkat(parent.Get(), name.c_str(), 0);
    return {};
}

TFileHandle OpenToRead(const TFolderHandle& parent, const std::string& name) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO.
    return TFd(openat(parent.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// The result is invalid both when the file cannot be opened and when another descriptor holds its
// lock; it never waits.
TFileHandle OpenHeldFile(const TFolderHandle& parent, const std::string& name) {
    TFd file = OpenToRead(parent, name);
    if (file.Valid() && flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
        file.Reset(-1);
    return file;
}

std::string ReadUpTo(const TFileHandle& file, std::size_t limit) {
    std::string text;
    char chunk[4096];
    while (text.size() < limit) {
        // The request shrinks to what is left: a limit of 5000 asks for 4096 bytes, then, if all
        // came, for 904.
        const ssize_t got = read(file.Get(), chunk, std::min(sizeof chunk, limit - text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

bool WriteDurably(const TFileHandle& file, const std::string& text) {
    return WriteAll(file.Get(), text.data(), text.size()) && fdatasync(file.Get()) == 0;
}

bool CloseFile(TFileHandle& file) {
    return file.Close();
}

// Removed while still held: no other run can take the name's lock in between.
void RemoveHeldFile(const TFolderHandle& parent, const std::string& name, TFileHandle file) {
    unlinkat(parent.Get(), name.c_str(), 0);
    file.Reset(-1);
}

bool RemoveFile(const TFolderHandle& parent, const std::string& name) {
    return unlinkat(parent.Get(), name.c_str(), 0) == 0;
}

bool MoveInto(const TFolderHandle& from, const std::string& name, const TFolderHandle& to) {
    const char* moved = name.c_str();
    if (renameat2(from.Get(), moved, to.Get(), moved, RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the flag or the call is lacking; all others, EEXIST for a
    // taken name among them, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No rename that refuses to replace here (some FUSE file systems): the name is checked
    // first. The target is a folder of the program's own, where no other writer takes names.
    struct stat attributes;
    if (fstatat(to.Get(), moved, &attributes, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    // errno is still the one from fstatat: only a name known to be absent is renamed to, not one
    // whose check failed otherwise.
    return errno == ENOENT && renameat(from.Get(), moved, to.Get(), moved) == 0;
}

TFolderLock OpenLock(const TFolderHandle& folder) {
    return TFd(openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool LockAlone(TFolderLock& lock) {
    return flock(lock.Get(), LOCK_EX | LOCK_NB) == 0;
}

// Waits as long as another descriptor holds the lock alone. An interrupting signal restarts the
// wait; any other error ends it without a lock.
void LockShared(TFolderLock& lock) {
    while (flock(lock.Get(), LOCK_SH) != 0 && errno == EINTR) {
    }
}

// Held alone until the descriptor closes.
bool ReleaseAsLast(TFolderLock& lock) {
    // This turns the shared lock into an exclusive one, which fails while any other descriptor
    // holds a lock. flock does not convert atomically: after false, the shared lock may be gone as
    // well.
    return LockAlone(lock);
}

// Even a shared lock held elsewhere counts as use and gives an invalid result, as does a folder
// that cannot be opened.
TFolderLock HoldIfUnused(const TFolderHandle& folder) {
    TFd lock = OpenLock(folder);
    if (lock.Valid() && !LockAlone(lock))
        lock.Reset(-1);
    return lock;
}

} // namespace files

// The old descriptor is closed before the new one is kept, so fd must not be the one already held.
// Move assignment releases its source first, which lets even a self-move keep its descriptor.
void TFd::Reset(int fd) {
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

bool TFd::Close() {
    // Release empties the object first: Linux frees the number even when close reports an error,
    // and a second close by the destructor could hit a file that has since taken it.
    return close(Release()) == 0;
}
