// The folder copy on Windows: wide-character calls on long (\\?\) paths. A destination file is
// replaced atomically: the content goes to an unguessable temporary in the same folder, written
// through and flushed, which is moved over the old copy only when complete.
#define _CRT_RAND_S // rand_s, from the system's cryptographic generator
#include "engine/CopyFolder.h"

#include "platform/win32/WideText.h"

#include <cstdlib>
#include <cwchar>
#include <vector>
#include <windows.h>

namespace {

// Copies a folder tree into a destination, folder by folder, and rewrites just the files that are
// missing there or older. CopyFolder turns both paths into long form and starts TWalk, which makes
// each destination folder before listing the source one and recurses into subfolders. Files pass
// through NeedsCopy and then ReplaceCopy. An entry that fails adds to the shared TCopyStats and
// the walk goes on with the next. SourceIsNewer applies the same age test to a single pair of
// files.
constexpr wchar_t kTempSuffix[] = L".tovanel-tmp";
constexpr DWORD kBufferSize = 1 << 20;
constexpr ULONGLONG kTwoSeconds = 20'000'000; // in FILETIME's 100 ns units

// Separate from TFile because a search handle must be closed with FindClose, not CloseHandle.
class TFindHandle {
public:
    explicit TFindHandle(HANDLE handle) : handle_(handle) {}
    ~TFindHandle() {
        if (Valid())
            FindClose(handle_);
    }
    TFindHandle(const TFindHandle&) = delete;
    TFindHandle& operator=(const TFindHandle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

class TFile {
public:
    explicit TFile(HANDLE handle) : handle_(handle) {}
    ~TFile() { Close(); }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    // True also when nothing is open. The handle is forgotten even if closing fails, so the
    // destructor cannot close it a second time.
    bool Close() {
        const bool closed = !Valid() || CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A full path in the \\?\ form, which has no length limit and takes names as they are.
std::wstring LongPath(const std::string& utf8) {
    std::wstring path = Widen(utf8);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    // The first call returns the size with the terminator, the second the length without it, so
    // the resize drops the spare character.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
    // A share such as \\server\share\x becomes \\?\UNC\server\share\x; C:\docs becomes
    // \\?\C:\docs.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return !folder.empty() && IsSeparator(folder.back()) ? folder + name : folder + L"\\" + name;
}

ULONGLONG Ticks(const FILETIME& time) {
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Whether a file with this last-write time is older than the source, in two-second steps.
bool IsOlder(const FILETIME& destination, const FILETIME& source) {
    return Ticks(destination) / kTwoSeconds < Ticks(source) / kTwoSeconds;
}

struct TIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool valid = false;
    // An identity that could not be read equals nothing, not even another such one, so a folder is
    // skipped on a positive match alone.
    bool operator==(const TIdentity& other) const {
        return valid && other.valid && volume == other.volume && high == other.high &&
               low == other.low;
    }
};

TIdentity IdentityOf(const std::wstring& folder) {
    // Access 0 is enough to query the identity, and a folder can be opened only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    TFile handle(CreateFileW(folder.c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!handle.Valid() || !GetFileInformationByHandle(handle.Get(), &information))
        return {};
    return {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow,
            true};
}

// A name nobody can guess or claim in advance, beside the file it will replace.
std::wstring TemporaryName(const std::wstring& destination) {
    unsigned int parts[2] = {0, 0};
    for (unsigned int& part : parts)
        rand_s(&part);
    // Needs 18 characters: the dot, twice eight padded hex digits and the terminator.
    wchar_t random[24];
    std::swprintf(random, 24, L".%08x%08x", parts[0], parts[1]);
    return destination + random + kTempSuffix;
}

bool CopyContent(HANDLE from, HANDLE to) {
    std::vector<char> buffer(kBufferSize);
    while (true) {
        DWORD read = 0;
        if (!ReadFile(from, buffer.data(), kBufferSize, &read, nullptr))
            return false;
        // A successful read of zero bytes is the end of the file, so an empty source succeeds at
        // the first read.
        if (read == 0)
            return true;
        DWORD written = 0;
        if (!WriteFile(to, buffer.data(), read, &written, nullptr) || written != read)
            return false;
    }
}

// Writes the temporary completely, then moves it over the destination.
bool ReplaceCopy(const std::wstring& source, const std::wstring& destination,
                 const WIN32_FIND_DATAW& found) {
    // Others may go on reading and writing the source, but cannot delete or rename it while it is
    // open here.
    TFile from(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!from.Valid())
        return false;
    const std::wstring temporary = TemporaryName(destination);
    // CREATE_NEW fails if the name exists, so no other file is overwritten.
    TFile to(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!to.Valid())
        return false;
    // The order matters: the time is set after the last write, which would otherwise date the file
    // anew, and the handle, opened without sharing, must be closed before the file can be moved.
    const bool complete = CopyContent(from.Get(), to.Get()) &&
                          SetFileTime(to.Get(), nullptr, nullptr, &found.ftLastWriteTime) &&
                          FlushFileBuffers(to.Get()) && to.Close();
    // Other attributes, such as the system flag, are not carried over.
    const DWORD kept = found.dwFileAttributes &
                       (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    // Kept to restore the old copy's flags if the move fails; invalid when there is no old copy.
    const DWORD old = GetFileAttributesW(destination.c_str());
    // A read-only old copy is replaced like any other: its flag would refuse the move.
    const bool cleared = old == INVALID_FILE_ATTRIBUTES || !(old & FILE_ATTRIBUTE_READONLY) ||
                         SetFileAttributesW(destination.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
    // The flags go on last, once writing is over. With none to keep, FILE_ATTRIBUTE_NORMAL stands
    // for an empty set.
    const bool moved = complete && cleared &&
                       SetFileAttributesW(temporary.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL) &&
                       MoveFileExW(temporary.c_str(), destination.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) {
        to.Close();
        // The temporary may already be read-only, and DeleteFileW refuses such a file.
        SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temporary.c_str());
        if (old != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW(destination.c_str(), old);
    }
    return moved;
}

bool IsFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool NeedsCopy(const WIN32_FIND_DATAW& source, const std::wstring& destination) {
    WIN32_FILE_ATTRIBUTE_DATA existing;
    if (!GetFileAttributesExW(destination.c_str(), GetFileExInfoStandard, &existing))
        return true;
    // A folder in the file's place counts as needing a copy, so that Entry records a failure
    // instead of passing over it. Sizes are not compared.
    return IsFolder(existing.dwFileAttributes) ||
           IsOlder(existing.ftLastWriteTime, source.ftLastWriteTime);
}

class TWalk {
public:
    TWalk(TIdentity guard, TCopyStats& stats) : guard_(guard), stats_(stats) {}

    void Folder(const std::wstring& source, const std::wstring& destination) {
        // An existing folder is merged into. If this fails, the whole subtree is left out at the
        // cost of one failure.
        if (!CreateDirectoryW(destination.c_str(), nullptr) &&
            !(GetLastError() == ERROR_ALREADY_EXISTS &&
              IsFolder(GetFileAttributesW(destination.c_str())))) {
            ++stats_.failures; // a file in the way, or no permission
            return;
        }
        WIN32_FIND_DATAW found;
        TFindHandle find(FindFirstFileExW(Join(source, L"*").c_str(), FindExInfoBasic, &found,
                                          FindExSearchNameMatch, nullptr,
                                          FIND_FIRST_EX_LARGE_FETCH));
        if (!find.Valid()) {
            ++stats_.failures;
            return;
        }
        do {
            Entry(source, destination, found);
        } while (FindNextFileW(find.Get(), &found));
        // Reads the error of the FindNextFileW that ended the loop; no other call may come between
        // them.
        if (GetLastError() != ERROR_NO_MORE_FILES)
            ++stats_.failures;
    }

private:
    void Entry(const std::wstring& sourceFolder, const std::wstring& destinationFolder,
               const WIN32_FIND_DATAW& found) {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            return;
        const std::wstring source = Join(sourceFolder, name);
        const std::wstring destination = Join(destinationFolder, name);
        // Links and junctions are never followed; copying them would need privileges.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            ++stats_.failures;
            return;
        }
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The pair's own destination is never read as source.
            if (!(IdentityOf(source) == guard_))
                Folder(source, destination);
            return;
        }
        if (!NeedsCopy(found, destination))
            return;
        if (IsFolder(GetFileAttributesW(destination.c_str())) ||
            !ReplaceCopy(source, destination, found))
            ++stats_.failures;
        else
            ++stats_.filesCopied;
    }

    // With C:\a copied into C:\a\backup, the walk meets backup inside its own source, and this
    // identity stops it there.
    TIdentity guard_;
    TCopyStats& stats_;
};

// The source's last path component, empty when the source ends in a separator.
std::wstring LastComponent(const std::string& source) {
    const std::wstring path = Widen(source);
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

} // namespace

void CopyFolder(const std::string& source, const std::string& destination, TCopyStats& stats) {
    const std::wstring from = LongPath(source);
    const std::wstring into = LongPath(destination);
    if (from.empty() || into.empty()) {
        ++stats.failures;
        return;
    }
    const std::wstring name = LastComponent(source);
    TWalk walk(IdentityOf(into), stats);
    walk.Folder(from, name.empty() ? into : Join(into, name));
}

bool SourceIsNewer(const std::string& sourceFile, const std::string& destinationFile) {
    WIN32_FILE_ATTRIBUTE_DATA source;
    if (!GetFileAttributesExW(LongPath(sourceFile).c_str(), GetFileExInfoStandard, &source) ||
        IsFolder(source.dwFileAttributes))
        return false;
    // NeedsCopy reads nothing but the write time from the source's data, so the rest can stay
    // zero. A missing destination gives true, a missing source false.
    WIN32_FIND_DATAW found{};
    found.ftLastWriteTime = source.ftLastWriteTime;
    return NeedsCopy(found, LongPath(destinationFile));
}
