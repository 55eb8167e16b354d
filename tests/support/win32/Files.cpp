// The test support's file calls on Windows: wide calls on long paths.
#include "TestSupport.h"

#include "system/win32/WideText.h"

#include <stdexcept>
#include <string>
#include <windows.h>

namespace {

// FILETIME counts tenths of microseconds since 1601.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// 369 years with 89 leap days are 134,774 days of 86,400 seconds.
constexpr std::int64_t kSecondsBefore1970 = 11'644'473'600;

// In the \\?\ form, which takes paths longer than MAX_PATH.
std::wstring LongPath(const std::string& utf8Path) {
    std::wstring path = Widen(utf8Path);
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    // C:/a/b becomes \\?\C:\a\b. A relative path, a network path or one already in this form fails
    // the test and goes on without the prefix.
    const bool onDrive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    return onDrive ? L"\\\\?\\" + path : path;
}

// A read-only file is made writable first: DeleteFile refuses it. A junction goes as the link
// it is, not what it points to.
void RemoveBelow(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    // The folder's content goes first, as RemoveDirectory takes only an empty folder. The names
    // "." and ".." are skipped, or the walk would go into the folder itself and its parent.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found;
        const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    RemoveBelow(path + L"\\" + name);
            } while (FindNextFileW(find, &found));
            FindClose(find);
        }
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

std::filesystem::path OpenablePath(const std::string& utf8Path) {
    return LongPath(utf8Path);
}

void RemoveTree(const std::string& utf8Path) {
    RemoveBelow(LongPath(utf8Path));
}

void SetModifiedTime(const std::string& utf8Path, std::int64_t seconds) {
    // Backup semantics are needed to open a folder at all; the reparse flag opens a link itself.
    const HANDLE entry =
        CreateFileW(LongPath(utf8Path).c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // 1970 itself (0) becomes 116,444,736,000,000,000 ticks, split into the two 32-bit halves of a
    // FILETIME.
    const auto ticks = static_cast<ULONGLONG>((seconds + kSecondsBefore1970) * kTicksPerSecond);
    const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // The null arguments leave the creation and access times as they are.
    const bool set = entry != INVALID_HANDLE_VALUE && SetFileTime(entry, nullptr, nullptr, &when);
    if (entry != INVALID_HANDLE_VALUE)
        CloseHandle(entry);
    if (!set)
        throw std::runtime_error("cannot set the time of " + utf8Path);
}

std::int64_t ModifiedTime(const std::string& utf8Path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(LongPath(utf8Path).c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error("cannot read the time of " + utf8Path);
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. The division then
    // drops the fraction: 116,444,736,019,999,999 ticks give 11,644,473,601 seconds, so the result
    // is 1.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                            data.ftLastWriteTime.dwLowDateTime;
    return static_cast<std::int64_t>(ticks) / kTicksPerSecond - kSecondsBefore1970;
}
