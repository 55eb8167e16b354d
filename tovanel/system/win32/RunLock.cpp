// The run lock on Windows: a byte-range lock on the lock file, which the system drops when its
// handle closes or its process ends.
#include "system/RunLock.h"

#include "system/win32/WideText.h"

#include <windows.h>

namespace {

class TFileRunLock : public TRunLock {
public:
    explicit TFileRunLock(HANDLE file) : file_(file) {}
    ~TFileRunLock() override { CloseHandle(file_); }

private:
    HANDLE file_;
};

// Full sharing lets a second program open the file too, so that a rival shows up at LockFileEx and
// not as a failed open.
HANDLE OpenLockFile(const std::wstring& path, DWORD access, DWORD disposition) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// Null means that another holder has the lock. When the file cannot be opened or locked for
// another reason, a plain TRunLock is returned, which holds no file, and the caller goes on.
std::unique_ptr<TRunLock> TakeRunLock(const std::string& databasePath) {
    const std::wstring path = Widen(RunLockPath(databasePath));
    HANDLE file = OpenLockFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        file = OpenLockFile(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return std::make_unique<TRunLock>();
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return std::make_unique<TFileRunLock>(file);
    // Read before CloseHandle, which may replace the last error.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return nullptr;
    return std::make_unique<TRunLock>();
}
