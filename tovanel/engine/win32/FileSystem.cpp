#include "engine/FileSystem.h"

#include "engine/CopyTestHooks.h"
#include "engine/FilePrimitives.h"
#include "engine/win32/NativeCalls.h"
#include "system/win32/WideText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <map>
#include <optional>
#include <set>

namespace {

using copy_backend::TFindHandle;
using files::TFileHandle;
using native::FileTimeOf;
using native::IdentityOf;
using native::IsDotOrDotDot;
using native::IsRealFolder;
using native::Join;
using native::KindOf;
using native::kPermissionAttributes;
using native::LongPath;
using native::StampOf;
using native::StateOf;
using native::TicksOf;

constexpr DWORD kBufferSize = 1 << 20;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Attributes a copy carries over from its source.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
// FILE_CS_FLAG_CASE_SENSITIVE_DIR, which mingw-w64's headers leave out.
constexpr ULONG kCaseSensitiveFolder = 0x1;
// A virus scanner or the search indexer opens a file just written for a moment, and a move of
// it fails meanwhile: tried again after these waits (4.27 s in all).
constexpr DWORD kFirstMoveWaitMs = 10;
constexpr DWORD kLongestMoveWaitMs = 1000;
constexpr DWORD kMoveWaitsMs = 4000; // no wait starts after this much

bool IsMomentaryMoveError(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// Moves a staged copy; ERROR_SUCCESS or the error of the last try.
DWORD MoveStaged(const std::wstring& from, const std::wstring& to, DWORD flags,
                 const std::string& name) {
    DWORD waited = 0;
    for (DWORD wait = kFirstMoveWaitMs;; wait = std::min(wait * 2, kLongestMoveWaitMs)) {
        const auto& injected = CopyTestHooks().moveError;
        DWORD error = injected ? static_cast<DWORD>(injected(name)) : ERROR_SUCCESS;
        if (error == ERROR_SUCCESS)
            error = MoveFileExW(from.c_str(), to.c_str(), flags) ? ERROR_SUCCESS : GetLastError();
        if (!IsMomentaryMoveError(error) || waited >= kMoveWaitsMs)
            return error;
        Sleep(wait);
        waited += wait;
    }
}

// Why a path is not a folder the copy takes: it is missing, or it is something else.
DWORD NotAFolderError(DWORD attributes) {
    return attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
}

// A long path as the user writes it.
std::string ShownPath(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return "\\\\" + Narrow(path.substr(8));
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return Narrow(path.substr(4));
    return Narrow(path);
}

bool SameContentState(const BY_HANDLE_FILE_INFORMATION& before,
                      const BY_HANDLE_FILE_INFORMATION& after) {
    return TicksOf(before.ftLastWriteTime) == TicksOf(after.ftLastWriteTime) &&
           before.nFileSizeHigh == after.nFileSizeHigh && before.nFileSizeLow == after.nFileSizeLow;
}

} // namespace

// What a run keeps besides the staging folder: the destination it lives in, where each
// destination folder's temporaries go, which volumes are FAT, the copy's buffer.
struct TFileSystem::TSystem {
    explicit TSystem(TFileSystem& owner) : fs(owner), buffer(kBufferSize) {}

    TFileSystem& fs;
    files::TFolderHandle destination;
    // The last destination folder asked about: its volume, and whether that is FAT. Asked for
    // every copy of a folder, kept until the next folder.
    struct TFolderVolume {
        files::TFolderHandle folder;
        std::optional<std::uint64_t> volume;
        bool linear = false; // FAT: its folders are lists
    };
    TFolderVolume last;
    std::set<std::wstring> recorded;             // destination folders named in this run's record
    std::map<std::uint64_t, bool> linearVolumes; // volumes whose folders are lists (FAT)
    std::vector<char> buffer;

