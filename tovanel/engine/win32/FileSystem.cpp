#include "FileSystem.h"

#include "engine/CopyTestHooks.h"
#include "engine/FilePrimitives.h"
#include "engine/ReadAhead.h"
#include "engine/win32/NativeCalls.h"
#include "system/win32/WideText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iterator>

namespace {

using files::TFileHandle;
using native::IdentityOf;
using native::IsRealFolder;
using native::KindOf;

constexpr DWORD kBufferSize = 1 << 20;
constexpr std::int64_t kTicksPerSecond = 10'000'000;         // FILETIME counts 100 ns
constexpr std::int64_t kUnixEpochTicks = 116444736000000000; // 1970-01-01 in FILETIME
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Attributes a copy carries over from its source.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
// FILE_CS_FLAG_CASE_SENSITIVE_DIR, which mingw-w64's headers leave out.
constexpr ULONG kCaseSensitiveFolder = 0x1;
// Those of them that say who sees and changes the file; the archive flag belongs to the
// user's other backup tools and is not brought in line afterwards.
constexpr DWORD kPermissionAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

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

// A full path in the \\?\ form, which has no length limit and takes names as they are.
std::wstring LongPath(const std::string& utf8) {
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

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

std::wstring Join(const std::wstring& folder, const char* name) {
    return Join(folder, Widen(name));
}

std::int64_t TicksOf(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

TStamp StampOf(const FILETIME& time) {
    const std::int64_t unixTicks = TicksOf(time) - kUnixEpochTicks;
    std::int64_t seconds = unixTicks / kTicksPerSecond;
    std::int64_t rest = unixTicks % kTicksPerSecond;
    if (rest < 0) { // floor, for times before 1970
        --seconds;
        rest += kTicksPerSecond;
    }
    return {seconds, static_cast<std::int32_t>(rest * 100)};
}

FILETIME FileTimeOf(const TStamp& stamp) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(
        stamp.seconds * kTicksPerSecond + stamp.nanoseconds / 100 + kUnixEpochTicks);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

TStamp Now() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return StampOf(now);
}

TEntryState StateOf(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    TEntryState state{KindOf(data.dwFileAttributes), StampOf(data.ftLastWriteTime)};
    if (state.kind == TKind::File)
        state.permissions = data.dwFileAttributes & kPermissionAttributes;
    return state;
}

// The entry itself: a link is described, not followed.
TEntryState StateOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return {};
    return StateOf(data);
}

bool IsDotOrDotDot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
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

// A source folder as a thread opened and listed it, and the destination folder of the same name
// when there was one (empty when none).
struct TFileSystem::TReadFolder {
    TIdentity identity; // of the source folder
    std::wstring source;
    std::wstring destination;
};

// How the read-ahead opens and reads folders here: by path, as the walk does; a listing
// carries each entry's attributes, so only the destination side is asked per entry.
struct TFileSystem::TReader {
    using TFolder = TReadFolder;

    std::shared_ptr<TFolder> Open(const TFolder& parent, const std::string& name) const {
        auto folder = std::make_shared<TFolder>();
        folder->source = Join(parent.source, name.c_str());
        if (!IsRealFolder(GetFileAttributesW(folder->source.c_str())))
            return nullptr;
        folder->identity = IdentityOf(folder->source);
        if (!parent.destination.empty()) {
            std::wstring destination = Join(parent.destination, name.c_str());
            if (IsRealFolder(GetFileAttributesW(destination.c_str())))
                folder->destination = std::move(destination);
        }
        return folder;
    }

    template <typename F> unsigned long List(TFolder& folder, F each) const {
        WIN32_FIND_DATAW found;
        const HANDLE find =
            FindFirstFileExW(Join(folder.source, L"*").c_str(), FindExInfoBasic, &found,
                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE)
            return GetLastError();
        DWORD error = ERROR_SUCCESS;
        for (;;) {
            if (!IsDotOrDotDot(found.cFileName)) {
                const std::string name = Narrow(found.cFileName);
                read_ahead::TListed listed;
                listed.name = name.c_str();
                listed.kind = KindOf(found.dwFileAttributes);
                listed.stated = true;
                listed.state = {listed.kind, StampOf(found.ftLastWriteTime)};
                listed.size = (std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
                if (!each(listed))
                    break;
            }
            if (!FindNextFileW(find, &found)) {
                error = GetLastError();
                break;
            }
        }
        FindClose(find);
        return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
    }

    bool SourceState(const TFolder& folder, const char* name, read_ahead::TListed& entry) const {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(Join(folder.source, name).c_str(), GetFileExInfoStandard, &data))
            return false;
        entry.state = StateOf(data);
        entry.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry.stated = true;
        return true;
    }

