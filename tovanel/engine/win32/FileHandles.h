// What the file primitives hold on Windows. Windows' calls name files by path, so a folder is
// its long path; files are handles, closed with their owners.
#pragma once

#include <string>
#include <utility>
#include <windows.h>

namespace files {

// What separates the steps of a path that RelativePath gives.
constexpr char kPathSeparator = '\\';

class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(HANDLE handle) : handle_(handle) {}
    TFileHandle(TFileHandle&& other) noexcept : handle_(other.Release()) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept {
        Close();
        handle_ = other.Release();
        return *this;
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle() { Close(); }

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // Closes now, so that a late write error is seen.
    bool Close() {
        const HANDLE handle = Release();
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != FALSE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

struct TFolderHandle {
    std::wstring path; // in the \\?\ form
    bool Valid() const { return !path.empty(); }
};

// One byte of a lock file in the folder, locked shared while a run stages there and alone to
// clean up. A lock taken without the file (held) stands for a folder no run holds.
struct TFolderLock {
    TFileHandle file;
    std::wstring path;
    bool alone = false;
    bool held = false;
    bool Valid() const { return held || file.Valid(); }
};

} // namespace files
