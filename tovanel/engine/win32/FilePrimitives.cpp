// The file primitives on Windows: wide-character calls on long paths, links never followed.
#define _CRT_RAND_S // rand_s, from the system's cryptographic generator
#include "engine/FilePrimitives.h"

#include "engine/win32/NativeCalls.h"
#include "system/System.h"
#include "system/win32/WideText.h"

#include <aclapi.h>
#include <cstdio>
#include <cstdlib>
#include <sddl.h>

namespace files {
namespace {

using native::IsRealFolder;
using native::Join;
using native::KindOf;

// Lets other processes read, write, rename or delete a file while it is open here; OpenToRead uses
// it so that a look at a file gets in nobody's way. Files that are to be held are opened with a
// share of 0 instead.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr wchar_t kLockName[] = L".tovanel-lock";

// Rights that let their holder change a file or what a folder holds.
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                               FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                               WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// Who may hold them beside the owner without making it shared: the system itself and the
// machine's administrators, who may change anything anyway, and the owner's stand-ins.
constexpr const wchar_t* kTrustedSids[] = {L"S-1-5-18", L"S-1-5-32-544", L"S-1-3-0", L"S-1-3-4"};

// Owns one block that a Windows call allocates and expects LocalFree for. Pass Receive() to a
// single call only: a second would overwrite the pointer and leak the first block. An unfilled
// holder is fine, since LocalFree takes null.
template <typename T> class TLocalMemory {
public:
    TLocalMemory() = default;
    TLocalMemory(const TLocalMemory&) = delete;
    TLocalMemory& operator=(const TLocalMemory&) = delete;
    ~TLocalMemory() { LocalFree(memory_); }
    T* Get() const { return memory_; }
    T** Receive() { return &memory_; }

private:
    T* memory_ = nullptr;
};

// Empty when the conversion fails. The text is copied out before the holder frees Windows' buffer.
std::wstring SidText(PSID sid) {
    TLocalMemory<wchar_t> text;
    return ConvertSidToStringSidW(sid, text.Receive()) ? std::wstring(text.Get()) : L"";
}

std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const TFileHandle held(token);
    DWORD size = 0;
    // Asked without a buffer, this call fails but stores the size needed; a size still 0
    // afterwards means that the token could not be asked.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        return {};
    // The Sid pointer leads into the user buffer, so it has to be turned into text before that
    // buffer goes.
    return SidText(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

// Compares the owner in binary form and the fixed list as text. A SID that cannot be turned into
// text becomes an empty string, which matches no entry and so counts as a stranger.
bool IsTrusted(PSID sid, PSID owner) {
    if (EqualSid(sid, owner))
        return true;
    const std::wstring text = SidText(sid);
    for (const wchar_t* trusted : kTrustedSids) {
        if (text == trusted)
            return true;
    }
    return false;
}

// The owner, where no one else is allowed to write; a missing list allows everyone.
std::string SoleWriterOf(DWORD error, PSID owner, PACL list) {
    // On an error the owner and list were never filled in, so this test comes before either is
    // used. A list that is present but has no entries is different from a missing one: it grants
    // nothing, the loop is skipped and the owner is returned.
    if (error != ERROR_SUCCESS || owner == nullptr || list == nullptr)
        return {};
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(list, i, &entry))
            return {};
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An inherit-only entry grants nothing on this object; it is merely handed down to what is
        // created inside.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // One write bit is enough: an entry giving Everyone FILE_GENERIC_READ passes, one giving
        // FILE_GENERIC_WRITE contains FILE_WRITE_DATA and ends with an empty answer. SidStart is
        // the first word of a SID stored inside the entry, so its address serves as the SID.
        if ((allowed->Mask & kWriteRights) != 0 &&
            !IsTrusted(const_cast<DWORD*>(&allowed->SidStart), owner))
            return {};
    }
    // The same text form as OwnUser() gives, so the two can be compared directly.
    return Narrow(SidText(owner));
}

// Only this user may use what is made with it: the folder's or file's own list, not one
// inherited from a shared parent.
class TOwnerOnly {
public:
    TOwnerOnly() {
        // P keeps out entries inherited from the parent, OICI hands the grant on to files and
        // folders made inside, and FA is full access for the one SID named.
        const std::wstring text = L"D:P(A;OICI;FA;;;" + CurrentUserSid() + L")";
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                 descriptor_.Receive(), nullptr))
            attributes_.lpSecurityDescriptor = descriptor_.Get();
    }
    // The pointer leads into this object, which must therefore outlive the call that creates the
    // file or folder.
    SECURITY_ATTRIBUTES* Get() { return &attributes_; }