    bool DestinationState(const TFolder& folder, const char* name, TEntryState& state) const {
        if (folder.destination.empty())
            return false;
        state = StateOf(Join(folder.destination, name));
        return state.kind != TKind::Missing;
    }

    // The system's cache reads ahead once the copy opens the file: nothing to ask for here.
    void AskForData(const TFolder&, const char*) const {}

    // A folder read holds nothing open here.
    std::size_t FoldersAhead() const { return 512; }
};

struct TFileSystem::TReadAhead::TThreads : read_ahead::TReadAheadThreads<TReader> {
    using read_ahead::TReadAheadThreads<TReader>::TReadAheadThreads;
};

TFileSystem::TReadAhead::TReadAhead(const std::vector<TWalkPoint>& path,
                                    const std::vector<TIdentity>& excluded, unsigned threads) {
    std::vector<TThreads::TCore::TWalkFolder> walkPath;
    for (const TWalkPoint& point : path) {
        auto folder = std::make_shared<TReadFolder>();
        folder->identity = IdentityOfListing(*point.source);
        folder->source = point.source->path_;
        if (point.destination->Valid())
            folder->destination = point.destination->path_;
        walkPath.push_back({std::move(folder), point.current});
    }
    threads_ = std::make_unique<TThreads>(std::move(walkPath), excluded, TReader{}, threads);
}

TFileSystem::TReadAhead::~TReadAhead() = default;

void TFileSystem::TReadAhead::FileRead(std::uint64_t bytes) {
    threads_->Core().FileRead(bytes);
}

bool TFileSystem::TReadAhead::Adopt(const TListing& parent, const std::string& name,
                                    TListing& source, TFolder& destination) {
    std::shared_ptr<TFolderReport> report =
        threads_->Core().Take({IdentityOfListing(parent), name});
    if (!report)
        return false;
    source = TListing();
    source.path_ = report->folder->source;
    source.identity_ = report->folder->identity;
    source.identityKnown_ = true;
    destination.path_ = report->folder->destination;
    source.known_ = std::move(report);
    return true;
}

void TFileSystem::TReadAhead::WaitUntilReadForTesting() {
    threads_->Core().WaitUntilRead();
}

TFileSystem::TListing::TListing(TListing&& other) noexcept {
    *this = std::move(other);
}

TFileSystem::TListing& TFileSystem::TListing::operator=(TListing&& other) noexcept {
    if (this != &other) {
        CloseSearch();
        path_ = std::move(other.path_);
        find_ = std::exchange(other.find_, INVALID_HANDLE_VALUE);
        found_ = other.found_;
        pending_ = other.pending_;
        error_ = other.error_;
        parked_ = other.parked_;
        identity_ = other.identity_;
        identityKnown_ = other.identityKnown_;
        current_ = std::move(other.current_);
        ahead_ = std::move(other.ahead_);
        nextAhead_ = other.nextAhead_;
        known_ = std::move(other.known_);
        nextListed_ = other.nextListed_;
        nextKnown_ = other.nextKnown_;
        destinationUnread_ = other.destinationUnread_;
    }
    return *this;
}

TFileSystem::TListing::~TListing() {
    CloseSearch();
}

void TFileSystem::TListing::CloseSearch() {
    if (find_ != INVALID_HANDLE_VALUE)
        FindClose(find_);
    find_ = INVALID_HANDLE_VALUE;
}

TFileSystem::TFileSystem() : buffer_(kBufferSize) {}

TFileSystem::~TFileSystem() = default;

TFileSystem::TFolder TFileSystem::OpenDestination(const std::string& path) {
    TFolder folder;
    const std::wstring full = LongPath(path);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (!full.empty() && IsRealFolder(attributes)) {
        folder.path_ = full;
        destination_.path = full;
        // What a killed run left goes now, even if nothing is copied.
        staging_.Sweep(destination_);
    } else {
        Fail(TSide::Destination, NotAFolderError(attributes));
    }
    return folder;
}

// Where the temporary of a copy into destination goes; null when it cannot be recorded.
bool TFileSystem::HasLinearFolders(std::uint64_t volume, const std::wstring& folder) {
    const auto known = linearVolumes_.find(volume);
    if (known != linearVolumes_.end())
        return known->second;
    const files::TFileHandle handle(
        CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    wchar_t system[MAX_PATH + 1] = {};
    const bool linear = handle.Valid() &&
                        GetVolumeInformationByHandleW(handle.Get(), nullptr, 0, nullptr, nullptr,
                                                      nullptr, system, MAX_PATH + 1) &&
                        std::wstring(system).find(L"FAT") != std::wstring::npos; // FAT32, exFAT
    linearVolumes_.emplace(volume, linear);
    return linear;
}

const std::wstring* TFileSystem::PlaceFor(const TFolder& destination) {
    if (destination.path_ != lastDestination_.path) {
        lastDestination_.path = destination.path_;
        lastDestinationDevice_ = std::nullopt;
        const TIdentity identity = files::IdentityOf(lastDestination_);
        // On FAT each new name is looked for through the whole folder: one staging folder
        // holding a batch's temporaries would make every file slower to create than the last.
        if (identity.inode != 0 && !HasLinearFolders(identity.device, destination.path_))
            lastDestinationDevice_ = identity.device;
    }
    bool recorded = recorded_.count(destination.path_) != 0;
    const TStaging::TPlace place =
        staging_.PlaceFor(lastDestination_, lastDestinationDevice_, recorded);
    if (recorded)
        recorded_.insert(destination.path_);
    switch (place) {
    case TStaging::TPlace::Staging:
        return &staging_.Folder().path;
    case TStaging::TPlace::Beside:
        return &destination.path_;
    case TStaging::TPlace::Failed:
        break;
    }
    fault_ = staging_.LastFault();
    return nullptr;
}

// Windows' calls take names differing only in case for one name on every drive. Only a folder
// marked case-sensitive (one shared with Linux, say) can hold such names; a system too old to
// answer is asked for the names all the same.
std::vector<std::string> TFileSystem::NamesThatMayClash(const TListing& source, const TFolder&) {
    const files::TFileHandle folder(
        CreateFileW(source.path_.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_CASE_SENSITIVE_INFO caseInfo{};
    if (folder.Valid() &&
        GetFileInformationByHandleEx(folder.Get(), FileCaseSensitiveInfo, &caseInfo,
                                     sizeof caseInfo) &&
        (caseInfo.Flags & kCaseSensitiveFolder) == 0)
        return {};
    return files::NamesIn(files::TFolderHandle{source.path_});
}

bool TFileSystem::IsStaging(const TIdentity& folder) const {
    return staging_.IsStaging(folder);
}

TFileSystem::TFolder TFileSystem::OpenOrCreateFolder(const TFolder& parent, const char* name,
                                                     bool& created) {
    const std::wstring path = Join(parent.path_, name);
    created = CreateDirectoryW(path.c_str(), nullptr) != FALSE;
    const DWORD createError = created ? ERROR_SUCCESS : GetLastError();
    TFolder folder;
    if (created || IsRealFolder(GetFileAttributesW(path.c_str())))
        folder.path_ = path;
    else
        Fail(TSide::Destination, createError);
    return folder;
}

TFileSystem::TListing TFileSystem::OpenListing(const std::string& path) {
    return OpenAt(LongPath(path));
}

TFileSystem::TListing TFileSystem::OpenListing(const TListing& parent, const char* name) {
    return OpenAt(Join(parent.path_, name));
}

// A listing of a folder that is not a link; its first entry waits in found_.
TFileSystem::TListing TFileSystem::OpenAt(std::wstring path) const {
    TListing listing;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (!IsRealFolder(attributes)) {
        Fail(TSide::Source, NotAFolderError(attributes));
        return listing;
    }
    listing.find_ = FindFirstFileExW(Join(path, L"*").c_str(), FindExInfoBasic, &listing.found_,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    listing.pending_ = listing.find_ != INVALID_HANDLE_VALUE;
    if (!listing.pending_)
        Fail(TSide::Source);
    listing.path_ = std::move(path);
    return listing;
}

bool TFileSystem::Next(TListing& listing, TEntry& entry) {
    if (listing.known_ && !listing.parked_) {
        const TFolderReport& report = *listing.known_;
        if (listing.nextListed_ >= report.items.size()) {
            listing.error_ = report.error;
            return false;
        }
        const TFolderReport::TItem& item = report.items[listing.nextListed_++];
        entry = {report.NameOf(item), item.states.inSource.kind};
        return true;
    }
    if (listing.parked_ || listing.find_ == INVALID_HANDLE_VALUE) {
        if (listing.nextAhead_ >= listing.ahead_.size())
            return false;
        const auto& [name, kind] = listing.ahead_[listing.nextAhead_++];
        entry = {name.c_str(), kind};
        return true;
    }
    while (true) {
        if (!listing.pending_) {
            if (!FindNextFileW(listing.find_, &listing.found_)) {
                const DWORD error = GetLastError();
                listing.error_ = error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
                listing.CloseSearch();
                return false;
            }
        }
        listing.pending_ = false;
        if (!IsDotOrDotDot(listing.found_.cFileName)) {
            listing.current_ = Narrow(listing.found_.cFileName);
            entry = {listing.current_.c_str(), KindOf(listing.found_.dwFileAttributes)};
            return true;
        }
    }
}

TEntryState TFileSystem::State(const TListing& folder, const char* name) const {
    const TEntryState state = StateOf(Join(folder.path_, name));
    if (state.kind == TKind::Missing)
        Fail(TSide::Source);
    return state;
}

TEntryState TFileSystem::State(const TFolder& folder, const char* name) const {
    return StateOf(Join(folder.path_, name));
}

bool TFileSystem::Known(TListing& listing, const char* name, TKnownEntry& known) {
    return listing.known_ && !listing.destinationUnread_ &&
           listing.known_->Find(name, listing.nextKnown_, known);
}

TEntryState TFileSystem::PathState(const std::string& path) {
    return StateOf(LongPath(path));
}

TIdentity TFileSystem::Identity(const TListing& folder) const {
    return IdentityOfListing(folder);
}

TIdentity TFileSystem::IdentityOfListing(const TListing& folder) {
    if (!folder.identityKnown_) {
        folder.identity_ = IdentityOf(folder.path_);
        folder.identityKnown_ = true;
    }
    return folder.identity_;
}

TIdentity TFileSystem::Identity(const TFolder& folder) const {
    return IdentityOf(folder.path_);
}

void TFileSystem::Park(TListing& listing) {
    if (listing.parked_)
        return;
    IdentityOfListing(listing); // kept for the resume
    TEntry entry;
    while (Next(listing, entry))
        listing.ahead_.emplace_back(entry.name, entry.kind);
    listing.CloseSearch();
    listing.parked_ = true;
}

void TFileSystem::Park(TFolder& folder) {
    folder.parked_ = Identity(folder);
}

bool TFileSystem::Resume(TListing& parked, const TListing&) {
    if (IdentityOf(parked.path_) == parked.identity_)
        return true;
    Refuse(TSide::Source, TCause::Moved);
    return false;
}

bool TFileSystem::Resume(TFolder& parked, const TFolder&) {
    if (Identity(parked) == parked.parked_)
        return true;
    Refuse(TSide::Destination, TCause::Moved);
    return false;
}

TStageResult TFileSystem::Stage(const TListing& source, const char* name, TKind kind,
                                const TFolder& destination, bool replacing, TStaged& staged) {
    const std::wstring* place = PlaceFor(destination);
    if (place == nullptr)
        return TStageResult::Failed;
    staged = {Join(*place, staging_.NextTemporaryName().c_str()), destination, name, replacing, 0};
    if (kind != TKind::File) {
        Refuse(TSide::Source, TCause::LinkUnsupported);
        return TStageResult::Failed;
    }
    const TFileHandle input(CreateFileW(
        Join(source.path_, name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION before;
    if (!input.Valid() || !GetFileInformationByHandle(input.Get(), &before)) {
        Fail(TSide::Source);
        return TStageResult::Failed;
    }
    if (KindOf(before.dwFileAttributes) != TKind::File) {
        Refuse(TSide::Source, TCause::SourceChanged);
        return TStageResult::Failed;
    }
    TFileHandle output(CreateFileW(staged.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!output.Valid()) {
        Fail(TSide::Destination);
        return TStageResult::Failed;
    }
    bool complete = true;
    const auto& injected = CopyTestHooks().writeError;
    if (const DWORD error = injected ? static_cast<DWORD>(injected(name)) : ERROR_SUCCESS) {
        Fail(TSide::Destination, error);
        complete = false;
    }
    while (complete) {
        DWORD read = 0;
        DWORD written = 0;
        complete = ReadFile(input.Get(), buffer_.data(), kBufferSize, &read, nullptr) != FALSE;
        if (!complete)
            Fail(TSide::Source);
        if (!complete || read == 0)
            break;
        complete = WriteFile(output.Get(), buffer_.data(), read, &written, nullptr) != FALSE;
        if (!complete)
            Fail(TSide::Destination);
        else if (written != read)
            Fail(TSide::Destination, ERROR_DISK_FULL);
        complete = complete && written == read;
    }
    // The clock is read before the source is checked again: a change after that check falls
    // into the clock's step or a later one, which CopyStamp accounts for.
    const TStamp checkedAt = Now();
    BY_HANDLE_FILE_INFORMATION after;
    const bool unchanged = complete && GetFileInformationByHandle(input.Get(), &after) &&
                           SameContentState(before, after);
    if (complete && !unchanged)
        Refuse(TSide::Source, TCause::SourceChanged);
    if (complete && unchanged) {
        const FILETIME stamp = FileTimeOf(CopyStamp(StampOf(before.ftLastWriteTime), checkedAt));
        complete = SetFileTime(output.Get(), nullptr, nullptr, &stamp) &&
                   FlushFileBuffers(output.Get()) && output.Close();
        if (!complete)
            Fail(TSide::Destination);
    }
    const DWORD carried = before.dwFileAttributes & kCarriedAttributes;
    if (complete && unchanged && carried != 0) {
        complete = SetFileAttributesW(staged.temporary.c_str(), carried) != FALSE;
        if (!complete)
            Fail(TSide::Destination);
    }
    if (!complete || !unchanged) {
        output.Close();
        Discard(staged);
        return complete ? TStageResult::Changed : TStageResult::Failed;
    }
    staged.bytes = (std::uint64_t(before.nFileSizeHigh) << 32) | before.nFileSizeLow;
    return TStageResult::Staged;
}

bool TFileSystem::Commit(const TStaged& staged) {
    const std::wstring destination = Join(staged.destination.path_, staged.name.c_str());
    if (CopyTestHooks().beforeCommit)
        CopyTestHooks().beforeCommit(staged.name);
    if (!staged.replacing) {
        // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that appeared meanwhile.
        const DWORD error =
            MoveStaged(staged.temporary, destination, MOVEFILE_WRITE_THROUGH, staged.name);
        if (error == ERROR_SUCCESS)
            return true;
        if (error == ERROR_ALREADY_EXISTS)
            Refuse(TSide::Destination, TCause::NameTaken);
        else
            Fail(TSide::Destination, error);
        Discard(staged);
        return false;
    }
    // A read-only old copy is replaced like any other: its flag would refuse the move.
    const DWORD old = GetFileAttributesW(destination.c_str());
    const bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
    if (readOnly)
        SetFileAttributesW(destination.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
    const DWORD error = MoveStaged(staged.temporary, destination,
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, staged.name);
    if (error == ERROR_SUCCESS)
        return true;
    Fail(TSide::Destination, error);
    if (readOnly)
        SetFileAttributesW(destination.c_str(), old);
    Discard(staged);
    return false;
}

bool TFileSystem::SetPermissions(const TFolder& folder, const char* name,
                                 std::uint32_t permissions) {
    const std::wstring path = Join(folder.path_, name);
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
    return ShownPath(Join(folder.path_, name.c_str()));
}
