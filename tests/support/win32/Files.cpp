// The test support's file calls on Windows: wide calls on long paths.
#include "TestSupport.h"

#include "system/win32/WideText.h"

#include <string>
#include <windows.h>

namespace {

// In the \\?\ form, which takes paths longer than MAX_PATH.
std::wstring LongPath(const std::string& utf8Path) {
    std::wstring path = Widen(utf8Path);
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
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
