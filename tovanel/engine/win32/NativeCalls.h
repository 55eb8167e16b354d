// Calls that both Windows units of the copy (the primitives and the backend) make alike.
#pragma once

#include "engine/CopyTypes.h"
#include "engine/win32/FileHandles.h"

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

inline bool IsRealFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace native
