// Calls that both Windows units of the copy (the primitives and the backend) make alike.
#pragma once

#include "engine/CopyTypes.h"
#include "engine/win32/FileHandles.h"
#include "system/win32/WideText.h"

#include <string>
#include <windows.h>

namespace native {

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

} // namespace native
