// The run lock on Linux: flock on the lock file, which the kernel drops with the descriptor.
#include "system/RunLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class TFlockRunLock : public TRunLock {
public:
    explicit TFlockRunLock(int fd) : fd_(fd) {}
    ~TFlockRunLock() override { close(fd_); }

private:
    int fd_;
};

} // namespace

std::unique_ptr<TRunLock> TakeRunLock(const std::string& databasePath) {
    const std::string path = RunLockPath(databasePath);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); // flock needs no write access
    if (fd < 0)
        return std::make_unique<TRunLock>();
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return std::make_unique<TFlockRunLock>(fd);
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK)
        return nullptr;
    return std::make_unique<TRunLock>();
}