private:
    TLocalMemory<void> descriptor_;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// A failed open shows as a handle that is not Valid(), with the reason in GetLastError(). Without
// a security argument a new file gets the default access list.
TFileHandle Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                 DWORD flags, SECURITY_ATTRIBUTES* security = nullptr) {
    return TFileHandle(
        CreateFileW(path.c_str(), access, share, security, disposition, flags, nullptr));
}

// Locks the single byte at offset 0. Windows allows a lock beyond the end of a file, so the lock
// file can stay empty. UnlockByte must name the same range, or it releases nothing.
bool LockByte(const TFileHandle& file, DWORD flags) {
    OVERLAPPED at{};
    return LockFileEx(file.Get(), flags, 0, 1, 0, &at) != FALSE;
}

void UnlockByte(const TFileHandle& file) {
    OVERLAPPED at{};
    UnlockFileEx(file.Get(), 0, 1, 0, &at);
}

} // namespace

// Meaningful only right after the call that failed, before another Windows call replaces the code.
unsigned long LastError() {
    return GetLastError();
}

// Each round adds 8 digits, leading zeros included, and the surplus is cut off: for 12 digits two
// rounds make 16, of which the first 12 are returned.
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

// Nothing is held open: the result is only a path, which each later call looks up again. An empty
// handle means that no real folder is there.
TFolderHandle OpenFolder(const TFolderHandle& parent, const std::string& name) {
    std::wstring path = Join(parent.path, name);
    return IsRealFolder(GetFileAttributesW(path.c_str())) ? TFolderHandle{std::move(path)}
                                                          : TFolderHandle{};
}

TFolderHandle OpenFolderPath(const std::string& path) {
    std::wstring full = native::LongPath(path);
    return IsRealFolder(GetFileAttributesW(full.c_str())) ? TFolderHandle{std::move(full)}
                                                          : TFolderHandle{};
}

TFolderHandle Reopen(const TFolderHandle& folder) {
    return folder;
}

bool MakeFolder(const TFolderHandle& parent, const std::string& name) {
    const std::wstring path = Join(parent.path, name);
    TOwnerOnly ownerOnly;
    if (!CreateDirectoryW(path.c_str(), ownerOnly.Get()))
        return false;
    // CreateDirectoryW takes no attributes, so hiding is a second step. Its result is ignored
    // because the folder exists and is usable either way.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    return true;
}

bool RemoveEmptyFolder(const TFolderHandle& parent, const std::string& name) {
    // Windows itself refuses a folder that still holds something, so no separate check is needed
    // that could be out of date by the time of the removal.
    return RemoveDirectoryW(Join(parent.path, name).c_str()) != FALSE;
}

std::vector<std::string> NamesIn(const TFolderHandle& folder) {
    // The leading :: picks the function outside this namespace; without it the name would find the
    // overloads in here.
    return ::NamesIn(Narrow(folder.path));
}

