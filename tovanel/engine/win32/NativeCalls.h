// Calls that both Windows units of the copy (the primitives and the backend) make alike.
#pragma once

#include "engine/CopyTypes.h"
#include "engine/win32/FileHandles.h"
#include "system/win32/WideText.h"

#include <cstdint>
#include <string>
#include <windows.h>

namespace native {

constexpr std::int64_t kTicksPerSecond = 10'000'000;         // FILETIME counts 100 ns
constexpr std::int64_t kUnixEpochTicks = 116444736000000000; // 1970-01-01 in FILETIME
// Those of them that say who sees and changes the file; the archive flag belongs to the
// user's other backup tools and is not brought in line afterwards.
constexpr DWORD kPermissionAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

inline TKind KindOf(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return TKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return TKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return TKind::Other;
    return TKind::File;
}

// A folder or file itself, a link not followed.
inline TIdentity IdentityOf(const std::wstring& path) {
    const files::TFileHandle handle(CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!handle.Valid() || !GetFileInformationByHandle(handle.Get(), &information))
        return {};
    return {information.dwVolumeSerialNumber,
            (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

inline std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

inline std::wstring Join(const std::wstring& folder, const std::string& name) {
    return Join(folder, Widen(name));
}

inline bool IsDotOrDotDot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

inline bool IsRealFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

inline std::int64_t TicksOf(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

inline TStamp StampOf(const FILETIME& time) {
    const std::int64_t unixTicks = TicksOf(time) - kUnixEpochTicks;
    std::int64_t seconds = unixTicks / kTicksPerSecond;
    std::int64_t rest = unixTicks % kTicksPerSecond;
    if (rest < 0) { // floor, for times before 1970
        --seconds;
        rest += kTicksPerSecond;
    }
    return {seconds, static_cast<std::int32_t>(rest * 100)};
}

inline FILETIME FileTimeOf(const TStamp& stamp) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(
        stamp.seconds * kTicksPerSecond + stamp.nanoseconds / 100 + kUnixEpochTicks);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

inline TEntryState StateOf(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    TEntryState state{KindOf(data.dwFileAttributes), StampOf(data.ftLastWriteTime)};
    if (state.kind == TKind::File)
        state.permissions = data.dwFileAttributes & kPermissionAttributes;
    return state;
}

// The entry itself: a link is described, not followed.
inline TEntryState StateOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return {};
    return StateOf(data);
}

// A full path in the \\?\ form, which has no length limit and takes names as they are.
inline std::wstring LongPath(const std::string& utf8) {
    std::wstring path = Widen(utf8);
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    if (path.empty() || path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace native
