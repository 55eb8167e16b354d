#define _CRT_RAND_S // rand_s, from the system's cryptographic generator
#include "FileSystem.h"

#include "engine/CopyTestHooks.h"
#include "engine/ReadAhead.h"
#include "system/win32/WideText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iterator>

namespace {

// A staging folder is ours only while it carries our mark: one of the same name without it is
// a user's (or an older version's, not provably ours) and is left alone for the next name.
constexpr const wchar_t* kStagingFolders[] = {L".tovanel-staging", L".tovanel-staging-2",
                                              L".tovanel-staging-3"};
constexpr wchar_t kOwnMark[] = L".tovanel-own";
constexpr char kOwnMarkText[] = "Tovanel staging folder: made and removed by Tovanel\n";
// Held by every run that stages in the folder: shared while staging, exclusive to clean up.
constexpr wchar_t kStagingLock[] = L".tovanel-lock";
constexpr wchar_t kTemporaryStart[] = L".tovanel-";
constexpr wchar_t kTemporaryEnd[] = L".tmp";
constexpr std::size_t kTemporaryHexDigits = 32;
// A run's temporaries start with its own random half; its record of the folders where it
// wrote some beside their files is named after that half.
constexpr std::size_t kRunHexDigits = 16;
constexpr wchar_t kRecordEnd[] = L".places";
// A staging folder is made and removed only after the run announced it in an intent file of
// its own, flushed, and held open unshared: a folder that a kill left empty or with its mark
// half written is proven ours by that intent, and removed by the next run.
constexpr wchar_t kIntentEnd[] = L".intent";
constexpr DWORD kBufferSize = 1 << 20;
constexpr std::int64_t kTicksPerSecond = 10'000'000;         // FILETIME counts 100 ns
constexpr std::int64_t kUnixEpochTicks = 116444736000000000; // 1970-01-01 in FILETIME
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Attributes a copy carries over from its source.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;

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

class THandle {
public:
    explicit THandle(HANDLE handle) : handle_(handle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    // Closes now, so that a late write error is seen.
    bool Close() {
        const bool closed = !Valid() || CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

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

TKind KindOf(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return TKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return TKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return TKind::Other;
    return TKind::File;
}

// The entry itself: a link is described, not followed.
TEntryState StateOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return {};
    return {KindOf(data.dwFileAttributes), StampOf(data.ftLastWriteTime)};
}

TIdentity IdentityOf(const std::wstring& path) {
    const THandle handle(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!handle.Valid() || !GetFileInformationByHandle(handle.Get(), &information))
        return {};
    return {information.dwVolumeSerialNumber,
            (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// ".tovanel-", the given number of hex digits, then the end.
bool IsHexName(const std::wstring& name, std::size_t digits, const std::wstring& end) {
    const std::size_t start = std::size(kTemporaryStart) - 1;
    if (name.size() != start + digits + end.size() || name.rfind(kTemporaryStart, 0) != 0 ||
        name.compare(start + digits, end.size(), end) != 0)
        return false;
    return std::all_of(name.begin() + start, name.begin() + start + digits,
                       [](wchar_t c) { return std::iswxdigit(c) != 0; });
}

bool IsOurTemporaryName(const std::wstring& name) {
    return IsHexName(name, kTemporaryHexDigits, kTemporaryEnd);
}

bool IsRecordName(const std::wstring& name) {
    return IsHexName(name, kRunHexDigits, kRecordEnd);
}

// One byte of the lock file, locked in the given way; false when another run holds it so.
bool LockStaging(HANDLE lock, DWORD flags) {
    OVERLAPPED at{};
    return LockFileEx(lock, flags, 0, 1, 0, &at) != FALSE;
}

void UnlockStaging(HANDLE lock) {
    OVERLAPPED at{};
    UnlockFileEx(lock, 0, 1, 0, &at);
}

bool IsRealFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsDotOrDotDot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The entries of a folder, "." and ".." left out.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(Join(folder, L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!IsDotOrDotDot(found.cFileName))
            names.emplace_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

bool CarriesOwnMark(const std::wstring& folder) {
    const THandle mark(CreateFileW(Join(folder, kOwnMark).c_str(), GENERIC_READ, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    char text[sizeof kOwnMarkText];
    DWORD read = 0;
    return mark.Valid() && ReadFile(mark.Get(), text, sizeof text, &read, nullptr) &&
           read == sizeof kOwnMarkText - 1 && std::memcmp(text, kOwnMarkText, read) == 0;
}

bool WriteOwnMark(const std::wstring& folder) {
    const std::wstring path = Join(folder, kOwnMark);
    THandle mark(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!mark.Valid())
        return false;
    DWORD written = 0;
    if (WriteFile(mark.Get(), kOwnMarkText, sizeof kOwnMarkText - 1, &written, nullptr) &&
        written == sizeof kOwnMarkText - 1 && FlushFileBuffers(mark.Get()) && mark.Close())
        return true;
    mark.Close();
    DeleteFileW(path.c_str());
    return false;
}

void StagingStep(const char* step) {
    if (CopyTestHooks().stagingStep)
        CopyTestHooks().stagingStep(step);
}

// Removes a folder that no run uses (none holds its lock file) and that holds our mark or
// nothing; true when it is gone.
bool RemoveMarkedFolder(const std::wstring& folder) {
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    const std::vector<std::wstring> names = NamesIn(folder);
    if (names.size() > 1 || (names.size() == 1 && names[0] != kOwnMark))
        return false;
    DeleteFileW(Join(folder, kOwnMark).c_str());
    StagingStep("unmarked");
    if (RemoveDirectoryW(folder.c_str())) {
        StagingStep("removed");
        return true;
    }
    if (!names.empty())
        WriteOwnMark(folder); // something came in meanwhile: it stays ours
    return false;
}

// Runs a step that makes or removes the named staging folder, announced first in this run's
// intent file; false when the intent cannot be written.
template <typename Step>
bool AnnouncedStep(const std::wstring& intent, const wchar_t* folder, Step step) {
    // A kill between making the file and writing it leaves an intent short of its text, which
    // proves nothing and stays.
    THandle file(CreateFileW(intent.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file.Valid())
        return false;
    const std::string text = kOwnMarkText + Narrow(folder);
    DWORD written = 0;
    const bool announced =
        WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(file.Get());
    if (announced) {
        StagingStep("announced");
        step();
    }
    file.Close();
    DeleteFileW(intent.c_str());
    return announced;
}

// The staging folder an intent file names: our text, then one of the staging names.
const wchar_t* IntendedFolder(HANDLE intent) {
    char text[sizeof kOwnMarkText + 64];
    DWORD length = 0;
    const std::size_t start = sizeof kOwnMarkText - 1;
    if (!ReadFile(intent, text, sizeof text, &length, nullptr) || length <= start ||
        std::memcmp(text, kOwnMarkText, start) != 0)
        return nullptr;
    const std::string folder(text + start, length - start);
    for (const wchar_t* name : kStagingFolders) {
        if (Narrow(name) == folder)
            return name;
    }
    return nullptr;
}

// Lets go of a staging folder, and removes it when no other run uses it and only the mark is
// left in it.
void ReleaseStaging(const std::wstring& folder, HANDLE lock, const std::wstring& intent,
                    const wchar_t* name) {
    UnlockStaging(lock);
    const bool alone = LockStaging(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
    CloseHandle(lock);
    // Deleting the lock fails if another run opened it now.
    if (!alone || !DeleteFileW(Join(folder, kStagingLock).c_str()))
        return;
    const std::vector<std::wstring> names = NamesIn(folder);
    if (names.size() != 1 || names[0] != kOwnMark)
        return;
    AnnouncedStep(intent, name, [&] { RemoveMarkedFolder(folder); });
}

// Deletes a file of ours, whatever read-only flag it carries over from its source.
void DeleteOwnFile(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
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

// A source folder as a thread opened and listed it, and the target folder of the same name
// when there was one (empty when none).
struct TFileSystem::TReadFolder {
    TIdentity identity; // of the source folder
    std::wstring source;
    std::wstring target;
};

// How the read-ahead opens and reads folders here: by path, as the walk does; a listing
// carries each entry's attributes, so only the target side is asked per entry.
struct TFileSystem::TReader {
    using TFolder = TReadFolder;

    std::shared_ptr<TFolder> Open(const TFolder& parent, const std::string& name) const {
        auto folder = std::make_shared<TFolder>();
        folder->source = Join(parent.source, name.c_str());
        if (!IsRealFolder(GetFileAttributesW(folder->source.c_str())))
            return nullptr;
        folder->identity = IdentityOf(folder->source);
        if (!parent.target.empty()) {
            std::wstring target = Join(parent.target, name.c_str());
            if (IsRealFolder(GetFileAttributesW(target.c_str())))
                folder->target = std::move(target);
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
        entry.state = {KindOf(data.dwFileAttributes), StampOf(data.ftLastWriteTime)};
        entry.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry.stated = true;
        return true;
    }

    bool TargetState(const TFolder& folder, const char* name, TEntryState& state) const {
        if (folder.target.empty())
            return false;
        state = StateOf(Join(folder.target, name));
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
        if (point.target->Valid())
            folder->target = point.target->path_;
        walkPath.push_back({std::move(folder), point.current});
    }
    threads_ = std::make_unique<TThreads>(std::move(walkPath), excluded, TReader{}, threads);
}

TFileSystem::TReadAhead::~TReadAhead() = default;

void TFileSystem::TReadAhead::FileRead(std::uint64_t bytes) {
    threads_->Core().FileRead(bytes);
}

bool TFileSystem::TReadAhead::Adopt(const TListing& parent, const std::string& name,
                                    TListing& source, TFolder& target) {
    std::shared_ptr<TFolderReport> report =
        threads_->Core().Take({IdentityOfListing(parent), name});
    if (!report)
        return false;
    source = TListing();
    source.path_ = report->folder->source;
    source.identity_ = report->folder->identity;
    source.identityKnown_ = true;
    target.path_ = report->folder->target;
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
        targetUnread_ = other.targetUnread_;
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

TFileSystem::TFileSystem() : buffer_(kBufferSize) {
    unsigned int random[4] = {};
    wchar_t hex[9];
    for (unsigned int& part : random) {
        rand_s(&part);
        std::swprintf(hex, 9, L"%08x", part);
        temporaryPrefix_ += hex;
    }
}

TFileSystem::~TFileSystem() {
    if (stagingLock_ == INVALID_HANDLE_VALUE)
        return;
    // Every temporary of this run is in place or gone by now.
    if (record_ != INVALID_HANDLE_VALUE) {
        CloseHandle(record_);
        DeleteFileW(Join(staging_, RecordName()).c_str());
    }
    ReleaseStaging(staging_, stagingLock_, IntentPath(), stagingName_);
}

TFileSystem::TFolder TFileSystem::OpenDestination(const std::string& path) {
    TFolder folder;
    const std::wstring full = LongPath(path);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (!full.empty() && IsRealFolder(attributes)) {
        folder.path_ = full;
        destination_ = full;
        // What a killed run left goes now, even if nothing is copied.
        for (const wchar_t* name : kStagingFolders) {
            const std::wstring staging = Join(destination_, name);
            const HANDLE lock = OpenOwnStaging(name, false);
            if (lock != INVALID_HANDLE_VALUE)
                ReleaseStaging(staging, lock, IntentPath(), name);
        }
        RemoveUnfinishedIntents();
    } else {
        Fail(TSide::Destination, NotAFolderError(attributes));
    }
    return folder;
}

// Temporaries go into a staging folder of ours below the pair's destination, so whatever a
// killed run left there is removed by the next run that finds the folder unused (the lock of a
// killed process goes with it). Where no staging folder can be had, or it lies on another
// volume than the target, the temporary goes beside the file, and the folder is first named in
// the run's record in the staging folder, so that a killed run's temporaries are found there too.
void TFileSystem::OpenStaging() {
    for (const wchar_t* name : kStagingFolders) {
        const std::wstring folder = Join(destination_, name);
        const HANDLE lock = OpenOwnStaging(name, true);
        if (lock == INVALID_HANDLE_VALUE)
            continue;
        staging_ = folder;
        stagingName_ = name;
        stagingLock_ = lock;
        stagingIdentity_ = IdentityOf(folder);
        stagingVolume_ = stagingIdentity_.device;
        return;
    }
}

HANDLE TFileSystem::OpenOwnStaging(const wchar_t* name, bool create) {
    const std::wstring folder = Join(destination_, name);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!create || !CreateStaging(name))
                return INVALID_HANDLE_VALUE;
        } else if (!IsRealFolder(attributes) || !CarriesOwnMark(folder)) {
            return INVALID_HANDLE_VALUE;
        }
        // Not shared for deletion: a run that ends cannot take the lock file from under us.
        HANDLE lock = CreateFileW(Join(folder, kStagingLock).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (lock == INVALID_HANDLE_VALUE) {
            Sleep(10); // maybe a run that ended is removing the folder
            continue;
        }
        // Exclusive only while no other run stages here: then everything of ours in it is left
        // over. Otherwise wait out another run's clean-up, which is short, and share.
        if (LockStaging(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
            if (CarriesOwnMark(folder))
                RemoveLeftovers(folder);
            UnlockStaging(lock);
        }
        LockStaging(lock, 0);
        if (CarriesOwnMark(folder))
            return lock;
        CloseHandle(lock); // a run that ended is removing it
    }
    return INVALID_HANDLE_VALUE;
}

bool TFileSystem::CreateStaging(const wchar_t* name) {
    const std::wstring folder = Join(destination_, name);
    bool made = false;
    AnnouncedStep(IntentPath(), name, [&] {
        // A folder made meanwhile is another run's, perhaps not marked yet: not taken.
        if (!CreateDirectoryW(folder.c_str(), nullptr))
            return;
        StagingStep("made");
        SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
        // Marked before anything goes in; a folder that could not be is not used.
        made = WriteOwnMark(folder);
        if (made)
            StagingStep("marked");
        else
            RemoveMarkedFolder(folder);
    });
    return made;
}

// A killed run's intent: the staging folder it names is removed where it holds our mark or
// nothing; a live run's intent is open unshared, and a user's file of that name holds other
// text.
void TFileSystem::RemoveUnfinishedIntents() const {
    for (const std::wstring& name : NamesIn(destination_)) {
        if (!IsHexName(name, kRunHexDigits, kIntentEnd))
            continue;
        const std::wstring path = Join(destination_, name);
        THandle intent(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        const wchar_t* folder = intent.Valid() ? IntendedFolder(intent.Get()) : nullptr;
        if (folder == nullptr || !RemoveMarkedFolder(Join(destination_, folder)))
            continue;
        intent.Close();
        DeleteFileW(path.c_str());
    }
}

std::wstring TFileSystem::IntentPath() const {
    return Join(destination_,
                kTemporaryStart + temporaryPrefix_.substr(0, kRunHexDigits) + kIntentEnd);
}

void TFileSystem::RemoveLeftovers(const std::wstring& staging) const {
    for (const std::wstring& name : NamesIn(staging)) {
        if (IsOurTemporaryName(name)) {
            DeleteOwnFile(Join(staging, name));
        } else if (IsRecordName(name)) {
            RemoveRecordedTemporaries(Join(staging, name));
            DeleteFileW(Join(staging, name).c_str());
        }
    }
}

// Only names that carry the recorded run's random half go: a user's file never has one.
void TFileSystem::RemoveRecordedTemporaries(const std::wstring& record) const {
    const THandle file(CreateFileW(record.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return;
    std::string places;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        places.append(chunk, read);
    const std::wstring name = record.substr(record.find_last_of(L'\\') + 1);
    const std::wstring runStart = name.substr(0, name.size() - (std::size(kRecordEnd) - 1));
    for (std::size_t at = 0, end; (end = places.find('\0', at)) != std::string::npos;
         at = end + 1) {
        const std::string relative = places.substr(at, end - at);
        const std::wstring folder =
            relative.empty() ? destination_ : Join(destination_, Widen(relative));
        if (!IsRealFolder(GetFileAttributesW(folder.c_str())))
            continue;
        for (const std::wstring& leftover : NamesIn(folder)) {
            if (IsOurTemporaryName(leftover) && leftover.rfind(runStart, 0) == 0)
                DeleteOwnFile(Join(folder, leftover));
        }
    }
}

const std::wstring* TFileSystem::PlaceFor(const TFolder& target) {
    if (staging_.empty() && !stagingCreateTried_ && !destination_.empty()) {
        stagingCreateTried_ = true;
        OpenStaging();
    }
    if (staging_.empty())
        return &target.path_;
    if (target.path_ != lastTarget_) {
        lastTarget_ = target.path_;
        lastTargetOnStagingVolume_ = IdentityOf(target.path_).device == stagingVolume_;
    }
    if (lastTargetOnStagingVolume_)
        return &staging_;
    return RecordBesidePlace(target.path_) ? &target.path_ : nullptr;
}

bool TFileSystem::RecordBesidePlace(const std::wstring& target) {
    if (recorded_.count(target) != 0)
        return true;
    if (target.compare(0, destination_.size(), destination_) != 0) {
        Refuse(TSide::Destination, TCause::Moved);
        return false;
    }
    std::wstring relative = target.substr(destination_.size());
    if (!relative.empty() && relative.front() == L'\\')
        relative.erase(0, 1);
    if (record_ == INVALID_HANDLE_VALUE) {
        record_ = CreateFileW(Join(staging_, RecordName()).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (record_ == INVALID_HANDLE_VALUE) {
            Fail(TSide::Destination);
            return false;
        }
    }
    // On stable storage before the temporary is written, so that no power cut can keep the
    // temporary without its record.
    const std::string entry = Narrow(relative) + '\0';
    DWORD written = 0;
    if (!WriteFile(record_, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr) ||
        written != entry.size() || !FlushFileBuffers(record_)) {
        Fail(TSide::Destination);
        return false;
    }
    recorded_.insert(target);
    return true;
}

std::wstring TFileSystem::RecordName() const {
    return kTemporaryStart + temporaryPrefix_.substr(0, kRunHexDigits) + kRecordEnd;
}

bool TFileSystem::IsStaging(const TIdentity& folder) const {
    return !staging_.empty() && folder == stagingIdentity_;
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
    return listing.known_ && !listing.targetUnread_ &&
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

std::wstring TFileSystem::NextTemporaryName() {
    wchar_t counter[17];
    std::swprintf(counter, 17, L"%016llx", static_cast<unsigned long long>(++temporaryCount_));
    return kTemporaryStart + temporaryPrefix_.substr(0, 16) + counter + kTemporaryEnd;
}

TStageResult TFileSystem::Stage(const TListing& source, const char* name, TKind kind,
                                const TFolder& target, bool replacing, TStaged& staged) {
    const std::wstring* place = PlaceFor(target);
    if (place == nullptr)
        return TStageResult::Failed;
    staged = {Join(*place, NextTemporaryName()), target, name, replacing, 0};
    if (kind != TKind::File) {
        Refuse(TSide::Source, TCause::LinkUnsupported);
        return TStageResult::Failed;
    }
    const THandle input(CreateFileW(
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
    THandle output(CreateFileW(staged.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
    const std::wstring target = Join(staged.target.path_, staged.name.c_str());
    if (CopyTestHooks().beforeCommit)
        CopyTestHooks().beforeCommit(staged.name);
    if (!staged.replacing) {
        // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that appeared meanwhile.
        const DWORD error =
            MoveStaged(staged.temporary, target, MOVEFILE_WRITE_THROUGH, staged.name);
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
    const DWORD old = GetFileAttributesW(target.c_str());
    const bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
    if (readOnly)
        SetFileAttributesW(target.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
    const DWORD error = MoveStaged(staged.temporary, target,
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, staged.name);
    if (error == ERROR_SUCCESS)
        return true;
    Fail(TSide::Destination, error);
    if (readOnly)
        SetFileAttributesW(target.c_str(), old);
    Discard(staged);
    return false;
}

void TFileSystem::Discard(const TStaged& staged) {
    SetFileAttributesW(staged.temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(staged.temporary.c_str());
}

std::string TFileSystem::DisplayPath(const TFolder& folder, const std::string& name) const {
    return ShownPath(Join(folder.path_, name.c_str()));
}
