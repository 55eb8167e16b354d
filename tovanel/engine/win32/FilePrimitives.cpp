// The file primitives on Windows: wide-character calls on long paths, links never followed.
#define _CRT_RAND_S // rand_s, from the system's cryptographic generator
#include "engine/FilePrimitives.h"

#include "engine/win32/NativeCalls.h"
#include "system/System.h"
#include "system/win32/WideText.h"

#include <cstdio>
#include <cstdlib>

namespace files {
namespace {

using native::IsRealFolder;
using native::Join;
using native::KindOf;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr wchar_t kLockName[] = L".tovanel-lock";

TFileHandle Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                 DWORD flags) {
    return TFileHandle(
        CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

bool LockByte(const TFileHandle& file, DWORD flags) {
    OVERLAPPED at{};
    return LockFileEx(file.Get(), flags, 0, 1, 0, &at) != FALSE;
}

void UnlockByte(const TFileHandle& file) {
    OVERLAPPED at{};
    UnlockFileEx(file.Get(), 0, 1, 0, &at);
}

} // namespace

unsigned long LastError() {
    return GetLastError();
}

std::string RandomHex(std::size_t digits) {
    std::string hex;
    char part[9];
    while (hex.size() < digits) {
        unsigned int random = 0;
        rand_s(&random);
        std::snprintf(part, sizeof part, "%08x", random);
        hex += part;
    }
    return hex.substr(0, digits);
}

TFolderHandle OpenFolder(const TFolderHandle& parent, const std::string& name) {
    std::wstring path = Join(parent.path, name);
    return IsRealFolder(GetFileAttributesW(path.c_str())) ? TFolderHandle{std::move(path)}
                                                          : TFolderHandle{};
}

TFolderHandle Reopen(const TFolderHandle& folder) {
    return folder;
}

bool MakeFolder(const TFolderHandle& parent, const std::string& name) {
    const std::wstring path = Join(parent.path, name);
    if (!CreateDirectoryW(path.c_str(), nullptr))
        return false;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    return true;
}

bool RemoveEmptyFolder(const TFolderHandle& parent, const std::string& name) {
    return RemoveDirectoryW(Join(parent.path, name).c_str()) != FALSE;
}

std::vector<std::string> NamesIn(const TFolderHandle& folder) {
    return ::NamesIn(Narrow(folder.path));
}

TKind KindAt(const TFolderHandle& parent, const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Join(parent.path, name).c_str(), GetFileExInfoStandard, &data))
        return TKind::Missing;
    return KindOf(data.dwFileAttributes);
}

TIdentity IdentityOf(const TFolderHandle& folder) {
    return native::IdentityOf(folder.path);
}

TIdentity IdentityOf(const TFolderHandle& parent, const std::string& name) {
    return native::IdentityOf(Join(parent.path, name));
}

std::optional<std::string> RelativePath(const TFolderHandle& top, const TFolderHandle& inner) {
    if (inner.path.compare(0, top.path.size(), top.path) != 0)
        return std::nullopt;
    std::wstring relative = inner.path.substr(top.path.size());
    if (!relative.empty() && relative.front() == L'\\')
        relative.erase(0, 1);
    else if (!relative.empty() && top.path.back() != L'\\')
        return std::nullopt; // a sibling whose name starts like top's
    return Narrow(relative);
}

// Every entry is written through.
bool SyncFolder(const TFolderHandle&) {
    return true;
}

TFileHandle CreateNewFile(const TFolderHandle& parent, const std::string& name) {
    return Open(Join(parent.path, name), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
}

TFileHandle OpenForAppending(const TFolderHandle& parent, const std::string& name) {
    return Open(Join(parent.path, name), FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS,
                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH);
}

// Opened unshared, which is how it is held. A kill between making the file and writing it
// leaves a note short of its text, which proves nothing and stays.
TFileHandle WriteHeldFile(const TFolderHandle& parent, const std::string& name,
                          const std::string& text) {
    TFileHandle file = CreateNewFile(parent, name);
    if (file.Valid() && WriteDurably(file, text))
        return file;
    if (file.Valid())
        RemoveHeldFile(parent, name, std::move(file));
    return {};
}

TFileHandle OpenToRead(const TFolderHandle& parent, const std::string& name) {
    return Open(Join(parent.path, name), GENERIC_READ, kShareAll, OPEN_EXISTING,
                FILE_FLAG_OPEN_REPARSE_POINT);
}

TFileHandle OpenHeldFile(const TFolderHandle& parent, const std::string& name) {
    return Open(Join(parent.path, name), GENERIC_READ, 0, OPEN_EXISTING,
                FILE_FLAG_OPEN_REPARSE_POINT);
}

std::string ReadUpTo(const TFileHandle& file, std::size_t limit) {
    std::string text;
    char chunk[4096];
    DWORD read = 0;
    while (text.size() < limit &&
           ReadFile(file.Get(), chunk,
                    static_cast<DWORD>(std::min(sizeof chunk, limit - text.size())), &read,
                    nullptr) &&
           read > 0)
        text.append(chunk, read);
    return text;
}

bool WriteDurably(const TFileHandle& file, const std::string& text) {
    DWORD written = 0;
    return WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size() && FlushFileBuffers(file.Get());
}

bool CloseFile(TFileHandle& file) {
    return file.Close();
}

// An unshared file cannot be deleted while it is open.
void RemoveHeldFile(const TFolderHandle& parent, const std::string& name, TFileHandle file) {
    file.Close();
    DeleteFileW(Join(parent.path, name).c_str());
}

bool RemoveFile(const TFolderHandle& parent, const std::string& name) {
    const std::wstring path = Join(parent.path, name);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
}

// Not shared for deletion: a run that ends cannot take the lock file from under another.
TFolderLock OpenLock(const TFolderHandle& folder) {
    TFolderLock lock;
    lock.path = Join(folder.path, Narrow(kLockName));
    lock.file = Open(lock.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
    if (!lock.file.Valid())
        Sleep(10); // maybe a run that ended is removing the folder
    return lock;
}

bool LockAlone(TFolderLock& lock) {
    lock.alone = LockByte(lock.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
    return lock.alone;
}

void LockShared(TFolderLock& lock) {
    if (lock.alone)
        UnlockByte(lock.file);
    lock.alone = false;
    LockByte(lock.file, 0);
}

// Deleting the lock file fails if another run opened it meanwhile.
bool ReleaseAsLast(TFolderLock& lock) {
    if (!lock.file.Valid())
        return lock.held;
    UnlockByte(lock.file);
    const bool alone = LockAlone(lock);
    lock.file.Close();
    return alone && DeleteFileW(lock.path.c_str()) != FALSE;
}

// A live run's lock file is in the folder, where an emptiness check finds it.
TFolderLock HoldIfUnused(const TFolderHandle&) {
    TFolderLock lock;
    lock.held = true;
    return lock;
}

} // namespace files
