// The volume a folder is on: its file system's name and serial number, which a drive letter
// given to another stick does not keep.
#include "system/System.h"

#include "system/win32/WideText.h"

#include <cstdio>
#include <cwctype>
#include <windows.h>

// A drive letter's root, a share's root, or a volume mounted on a folder.
bool IsDriveTop(const std::string& folder) {
    std::wstring path = Widen(folder);
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    if (path.size() == 3 && path[1] == L':' && std::iswalpha(path[0]))
        return true;
    if (path.rfind(L"\\\\", 0) == 0) {
        const std::size_t server = path.find(L'\\', 2);
        const std::size_t share =
            server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return share != std::wstring::npos && share + 1 == path.size();
    }
    wchar_t root[MAX_PATH + 1] = {};
    return GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1) &&
           CompareStringOrdinal(root, -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::string VolumeIdentity(const std::string& folder) {
    const std::wstring path = Widen(folder);
    wchar_t root[MAX_PATH + 1] = {};
    // The volume a missing folder would be on is not the one it is on.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1))
        return {};
    DWORD serial = 0;
    wchar_t system[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, system, MAX_PATH + 1))
        return {};
    char number[16];
    std::snprintf(number, sizeof number, "%08lX", static_cast<unsigned long>(serial));
    return Narrow(system) + " " + number;
}
