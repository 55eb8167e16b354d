// What the file primitives hold on POSIX systems: descriptors, closed with their owners.
#pragma once

#include <utility>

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
    void Reset(int fd);
    // Closes now, so that a late write error (quota, network file systems) is seen.
    bool Close();

private:
    int fd_ = -1;
};

namespace files {
// What separates the steps of a path that RelativePath gives.
constexpr char kPathSeparator = '/';
using TFolderHandle = TFd;
using TFileHandle = TFd;
// flock on a descriptor of the folder of its own: the folder's other descriptors stay free.
using TFolderLock = TFd;
} // namespace files
