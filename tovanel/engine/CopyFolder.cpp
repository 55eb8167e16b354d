// The walk holds one directory descriptor per level on each side and makes every call relative
// to them: no path of the tree is ever built, so neither the path length limit nor a rename above
// the walk can derail it, and links and special files are never opened.
#include "engine/CopyFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kNameMax = 255;
constexpr char kTempSuffix[] = ".tovanel-tmp";
constexpr off_t kLargeFile = 1 << 20;

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : fd_(fd) {}
    TFd(TFd&& other) noexcept : fd_(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Reset(-1); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    // Closes now, so that a late write error (quota, network file systems) is seen.
    bool Close() { return close(Release()) == 0; }

private:
    void Reset(int fd) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }
    int fd_ = -1;
};

class TDirStream {
public:
    explicit TDirStream(TFd fd) : dir_(fdopendir(fd.Get())) {
        if (dir_ != nullptr) {
            fd.Release();
        }
    }
    TDirStream(TDirStream&& other) noexcept
        : dir_(std::exchange(other.dir_, nullptr)), failed_(other.failed_) {}
    TDirStream& operator=(TDirStream&&) = delete;
    TDirStream(const TDirStream&) = delete;
    TDirStream& operator=(const TDirStream&) = delete;
    ~TDirStream() {
        if (dir_ != nullptr) {
            closedir(dir_);
        }
    }

    bool Valid() const { return dir_ != nullptr; }
    int Fd() const { return dirfd(dir_); }
    // The next entry, or null at the end or on a read error (then Failed()).
    const dirent* Next() {
        errno = 0;
        const dirent* entry = readdir(dir_);
        failed_ = entry == nullptr && errno != 0;
        return entry;
    }
    bool Failed() const { return failed_; }

private:
    DIR* dir_;
    bool failed_ = false;
};

// Floor division, so that times before 1970 fall into the right step as well.
long long TwoSecondStep(const timespec& time) {
    const long long seconds = time.tv_sec;
    return seconds >= 0 ? seconds / 2 : -((1 - seconds) / 2);
}

