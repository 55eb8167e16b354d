// The facts of the database's location on Windows: the local application data folder, a file
// made to learn whether the folder takes one.
#include "system/DatabaseLocation.h"

#include "system/System.h"
#include "system/win32/WideText.h"

#include <memory>
#include <shlobj.h>
#include <string>
#include <windows.h>

namespace {

struct TTaskMemory {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

unsigned long MakeOneFolder(const std::wstring& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
        return error;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
               ? 0
               : ERROR_DIRECTORY;
}

} // namespace

std::string UserDataFolder() {
    wchar_t* found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &found);
    const std::unique_ptr<wchar_t, TTaskMemory> folder(found);
    if (FAILED(result) || folder == nullptr || *folder == L'\0')
        return {};
    return JoinPath(Narrow(folder.get()), "Tovanel");
}

bool CanCreateFilesIn(const std::string& folder) {
    // A file of this process alone, gone when its handle is closed.
    const std::wstring probe = Widen(JoinPath(folder, ".tovanel-write-test-")) +
                               std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const HANDLE file = CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// Made as the folder above lets its user: the local application data folder is the user's alone.
unsigned long MakeUserFolder(const std::string& folder) {
    const std::wstring path = Widen(folder);
    const unsigned long error = MakeOneFolder(path);
    const std::size_t above = path.find_last_of(L"\\/");
    if (error != ERROR_PATH_NOT_FOUND || above == 0 || above == std::wstring::npos)
        return error;
    if (const unsigned long aboveError = MakeUserFolder(Narrow(path.substr(0, above))))
        return aboveError;
    return MakeOneFolder(path);
}

bool IsExistingFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
