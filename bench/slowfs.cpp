// A pass-through file system whose every metadata call waits a fixed time first, as a share at
// the end of a network link makes each one a round trip. Data reads and writes pass at once.
// Nothing is cached in the kernel, so every lookup and attribute read reaches it.
//
// Usage: slowfs BACKING MOUNTPOINT [-o delay_us=1000] [FUSE options, e.g. -f]
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

struct TOptions {
    unsigned delayMicroseconds = 1000;
};

TOptions options;
// Opened once in main before mounting; the calls that take a path resolve it relative to this
// folder.
int backing = -1;

// Blocks the calling thread for the set delay. A delay of 1500000 becomes 1 s and 500000000 ns,
// which keeps tv_nsec below the one second that nanosleep demands.
void RoundTrip() {
    timespec delay{};
    delay.tv_sec = options.delayMicroseconds / 1000000;
    delay.tv_nsec = static_cast<long>(options.delayMicroseconds % 1000000) * 1000;
    // nanosleep writes the time left back into delay, so a sleep cut short by a signal goes on
    // with the rest instead of starting over.
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

// The path below the backing folder: FUSE's paths start with '/'.
const char* Inside(const char* path) {
    // "/" becomes "." and "/a/b" becomes "a/b". The leading slash must go, because the *at calls
    // ignore the folder descriptor for an absolute path.
    return path[1] == '\0' ? "." : path + 1;
}

// Turns the usual -1 with errno into the negated error number FUSE expects. Call it directly on
// the system call's result, before anything else can change errno.
int Result(int value) {
    return value < 0 ? -errno : 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    // Reports the backing files' own inode numbers instead of ones made up by the library, so hard
    // links can still be recognised.
    config->use_ino = 1;
    config->entry_timeout = 0;
    // Covers names that were not found: asking again for a missing file costs a new round trip
    // too.
    config->negative_timeout = 0;
    config->attr_timeout = 0;
    return nullptr;
}

int GetAttr(const char* path, struct stat* attributes, fuse_file_info*) {
    RoundTrip();
    // Describes a link itself, not what it points to; the kernel follows links on its own with the
    // help of ReadLink.
    return Result(fstatat(backing, Inside(path), attributes, AT_SYMLINK_NOFOLLOW));
}

int Access(const char* path, int mode) {
    RoundTrip();
    return Result(faccessat(backing, Inside(path), mode, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, std::size_t size) {
    RoundTrip();
    // readlinkat writes no terminator, so one byte is kept back for it. A longer link text is cut
    // to size - 1 bytes.
    const ssize_t length = readlinkat(backing, Inside(path), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

int OpenDir(const char* path, fuse_file_info* info) {
    RoundTrip();
    const int fd = openat(backing, Inside(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // The descriptor travels in fh to ReadDir, FsyncDir and ReleaseDir, and the last of these
    // closes it.
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

// The whole listing in one answer, read afresh from the folder's own descriptor.
int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* info,
            fuse_readdir_flags) {
    RoundTrip();
    // closedir closes the descriptor it was given, so the stream gets a duplicate and the one in
    // fh stays open until ReleaseDir.
    const int fd = dup(static_cast<int>(info->fh));
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return -errno;
    }
    // A duplicate shares its read position with the original. Without the rewind, a second listing
    // of the same open folder would start at the end and come back empty.
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        struct stat attributes {};
        // Only the inode number and the type are filled in; the other attributes have to come
        // through GetAttr, at the price of its delay.
        attributes.st_ino = entry->d_ino;
        attributes.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        // Offset 0 for each entry tells the library to collect the whole listing itself, which is
        // why ReadDir ignores its own offset. A nonzero answer means the entry was not taken.
        if (fill(buffer, entry->d_name, &attributes, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    closedir(dir);
    return 0;
}

int ReleaseDir(const char*, fuse_file_info* info) {
    RoundTrip();
    close(static_cast<int>(info->fh));
    return 0;
}

int FsyncDir(const char*, int, fuse_file_info* info) {
    RoundTrip();
    return Result(fsync(static_cast<int>(info->fh)));
}

int MakeDir(const char* path, mode_t mode) {
    RoundTrip();
    return Result(mkdirat(backing, Inside(path), mode));
}

int Unlink(const char* path) {
    RoundTrip();
    // Without AT_REMOVEDIR, unlinkat refuses folders; RemoveDir passes the flag and so removes
    // nothing but empty folders.
    return Result(unlinkat(backing, Inside(path), 0));
}

int RemoveDir(const char* path) {
    RoundTrip();
    return Result(unlinkat(backing, Inside(path), AT_REMOVEDIR));
}

int Symlink(const char* destination, const char* path) {
    RoundTrip();
    // The destination is the text stored in the link, so it is kept as it stands; only the link's
    // own place goes through Inside.
    return Result(symlinkat(destination, backing, Inside(path)));
}

int Rename(const char* from, const char* to, unsigned int flags) {
    RoundTrip();
    // renameat2 rather than renameat, so that flags such as "do not replace" reach the backing
    // file system.
    return Result(renameat2(backing, Inside(from), backing, Inside(to), flags));
}

int Link(const char* from, const char* to) {
    RoundTrip();
    return Result(linkat(backing, Inside(from), backing, Inside(to), 0));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info*) {
    RoundTrip();
    return Result(fchmodat(backing, Inside(path), mode, 0));
}

int ChangeOwner(const char* path, uid_t user, gid_t group, fuse_file_info*) {
    RoundTrip();
    return Result(fchownat(backing, Inside(path), user, group, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* info) {
    RoundTrip();
    // With an open file its descriptor is used; otherwise the file is opened for writing just for
    // this call.
    if (info != nullptr)
        return Result(ftruncate(static_cast<int>(info->fh), size));
    const int fd = openat(backing, Inside(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // The result is taken before close, which could overwrite errno.
    const int result = Result(ftruncate(fd, size));
    close(fd);
    return result;
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info*) {
    RoundTrip();
    return Result(utimensat(backing, Inside(path), times, AT_SYMLINK_NOFOLLOW));
}

int Open(const char* path, fuse_file_info* info) {
    RoundTrip();
    // The caller's own flags decide the access, so a file opened only for reading is refused
    // writes by the backing descriptor as well. Release closes it.
    const int fd = openat(backing, Inside(path), info->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* info) {
    RoundTrip();
    const int fd = openat(backing, Inside(path), info->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
    // No RoundTrip here or in Write. pread and pwrite take the offset with the call, so parallel
    // requests on one open file do not move a shared position. Fewer bytes than asked are passed
    // on as the count.
    const ssize_t count = pread(static_cast<int>(info->fh), buffer, size, offset);
    return count < 0 ? -errno : static_cast<int>(count);
}

int Write(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
    const ssize_t count = pwrite(static_cast<int>(info->fh), buffer, size, offset);
    return count < 0 ? -errno : static_cast<int>(count);
}

int StatFs(const char*, struct statvfs* attributes) {
    RoundTrip();
    return Result(fstatvfs(backing, attributes));
}

int Release(const char*, fuse_file_info* info) {
    RoundTrip();
    close(static_cast<int>(info->fh));
    return 0;
}

int Fsync(const char*, int dataOnly, fuse_file_info* info) {
    RoundTrip();
    const int fd = static_cast<int>(info->fh);
    // dataOnly skips metadata that is not needed to read the data back.
    return Result(dataOnly != 0 ? fdatasync(fd) : fsync(fd));
}

// Operations left out stay null, and the library then treats them as not supported.
fuse_operations Operations() {
    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.access = Access;
    operations.readlink = ReadLink;
    operations.opendir = OpenDir;
    operations.readdir = ReadDir;
    operations.releasedir = ReleaseDir;
    operations.fsyncdir = FsyncDir;
    operations.mkdir = MakeDir;
    operations.unlink = Unlink;
    operations.rmdir = RemoveDir;
    operations.symlink = Symlink;
    operations.rename = Rename;
    operations.link = Link;
    operations.chmod = ChangeMode;
    operations.chown = ChangeOwner;
    operations.truncate = Truncate;
    operations.utimens = SetTimes;
    operations.open = Open;
    operations.create = Create;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = StatFs;
    operations.release = Release;
    operations.fsync = Fsync;
    return operations;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT [-o delay_us=N] [FUSE options]\n",
                     argv[0]);
        return 2;
    }
    // Opened before fuse_main, which may go to the background and change the working folder; a
    // relative BACKING still holds because only the descriptor is used afterwards.
    backing = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backing < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // FUSE takes the rest: the program's name, then the mount point and its options.
    argv[1] = argv[0];
    // Starts at the second slot, which now holds the program's name: slowfs BACKING MOUNTPOINT -f
    // is passed on as slowfs MOUNTPOINT -f.
    fuse_args args = FUSE_ARGS_INIT(argc - 1, argv + 1);
    const fuse_opt recognised[] = {{"delay_us=%u", offsetof(TOptions, delayMicroseconds), 0},
                                   FUSE_OPT_END};
    // Writes delay_us into options and takes it out of args, leaving the rest for fuse_main.
    // Without the option the default of 1000 stands.
    if (fuse_opt_parse(&args, &options, recognised, nullptr) != 0)
        return 2;
    const fuse_operations operations = Operations();
    const int result = fuse_main(args.argc, args.argv, &operations, nullptr);
    // The parsing may have replaced the argument list with an allocated one.
    fuse_opt_free_args(&args);
    return result;
}