    const TFolderVolume& VolumeOf(const std::wstring& folder);
    bool HasLinearFolders(std::uint64_t volume, const std::wstring& folder);
    // Where the temporary of a copy into destination goes; null when it cannot be recorded.
    const std::wstring* PlaceFor(const TFolder& destination);
    TListing OpenAt(std::wstring path) const;
};

TFileSystem::TFileSystem() : system_(std::make_unique<TSystem>(*this)) {}

TFileSystem::~TFileSystem() = default;

TFileSystem::TFolder TFileSystem::OpenDestination(const std::string& path) {
    TFolder folder;
    const std::wstring full = LongPath(path);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (!full.empty() && IsRealFolder(attributes)) {
        folder.path = full;
        system_->destination.path = full;
        // What a killed run left goes now, even if nothing is copied.
        staging_.Sweep(system_->destination);
    } else {
        Fail(TSide::Destination, NotAFolderError(attributes));
    }
    return folder;
}

bool TFileSystem::TSystem::HasLinearFolders(std::uint64_t volume, const std::wstring& folder) {
    const auto known = linearVolumes.find(volume);
    if (known != linearVolumes.end())
        return known->second;
    const TFileHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    wchar_t system[MAX_PATH + 1] = {};
    const bool linear = handle.Valid() &&
                        GetVolumeInformationByHandleW(handle.Get(), nullptr, 0, nullptr, nullptr,
                                                      nullptr, system, MAX_PATH + 1) &&
                        std::wstring(system).find(L"FAT") != std::wstring::npos; // FAT32, exFAT
    linearVolumes.emplace(volume, linear);
    return linear;
}

const TFileSystem::TSystem::TFolderVolume&
TFileSystem::TSystem::VolumeOf(const std::wstring& folder) {
    if (folder != last.folder.path) {
        last.folder.path = folder;
        const TIdentity identity = files::IdentityOf(last.folder);
        last.volume =
            identity.inode != 0 ? std::optional<std::uint64_t>(identity.device) : std::nullopt;
        last.linear = last.volume && HasLinearFolders(*last.volume, folder);
    }
    return last;
}

const std::wstring* TFileSystem::TSystem::PlaceFor(const TFolder& destination) {
    // On FAT each new name is looked for through the whole folder: one staging folder holding a
    // batch's temporaries would make every file slower to create than the last.
    const TFolderVolume& volume = VolumeOf(destination.path);
    bool isRecorded = recorded.count(destination.path) != 0;
    const TStaging::TPlace place = fs.staging_.PlaceFor(
        volume.folder, volume.linear ? std::nullopt : volume.volume, isRecorded);
    if (isRecorded)
        recorded.insert(destination.path);
    switch (place) {
    case TStaging::TPlace::Staging:
        return &fs.staging_.Folder().path;
    case TStaging::TPlace::Beside:
        return &destination.path;
    case TStaging::TPlace::Failed:
        break;
    }
    fs.fault_ = fs.staging_.LastFault();
    return nullptr;
}

// Windows' calls take names differing only in case for one name on every drive. Only a folder
// marked case-sensitive (one shared with Linux, say) can hold such names; a system too old to
// answer is asked for the names all the same.
std::vector<std::string> TFileSystem::NamesThatMayClash(const TListing& source, const TFolder&) {
    const TFileHandle folder(CreateFileW(source.handle_.path.c_str(), FILE_READ_ATTRIBUTES,
                                         kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_CASE_SENSITIVE_INFO caseInfo{};
    if (folder.Valid() &&
        GetFileInformationByHandleEx(folder.Get(), FileCaseSensitiveInfo, &caseInfo,
                                     sizeof caseInfo) &&
        (caseInfo.Flags & kCaseSensitiveFolder) == 0)
        return {};
    return files::NamesIn(files::TFolderHandle{source.handle_.path});
}

TFileSystem::TFolder TFileSystem::OpenOrCreateFolder(const TFolder& parent, const char* name,
                                                     bool& created) {
    const std::wstring path = Join(parent.path, name);
    created = CreateDirectoryW(path.c_str(), nullptr) != FALSE;
    const DWORD createError = created ? ERROR_SUCCESS : GetLastError();
    TFolder folder;
    if (created || IsRealFolder(GetFileAttributesW(path.c_str())))
        folder.path = path;
    else
        Fail(TSide::Destination, createError);
    return folder;
}

TFileSystem::TListing TFileSystem::OpenListing(const std::string& path) {
    return system_->OpenAt(LongPath(path));
}

TFileSystem::TListing TFileSystem::OpenListing(const TListing& parent, const char* name) {
    return system_->OpenAt(Join(parent.handle_.path, name));
}

// A listing of a folder that is not a link; its first entry waits in found.
TFileSystem::TListing TFileSystem::TSystem::OpenAt(std::wstring path) const {
    TListing listing;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (!IsRealFolder(attributes)) {
        fs.Fail(TSide::Source, NotAFolderError(attributes));
        return listing;
    }
    copy_backend::TListingHandle& handle = listing.handle_;
    handle.find =
        TFindHandle(FindFirstFileExW(Join(path, L"*").c_str(), FindExInfoBasic, &handle.found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    handle.pending = handle.find.Valid();
    if (!handle.pending)
        fs.Fail(TSide::Source);
    handle.path = std::move(path);
    return listing;
}

bool TFileSystem::NextListed(TListing& listing, TEntry& entry) {
    copy_backend::TListingHandle& handle = listing.handle_;
    while (handle.find.Valid()) {
        if (!handle.pending && !FindNextFileW(handle.find.Get(), &handle.found)) {
            const DWORD error = GetLastError();
            listing.error_ = error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
            handle.find = TFindHandle();
            return false;
        }
        handle.pending = false;
        if (!IsDotOrDotDot(handle.found.cFileName)) {
            handle.current = Narrow(handle.found.cFileName);
            entry = {handle.current.c_str(), KindOf(handle.found.dwFileAttributes)};
            return true;
        }
    }
    return false;
}

TEntryState TFileSystem::State(const TListing& folder, const char* name) const {
    const TEntryState state = StateOf(Join(folder.handle_.path, name));
    if (state.kind == TKind::Missing)
        Fail(TSide::Source);
    return state;
}

TEntryState TFileSystem::State(const TFolder& folder, const char* name) const {
    return StateOf(Join(folder.path, name));
}

TEntryState TFileSystem::PathState(const std::string& path) {
    return StateOf(LongPath(path));
}

TStamp TFileSystem::Now() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return StampOf(now);
}

// Handles are not scarce here.
std::size_t TFileSystem::FoldersToHoldOpen() {
    return 512;
}

std::size_t TFileSystem::LevelsToHoldOpen() {
    return 64;
}

// Not counted here: a cold disk shows in the time the walk's calls take.
std::uint64_t TFileSystem::DiskReadsOfThisThread() {
    return 0;
}

TIdentity TFileSystem::Identity(const TFolder& folder) const {
    return IdentityOf(folder.path);
}

void TFileSystem::Park(TFolder& folder) {
    folder.parked = Identity(folder);
}

bool TFileSystem::Resume(TListing& parked, const TListing&) {
    if (IdentityOf(parked.handle_.path) == IdentityOfListing(parked))
        return true;
    Refuse(TSide::Source, TCause::Moved);
    return false;
}

bool TFileSystem::Resume(TFolder& parked, const TFolder&) {
    if (Identity(parked) == parked.parked)
        return true;
    Refuse(TSide::Destination, TCause::Moved);
    return false;
}

bool TFileSystem::PlaceTemporary(const TFolder& destination, TStaged& staged) {
    const std::wstring* place = system_->PlaceFor(destination);
    if (place == nullptr)
        return false;
    staged.temporary = Join(*place, staging_.NextTemporaryName());
    return true;
}

// Windows' moves replace files on every drive it writes to.
std::uint64_t TFileSystem::ReplacedAside() const {
    return 0;
}

std::uint64_t TFileSystem::LinksUndated() const {
    return 0; // no link is made here
}

// Links cannot be made without privileges.
bool TFileSystem::StageLink(const TListing&, const char*, TStaged&) {
    Refuse(TSide::Source, TCause::LinkUnsupported);
    return false;
}

bool TFileSystem::OpenSourceFile(const TListing& folder, const char* name, TSourceFile& file) {
    file.handle = TFileHandle(CreateFileW(
        Join(folder.handle_.path, name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.handle.Valid() || !GetFileInformationByHandle(file.handle.Get(), &file.info)) {
        Fail(TSide::Source);
        return false;
    }
    file.kind = KindOf(file.info.dwFileAttributes);
    file.modified = StampOf(file.info.ftLastWriteTime);
    file.size = (std::uint64_t(file.info.nFileSizeHigh) << 32) | file.info.nFileSizeLow;
    return true;
}

bool TFileSystem::CreateTemporary(const TStaged& staged, files::TFileHandle& output) {
    output =
        TFileHandle(CreateFileW(staged.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!output.Valid())
        Fail(TSide::Destination);
    return output.Valid();
}

bool TFileSystem::CopyContent(const TSourceFile& input, const files::TFileHandle& output) {
    std::vector<char>& buffer = system_->buffer;
    for (;;) {
        if (StopAsked()) {
            Refuse(TSide::Source, TCause::Stopped);
            return false;
        }
        DWORD read = 0;
        DWORD written = 0;
        if (!ReadFile(input.handle.Get(), buffer.data(), kBufferSize, &read, nullptr)) {
            Fail(TSide::Source);
            return false;
        }
        if (read == 0)
            return true;
        if (checksummer_)
            checksummer_->Add(buffer.data(), read);
        if (!WriteFile(output.Get(), buffer.data(), read, &written, nullptr)) {
            Fail(TSide::Destination);
            return false;
        }
        if (written != read) {
            Fail(TSide::Destination, ERROR_DISK_FULL);
            return false;
        }
    }
}

bool TFileSystem::SourceUnchanged(const TSourceFile& input) const {
    BY_HANDLE_FILE_INFORMATION now;
    return GetFileInformationByHandle(input.handle.Get(), &now) &&
           SameContentState(input.info, now);
}

bool TFileSystem::FinishCopy(const TSourceFile& input, files::TFileHandle& output,
                             const TStamp& stamp, TStaged& staged) {
    const FILETIME time = FileTimeOf(stamp);
    const DWORD carried = input.info.dwFileAttributes & kCarriedAttributes;
    if (SetFileTime(output.Get(), nullptr, nullptr, &time) && FlushFileBuffers(output.Get()) &&
        output.Close() && (carried == 0 || SetFileAttributesW(staged.temporary.c_str(), carried)))
        return true;
    Fail(TSide::Destination);
    return false;
}

TFileSystem::TMoved TFileSystem::MoveIntoPlace(const TStaged& staged) {
    const std::wstring destination = Join(staged.destination.path, staged.name);
    if (!staged.replacing) {
        // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that appeared meanwhile.
        const DWORD error =
            MoveStaged(staged.temporary, destination, MOVEFILE_WRITE_THROUGH, staged.name);
        if (error == ERROR_SUCCESS)
            return TMoved::Moved;
        if (error == ERROR_ALREADY_EXISTS)
            return TMoved::NameTaken;
        Fail(TSide::Destination, error);
        return TMoved::Failed;
    }
    // A read-only old copy is replaced like any other: its flag would refuse the move.
    const DWORD old = GetFileAttributesW(destination.c_str());
    const bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
    if (readOnly)
        SetFileAttributesW(destination.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
    const DWORD error = MoveStaged(staged.temporary, destination,
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, staged.name);
    if (error == ERROR_SUCCESS)
        return TMoved::Moved;
    Fail(TSide::Destination, error);
    if (readOnly)
        SetFileAttributesW(destination.c_str(), old);
    return TMoved::Failed;
}

const files::TFolderHandle& TFileSystem::DestinationHandle() const {
    return system_->destination;
}

files::TFolderHandle TFileSystem::HandleOf(const TFolder& folder) const {
    return {folder.path};
}

// Windows' calls take names differing only in case for one.
bool TFileSystem::FoldsCase(const TFolder&) {
    return true;
}

bool TFileSystem::KeepOldCopy(const TFolder& folder, const std::string& name,
                              const TFolder& versions) {
    const std::wstring old = Join(folder.path, name);
    const std::wstring kept = Join(versions.path, name);
    if (CreateHardLinkW(kept.c_str(), old.c_str(), nullptr))
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
        return true; // nothing to keep
    // No hard links here (FAT): the old copy itself moves.
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
        if (MoveFileExW(old.c_str(), kept.c_str(), MOVEFILE_WRITE_THROUGH))
            return true;
        error = GetLastError();
    }
    Fail(TSide::Destination, error);
    return false;
}

// Folders are named by path here: a folder moved away takes no copy, its move fails.
bool TFileSystem::StillInDestination(const TFolder&) {
    return true;
}

TStamp TFileSystem::KeepableTime(const TFolder& destination, const TStamp& time) {
    return system_->VolumeOf(destination.path).linear ? WithinFatRange(time) : time;
}

bool TFileSystem::SetPermissions(const TFolder& folder, const char* name,
                                 std::uint32_t permissions) {
    const std::wstring path = Join(folder.path, name);
    const DWORD old = GetFileAttributesW(path.c_str());
    if (old == INVALID_FILE_ATTRIBUTES) {
        Fail(TSide::Destination);
        return false;
    }
    if (KindOf(old) != TKind::File)
        return true; // replaced meanwhile: the next run decides again
    DWORD attributes = (old & ~kPermissionAttributes) | permissions;
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileAttributesW(path.c_str(), attributes))
        return true;
    Fail(TSide::Destination);
    return false;
}

void TFileSystem::Discard(const TStaged& staged) {
    SetFileAttributesW(staged.temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(staged.temporary.c_str());
}

std::string TFileSystem::DisplayPath(const TFolder& folder, const std::string& name) const {
    return ShownPath(Join(folder.path, name));
}

bool TFileSystem::MakeDurable() {
    return true; // every staged file was flushed when it was staged, every move written through
}

// Copies are put in place in the policy's batches: Windows keeps the FAT folders it searches
// in memory.
bool TFileSystem::CommitsEachCopy(const TFolder&) {
    return false;
}

bool TFileSystem::IsDiskFull(const TFault& fault) {
    return fault.side == TSide::Destination && fault.cause == TCause::System &&
           (fault.code == ERROR_DISK_FULL || fault.code == ERROR_HANDLE_DISK_FULL);
}