bool IsOlder(const struct stat& destination, const struct stat& source) {
    return TwoSecondStep(destination.st_mtim) < TwoSecondStep(source.st_mtim);
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string TargetName(const std::string& source) {
    const std::size_t slash = source.rfind('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    return name.substr(0, kNameMax);
}

// ".<name>.tovanel-tmp" beside the file: a retry after a crash reuses the same name, so no
// litter accumulates. Long names are shortened to stay within the name limit.
class TTempName {
public:
    explicit TTempName(const char* name) {
        const std::size_t room = kNameMax - 1 - (sizeof kTempSuffix - 1);
        const std::size_t length = strnlen(name, room);
        text_[0] = '.';
        std::memcpy(text_ + 1, name, length);
        std::memcpy(text_ + 1 + length, kTempSuffix, sizeof kTempSuffix);
    }
    const char* Get() const { return text_; }

private:
    char text_[kNameMax + 1];
};

bool IsCopyRangeUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

struct TTarget {
    TFd folder;
    bool fresh = false; // created by this copy
};

class TTreeCopier {
public:
    explicit TTreeCopier(TCopyStats& stats) : stats_(stats) {}

    // Folders that are never read as source: the pair's destination and its target folder.
    void Exclude(int folder) {
        struct stat attributes;
        if (fstat(folder, &attributes) == 0) {
            excluded_.push_back({attributes.st_dev, attributes.st_ino});
        }
    }

    // Creates the folder when it is not there yet; a failure is counted. Opening first spares
    // the unchanged tree a call per folder.
    TTarget OpenTargetFolder(int parent, const char* name) {
        constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        TTarget target;
        target.folder = TFd(openat(parent, name, flags));
        if (!target.folder.Valid() && errno == ENOENT) {
            target.fresh = mkdirat(parent, name, 0777) == 0;
            if (target.fresh || errno == EEXIST) {
                target.folder = TFd(openat(parent, name, flags));
            }
        }
        if (!target.folder.Valid()) {
            ++stats_.failures;
        }
        return target;
    }

    void CopyTree(TFd source, TTarget target) {
        std::vector<TLevel> levels;
        Descend(levels, std::move(source), std::move(target));
        while (!levels.empty()) {
            TLevel& level = levels.back();
            const dirent* entry = level.source.Next();
            if (entry == nullptr) {
                stats_.failures += level.source.Failed() ? 1 : 0;
                levels.pop_back();
                continue;
            }
            if (!IsDotOrDotDot(entry->d_name)) {
                const TPlace place = {level.source.Fd(), level.target.folder.Get(),
                                      level.target.fresh};
                CopyEntry(levels, place, *entry);
            }
        }
    }

private:
    struct TLevel {
        TDirStream source;
        TTarget target;
    };

    // One level's folders; a fresh target holds nothing that this walk did not put there.
    struct TPlace {
        int source;
        int target;
        bool fresh;
    };

    void Descend(std::vector<TLevel>& levels, TFd source, TTarget target) {
        TDirStream entries(std::move(source));
        if (!entries.Valid()) {
            ++stats_.failures;
            return;
        }
        levels.push_back({std::move(entries), std::move(target)});
    }

    // The level vector may grow here, so the caller's level reference is not used afterwards.
    void CopyEntry(std::vector<TLevel>& levels, const TPlace& place, const dirent& entry) {
        const char* name = entry.d_name;
        if (entry.d_type == DT_DIR) {
            CopySubfolder(levels, place, name);
            return;
        }
        if (entry.d_type != DT_REG && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
            return; // sockets, pipes and devices are not backed up
        }
        struct stat attributes;
        if (fstatat(place.source, name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) {
            ++stats_.failures;
        } else if (S_ISDIR(attributes.st_mode)) {
            CopySubfolder(levels, place, name);
        } else if (S_ISREG(attributes.st_mode) || S_ISLNK(attributes.st_mode)) {
            CopyIfNewer(place, name, attributes);
        }
    }

    void CopySubfolder(std::vector<TLevel>& levels, const TPlace& place, const char* name) {
        TFd folder(openat(place.source, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.Valid() && IsExcluded(folder.Get())) {
            return;
        }
        TTarget copy = OpenTargetFolder(place.target, name);
        if (!copy.folder.Valid()) {
            return;
        }
        if (!folder.Valid()) {
            ++stats_.failures;
            return;
        }
        Descend(levels, std::move(folder), std::move(copy));
    }

    bool IsExcluded(int folder) const {
        struct stat attributes;
        if (fstat(folder, &attributes) != 0) {
            return false;
        }
        for (const auto& [device, inode] : excluded_) {
            if (attributes.st_dev == device && attributes.st_ino == inode) {
                return true;
            }
        }
        return false;
    }

    void CopyIfNewer(const TPlace& place, const char* name, const struct stat& attributes) {
        struct stat existing;
        const bool replacing =
            !place.fresh && fstatat(place.target, name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (replacing && S_ISDIR(existing.st_mode)) {
            ++stats_.failures; // a folder is in the way: the file cannot be written
            return;
        }
        if (replacing && !IsOlder(existing, attributes)) {
            return;
        }
        const bool copied = S_ISLNK(attributes.st_mode)
                                ? ReplaceWithLink(place.source, place.target, name, attributes)
                                : CopyFile(place.source, place.target, name, replacing);
        ++(copied ? stats_.filesCopied : stats_.failures);
    }

    bool CopyFile(int source, int target, const char* name, bool replacing) {
        // Non-blocking and checked after opening: a pipe swapped in since the listing
        // must neither block the walk nor be read.
        TFd input(openat(source, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat attributes;
        if (!input.Valid() || fstat(input.Get(), &attributes) != 0 ||
            !S_ISREG(attributes.st_mode)) {
            return false;
        }
        if (!replacing && unnamedNewFiles_) {
            if (WriteUnnamed(input.Get(), attributes, target, name)) {
                return true;
            }
            // Not supported here (or the disk is full): named temporaries from now on.
            unnamedNewFiles_ = false;
            if (lseek(input.Get(), 0, SEEK_SET) != 0) {
                return false;
            }
        }
        return WriteThroughTempName(input.Get(), attributes, target, name);
    }

    // A new file is filled while it has no name and linked in once complete: cheaper than a
    // rename, and an interrupted copy leaves nothing behind.
    bool WriteUnnamed(int input, const struct stat& attributes, int target, const char* name) {
        TFd output(openat(target, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
        return output.Valid() && Fill(output.Get(), input, attributes) &&
               LinkUnnamed(output.Get(), target, name);
    }

    bool LinkUnnamed(int file, int folder, const char* name) {
        if (linkByDescriptor_) {
            if (linkat(file, "", folder, name, AT_EMPTY_PATH) == 0) {
                return true;
            }
            if (errno != ENOENT) {
                return false;
            }
            linkByDescriptor_ = false; // that takes a capability this process lacks
        }
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
        return linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW) == 0;
    }

    bool WriteThroughTempName(int input, const struct stat& attributes, int target,
                              const char* name) {
        const TTempName temp(name);
        TFd output = CreateTempFile(target, temp.Get());
        if (!output.Valid()) {
            return false;
        }
        const bool complete = Fill(output.Get(), input, attributes) && output.Close() &&
                              renameat(target, temp.Get(), target, name) == 0;
        if (!complete) {
            unlinkat(target, temp.Get(), 0);
        }
        return complete;
    }

    bool Fill(int output, int input, const struct stat& attributes) {
        const timespec times[2] = {attributes.st_atim, attributes.st_mtim};
        return CopyContent(input, output, attributes.st_size) &&
               fchmod(output, attributes.st_mode & 0777) == 0 && futimens(output, times) == 0;
    }

    // A temporary left by an interrupted run is removed and created afresh, so that its
    // mode or kind cannot stand in the way.
    static TFd CreateTempFile(int folder, const char* name) {
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        TFd file(openat(folder, name, flags, 0600));
        if (!file.Valid() && errno == EEXIST && unlinkat(folder, name, 0) == 0) {
            file = TFd(openat(folder, name, flags, 0600));
        }
        return file;
    }

    // Copies the size the file had when opened; a file that changes meanwhile gets a newer
    // time stamp and is copied again by the next run.
    bool CopyContent(int input, int output, off_t size) {
        if (size > kLargeFile) {
            posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL); // a wider read-ahead
        }
        auto remaining = static_cast<std::size_t>(size);
        while (remaining > 0) {
            const ssize_t copied = copy_file_range(input, nullptr, output, nullptr, remaining, 0);
            if (copied > 0) {
                remaining -= static_cast<std::size_t>(copied);
            } else if (copied == 0 || IsCopyRangeUnsupported(errno)) {
                // Some file systems report 0 before the end: only read() tells a file that shrank.
                return CopyByReadWrite(input, output, remaining);
            } else if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    bool CopyByReadWrite(int input, int output, std::size_t remaining) {
        buffer_.resize(256 * 1024);
        while (remaining > 0) {
            const ssize_t got = read(input, buffer_.data(), std::min(remaining, buffer_.size()));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return false;
            }
            if (got == 0) {
                return true;
            }
            if (!WriteAll(output, buffer_.data(), static_cast<std::size_t>(got))) {
                return false;
            }
            remaining -= static_cast<std::size_t>(got);
        }
        return true;
    }

    static bool ReplaceWithLink(int source, int target, const char* name,
                                const struct stat& attributes) {
        char destination[PATH_MAX + 1];
        const ssize_t length = readlinkat(source, name, destination, sizeof destination);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof destination) {
            return false;
        }
        destination[length] = '\0';
        const TTempName temp(name);
        if (symlinkat(destination, target, temp.Get()) != 0 &&
            !(errno == EEXIST && unlinkat(target, temp.Get(), 0) == 0 &&
              symlinkat(destination, target, temp.Get()) == 0)) {
            return false;
        }
        const timespec times[2] = {attributes.st_atim, attributes.st_mtim};
        const bool complete = utimensat(target, temp.Get(), times, AT_SYMLINK_NOFOLLOW) == 0 &&
                              renameat(target, temp.Get(), target, name) == 0;
        if (!complete) {
            unlinkat(target, temp.Get(), 0);
        }
        return complete;
    }

    TCopyStats& stats_;
    std::vector<std::pair<dev_t, ino_t>> excluded_;
    std::vector<char> buffer_;
    bool unnamedNewFiles_ = true;
    bool linkByDescriptor_ = true;
};

} // namespace

void CopyFolder(const std::string& source, const std::string& destination, TCopyStats& stats) {
    TTreeCopier copier(stats);
    TFd pairDestination(open(destination.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!pairDestination.Valid()) {
        ++stats.failures;
        return;
    }
    copier.Exclude(pairDestination.Get());
    // A source ending in "/" (the root above all) has an empty name: its entries go straight
    // into the destination.
    const std::string name = TargetName(source);
    TTarget target;
    if (name.empty()) {
        target.folder = std::move(pairDestination);
    } else {
        target = copier.OpenTargetFolder(pairDestination.Get(), name.c_str());
    }
    if (!target.folder.Valid()) {
        return;
    }
    copier.Exclude(target.folder.Get());
    copier.CopyTree(TFd(open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                    std::move(target));
}

bool SourceIsNewer(const std::string& sourceFile, const std::string& destinationFile) {
    struct stat source;
    struct stat destination;
    if (lstat(sourceFile.c_str(), &source) != 0 || S_ISDIR(source.st_mode)) {
        return false;
    }
    if (lstat(destinationFile.c_str(), &destination) != 0 || S_ISDIR(destination.st_mode)) {
        return true;
    }
    return IsOlder(destination, source);
}
