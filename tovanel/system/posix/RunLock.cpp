// The run lock on Linux: flock on the lock file, which the kernel drops with the descriptor.
#include "system/RunLock.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A byte of the database far above the ones SQLite locks (from 0x40000000, 512 bytes).
constexpr off_t kRunLockByte = 0x50000000;

// The database's own descriptor for the run lock, opened once per file and never closed:
// closing any descriptor of a file drops every POSIX lock this process holds on it, SQLite's
// among them. The byte's lock belongs to the descriptor, so this process's own holding is kept
// beside it.
struct TDatabaseFile {
    int fd = -1;
    bool held = false;
};

std::mutex& DatabaseFilesGuard() {
    static std::mutex guard;
    return guard;
}

// Null when the database cannot be opened for writing. Called with the guard held.
TDatabaseFile* DatabaseFile(const std::string& databasePath) {
    static std::map<std::pair<dev_t, ino_t>, TDatabaseFile> opened;
    struct stat attributes;
    if (stat(databasePath.c_str(), &attributes) != 0)
        return nullptr;
    const auto key = std::make_pair(attributes.st_dev, attributes.st_ino);
    if (const auto known = opened.find(key); known != opened.end())
        return &known->second;
    const int fd = open(databasePath.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0 ? &opened.emplace(key, TDatabaseFile{fd, false}).first->second : nullptr;
}

bool LockByte(int fd, short type) {
    struct flock byte {};
    byte.l_type = type;
    byte.l_whence = SEEK_SET;
    byte.l_start = kRunLockByte;
    byte.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &byte) == 0;
}

// Takes the database's byte; false when a run holds it, here or in another process. The file
// is null where it cannot be opened for writing: then only the lock file beside it holds.
bool HoldDatabase(const std::string& databasePath, TDatabaseFile*& database) {
    const std::lock_guard<std::mutex> lock(DatabaseFilesGuard());
    database = DatabaseFile(databasePath);
    if (database == nullptr)
        return true;
    if (database->held || !LockByte(database->fd, F_WRLCK))
        return false;
    database->held = true;
    return true;
}

void ReleaseDatabase(TDatabaseFile* database) {
    const std::lock_guard<std::mutex> lock(DatabaseFilesGuard());
    if (database != nullptr && database->held) {
        LockByte(database->fd, F_UNLCK);
        database->held = false;
    }
}

class TFlockRunLock : public TRunLock {
public:
    TFlockRunLock(int fd, TDatabaseFile* database) : fd_(fd), database_(database) {}
    ~TFlockRunLock() override {
        ReleaseDatabase(database_);
        close(fd_);
    }

private:
    int fd_;
    TDatabaseFile* database_;
};

} // namespace

std::unique_ptr<TRunLock> TakeRunLock(const std::string& databasePath) {
    const std::string path = RunLockPath(databasePath);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); // flock needs no write access
    if (fd < 0)
        return std::make_unique<TRunLock>();
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The same file through a link or another name is the same database.
        TDatabaseFile* database = nullptr;
        if (HoldDatabase(databasePath, database))
            return std::make_unique<TFlockRunLock>(fd, database);
        close(fd);
        return nullptr;
    }
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK)
        return nullptr;
    return std::make_unique<TRunLock>();
}