// An empty list means an empty folder, while nullopt means that the listing failed. One that
// breaks off midway is dropped whole, so a caller never takes part of a folder for all of it.
std::optional<std::vector<TListedEntry>> ListEntries(const TFolderHandle& folder) {
    std::vector<TListedEntry> entries;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(Join(folder.path, std::wstring(L"*")).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        // Only a drive's root lists without "." and "..".
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return entries;
        return std::nullopt;
    }
    do {
        if (!native::IsDotOrDotDot(found.cFileName))
            entries.push_back({Narrow(found.cFileName), KindOf(found.dwFileAttributes)});
    } while (FindNextFileW(find, &found));
    // Read before FindClose, which may replace the error code.
    const DWORD ended = GetLastError();
    FindClose(find);
    if (ended != ERROR_NO_MORE_FILES)
        return std::nullopt;
    return entries;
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

std::string SoleWriterOfFolder(const TFolderHandle& folder) {
    PSID owner = nullptr;
    PACL list = nullptr;
    // The owner and list pointers lead into this block, so it must live until SoleWriterOf has
    // returned.
    TLocalMemory<void> descriptor;
    const DWORD error = GetNamedSecurityInfoW(
        folder.path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &owner, nullptr, &list, nullptr, descriptor.Receive());
    return SoleWriterOf(error, owner, list);
}

// Asks the open file rather than a path, so the answer is about that very file even if its name
// now leads elsewhere.
std::string SoleWriterOfFile(const TFileHandle& file) {
    PSID owner = nullptr;
    PACL list = nullptr;
    TLocalMemory<void> descriptor;
    const DWORD error = GetSecurityInfo(file.Get(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &list, nullptr, descriptor.Receive());
    return SoleWriterOf(error, owner, list);
}

std::string OwnUser() {
    // Worked out on the first call and kept for the life of the process, an empty result included.
    static const std::string user = Narrow(CurrentUserSid());
    return user;
}

// From C:\a, the path C:\a\b\c gives b\c and C:\a itself gives an empty string, while C:\ab leaves
// b without a separator and is refused. The comparison is exact, case included.
std::optional<std::string> RelativePath(const TFolderHandle& top, const TFolderHandle& inner) {
    if (inner.path.compare(0, top.path.size(), top.path) != 0)
        return std::nullopt;
    std::wstring relative = inner.path.substr(top.path.size());
    // A top that is a drive's root already ends in a backslash, so what remains has none in front
    // and is accepted as it is.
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

// CREATE_NEW fails if the name exists, so nothing is overwritten. The share of 0 keeps others from
// opening the file until the handle is closed.
TFileHandle CreateNewFile(const TFolderHandle& parent, const std::string& name) {
    TOwnerOnly ownerOnly;
    return Open(Join(parent.path, name), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                ownerOnly.Get());
}

// With FILE_APPEND_DATA and no right to write elsewhere, each write lands at the end and earlier
// text cannot be changed. Others may read meanwhile, but a second writer is refused.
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
    // Only a file made here is removed. If the creation failed, the name may belong to someone
    // else's file, which must stay.
    if (file.Valid())
        RemoveHeldFile(parent, name, std::move(file));
    return {};
}

// A link is opened as itself and not followed to its target.
TFileHandle OpenToRead(const TFolderHandle& parent, const std::string& name) {
    return Open(Join(parent.path, name), GENERIC_READ, kShareAll, OPEN_EXISTING,
                FILE_FLAG_OPEN_REPARSE_POINT);
}

// A share of 0 succeeds only while nobody else has the file open, so this fails as long as the
// handle from WriteHeldFile lives.
TFileHandle OpenHeldFile(const TFolderHandle& parent, const std::string& name) {
    return Open(Join(parent.path, name), GENERIC_READ, 0, OPEN_EXISTING,
                FILE_FLAG_OPEN_REPARSE_POINT);
}

// The last chunk is trimmed to the limit: for 5000 bytes it reads up to 4096, then up to 904. A
// read error ends the text just as the end of the file does, and what came before it is returned.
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

// True only once all bytes are written and flushed to the disk; a short write counts as a failure.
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
    // DeleteFileW refuses a read-only file, so the flags are cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
}

// Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: a name taken is refused, and so
// is another drive.
bool MoveInto(const TFolderHandle& from, const std::string& name, const TFolderHandle& to) {
    return MoveFileExW(Join(from.path, name).c_str(), Join(to.path, name).c_str(), 0) != FALSE;
}

// Not shared for deletion: a run that ends cannot take the lock file from under another.
TFolderLock OpenLock(const TFolderHandle& folder) {
    TFolderLock lock;
    lock.path = Join(folder.path, Narrow(kLockName));
    // Reading and writing are shared because every run opens this same file; who may go ahead is
    // decided by the byte lock, not by the open.
    lock.file = Open(lock.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
    if (!lock.file.Valid())
        Sleep(10); // maybe a run that ended is removing the folder
    return lock;
}

// Does not wait: false means that another run holds the byte. The result is also kept in the lock,
// where LockShared looks it up.
bool LockAlone(TFolderLock& lock) {
    lock.alone = LockByte(lock.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
    return lock.alone;
}

void LockShared(TFolderLock& lock) {
    // The exclusive lock must go first: a shared one taken over it through the same handle would
    // leave it in force and shut other runs out. If another run takes the byte in between, the
    // call below waits for it.
    if (lock.alone)
        UnlockByte(lock.file);
    lock.alone = false;
    LockByte(lock.file, 0);
}

// Deleting the lock file fails if another run opened it meanwhile.
bool ReleaseAsLast(TFolderLock& lock) {
    // No file is open, so there is nothing to unlock or delete; a lock from HoldIfUnused answers
    // true here.
    if (!lock.file.Valid())
        return lock.held;
    UnlockByte(lock.file);
    // With its own lock given up, this run gets the byte alone only if no other run holds it.
    const bool alone = LockAlone(lock);
    // Closed before the deletion, which this run's own handle would otherwise block.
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
