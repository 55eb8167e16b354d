#include "FileSystem.h"

#include "engine/CopyTestHooks.h"
#include "engine/FilePrimitives.h"
#include "engine/ReadAhead.h"
#include "engine/posix/NativeCalls.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>

namespace {

using native::IdentityOf;
using native::KindOfMode;
using native::WriteAll;

constexpr off_t kLargeFile = 1 << 20;

// File systems behind a user-space daemon or a network, whose syncfs may not reach the data.
constexpr long kFuseMagic = 0x65735546;
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
// File systems whose lookups are known to tell upper from lower case, or known not to.
constexpr long kCaseKeeping[] = {0xEF53 /* ext2-4 */,    0x58465342 /* xfs */,
                                 0x9123683E /* btrfs */, 0x01021994 /* tmpfs */,
                                 0x2FC12FC1 /* zfs */,   0xF2F52010 /* f2fs */};
constexpr long kFatMagic = 0x4D44;
constexpr long kExFatMagic = 0x2011BAB0;
constexpr long kCaseFolding[] = {kFatMagic, kExFatMagic};

TStamp StampOf(const timespec& time) {
    return {time.tv_sec, static_cast<std::int32_t>(time.tv_nsec)};
}

timespec TimespecOf(const TStamp& stamp) {
    timespec time{};
    time.tv_sec = static_cast<time_t>(stamp.seconds);
    time.tv_nsec = stamp.nanoseconds;
    return time;
}

TKind KindOfDirent(unsigned char type) {
    switch (type) {
    case DT_REG:
        return TKind::File;
    case DT_DIR:
        return TKind::Folder;
    case DT_LNK:
        return TKind::Link;
    case DT_UNKNOWN:
        return TKind::Unknown;
    default:
        return TKind::Other;
    }
}

// The permission bits a copy is given (set-id bits are not carried).
constexpr mode_t kCarriedPermissions = 0777;

TEntryState StateOf(const struct stat& attributes) {
    TEntryState state{KindOfMode(attributes.st_mode), StampOf(attributes.st_mtim)};
    if (state.kind == TKind::File)
        state.permissions = attributes.st_mode & kCarriedPermissions;
    return state;
}

TEntryState StateOf(int folder, const char* name) {
    struct stat attributes;
    if (fstatat(folder, name, &attributes, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return StateOf(attributes);
}

// How many descriptors the process may hold open (the program raises it at its start).
std::size_t OpenFileLimit() {
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<std::size_t>(limit.rlim_cur) : 1024;
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Permission bits that the destination cannot hold (FAT, some network shares) do not stop
// the copy: its content and time still arrive.
bool IsPermissionUnsupported(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// Which side a failed in-kernel copy is on: the errors only writing gives, or reading.
bool IsFullOrReadOnly(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS;
}

bool IsCopyRangeUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool SameContentState(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// FAT through FUSE (fusefat, exfat-fuse): only the mount table names it.
bool IsFatInUserSpace(dev_t device) {
    std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr)
        return false;
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char line[4096];
    bool fat = false;
    while (!fat && std::fgets(line, sizeof line, table) != nullptr) {
        // id parent major:minor root point options [optional...] - type source options
        char id[32];
        char parent[32];
        char numbers[64];
        if (std::sscanf(line, "%31s %31s %63s", id, parent, numbers) != 3 || wanted != numbers)
            continue;
        const char* separator = std::strstr(line, " - ");
        if (separator != nullptr) {
            char type[128] = {};
            std::sscanf(separator + 3, "%127s", type);
            fat = std::strstr(type, "fat") != nullptr;
        }
    }
    std::fclose(table);
    return fat;
}

TStamp Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return StampOf(now);
}

} // namespace

// A source folder as a thread opened and listed it, and the destination folder of the same name
// when there was one.
struct TFileSystem::TReadFolder {
    TReadFolder(TFd sourceFd, TFd destinationFd)
        : identity(sourceFd.Valid() ? IdentityOf(sourceFd.Get()) : TIdentity{}) {
        if (sourceFd.Valid()) {
            listing = fdopendir(sourceFd.Get());
            if (listing != nullptr)
                sourceFd.Release();
        }
        if (destinationFd.Valid()) {
            destination = std::make_shared<TFolder::THandle>();
            destination->fd = std::move(destinationFd);
        }
    }
    TReadFolder(const TReadFolder&) = delete;
    TReadFolder& operator=(const TReadFolder&) = delete;
    ~TReadFolder() {
        if (listing != nullptr)
            closedir(listing);
    }
    TIdentity identity; // of the source folder
    DIR* listing = nullptr;
    std::shared_ptr<TFolder::THandle> destination;
};

// How the read-ahead opens and reads folders here: relative to descriptors, as the walk does.
struct TFileSystem::TReader {
    using TFolder = TReadFolder;

    std::shared_ptr<TFolder> Open(const TFolder& parent, const std::string& name) const {
        constexpr int flags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        TFd source(openat(dirfd(parent.listing), name.c_str(), O_RDONLY | flags));
        if (!source.Valid())
            return nullptr;
        TFd destination(parent.destination
                            ? openat(parent.destination->fd.Get(), name.c_str(), O_PATH | flags)
                            : -1);
        auto folder = std::make_shared<TFolder>(std::move(source), std::move(destination));
        return folder->listing != nullptr ? folder : nullptr;
    }

    template <typename F> unsigned long List(TFolder& folder, F each) const {
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(folder.listing);
            if (entry == nullptr)
                return static_cast<unsigned long>(errno);
            if (IsDotOrDotDot(entry->d_name))
                continue;
            read_ahead::TListed listed;
            listed.name = entry->d_name;
            listed.kind = KindOfDirent(entry->d_type);
            if (!each(listed))
                return 0;
        }
    }

    bool SourceState(const TFolder& folder, const char* name, read_ahead::TListed& entry) const {
        struct stat attributes;
        if (fstatat(dirfd(folder.listing), name, &attributes, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        entry.state = StateOf(attributes);
        entry.size = static_cast<std::uint64_t>(attributes.st_size);
        entry.stated = true;
        return true;
    }

    bool DestinationState(const TFolder& folder, const char* name, TEntryState& state) const {
        if (!folder.destination)
            return false;
        state = StateOf(folder.destination->fd.Get(), name);
        return state.kind != TKind::Missing;
    }

    // Each holds two descriptors: an eighth of the limit in all, the walk and its staged copies
    // need more.
    std::size_t FoldersAhead() const {
        return std::clamp<std::size_t>(OpenFileLimit() / 16, 4, 1024);
    }

    // A small file the walk will copy: its data is asked for now, without waiting for it, so
    // that the walk finds it in the cache.
    void AskForData(const TFolder& folder, const char* name) const {
        const TFd file(
            openat(dirfd(folder.listing), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.Valid())
            posix_fadvise(file.Get(), 0, 0, POSIX_FADV_WILLNEED);
    }
};

struct TFileSystem::TReadAhead::TThreads : read_ahead::TReadAheadThreads<TReader> {
    using read_ahead::TReadAheadThreads<TReader>::TReadAheadThreads;
};

TFileSystem::TReadAhead::TReadAhead(const std::vector<TWalkPoint>& path,
                                    const std::vector<TIdentity>& excluded, unsigned threads) {
    // Descriptors of their own: the walk's listings keep their positions. The deepest levels
    // only, within what the threads may hold; the walk reads what is left above them itself.
    constexpr int flags = O_DIRECTORY | O_CLOEXEC;
    const std::size_t levels = std::min(path.size(), TReader{}.FoldersAhead() / 2);
    std::vector<TThreads::TCore::TWalkFolder> walkPath(path.size() - levels);
    for (std::size_t i = path.size() - levels; i < path.size(); ++i) {
        const TWalkPoint& point = path[i];
        TFd source(openat(point.source->Fd(), ".", O_RDONLY | flags)); // none when parked
        TFd destination(point.destination->Valid()
                            ? openat(point.destination->handle_->fd.Get(), ".", O_PATH | flags)
                            : -1);
        auto folder = std::make_shared<TReadFolder>(std::move(source), std::move(destination));
        walkPath.push_back({folder->listing != nullptr ? folder : nullptr, point.current});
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
    // The listing holds the folder, and lets go of it when it is parked.
    source.adopted_ = std::move(report->folder);
    source.identity_ = source.adopted_->identity;
    source.known_ = std::move(report);
    destination.handle_ = source.adopted_->destination;
    return true;
}

void TFileSystem::TReadAhead::WaitUntilReadForTesting() {
    threads_->Core().WaitUntilRead();
}

TFileSystem::TListing::TListing(TListing&& other) noexcept
    : fd_(std::move(other.fd_)), dir_(std::exchange(other.dir_, nullptr)), error_(other.error_),
      parked_(other.parked_), identity_(other.identity_), ahead_(std::move(other.ahead_)),
      nextAhead_(other.nextAhead_), adopted_(std::move(other.adopted_)),
      known_(std::move(other.known_)), nextListed_(other.nextListed_), nextKnown_(other.nextKnown_),
      destinationUnread_(other.destinationUnread_) {}

TFileSystem::TListing& TFileSystem::TListing::operator=(TListing&& other) noexcept {
    if (dir_ != nullptr) {
        closedir(dir_);
        fd_.Release();
    }
    fd_ = std::move(other.fd_);
    dir_ = std::exchange(other.dir_, nullptr);
    error_ = other.error_;
    parked_ = other.parked_;
    identity_ = other.identity_;
    ahead_ = std::move(other.ahead_);
    nextAhead_ = other.nextAhead_;
    adopted_ = std::move(other.adopted_);
    known_ = std::move(other.known_);
    nextListed_ = other.nextListed_;
    nextKnown_ = other.nextKnown_;
    destinationUnread_ = other.destinationUnread_;
    return *this;
}

int TFileSystem::TListing::Fd() const {
    return adopted_ ? dirfd(adopted_->listing) : fd_.Get();
}

TFileSystem::TListing::~TListing() {
    if (dir_ != nullptr) {
        closedir(dir_); // closes fd_'s descriptor as well
        fd_.Release();
    }
}

TFileSystem::TFileSystem() = default;
TFileSystem::~TFileSystem() = default;

TFileSystem::TFolder TFileSystem::OpenDestination(const std::string& path) {
    TFd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) {
        destination_.handle_ = std::make_shared<TFolder::THandle>();
        destination_.handle_->fd = std::move(fd);
        // What a killed run left goes now, even if nothing is copied.
        staging_.Sweep(destination_.handle_->fd);
    } else {
        Fail(TSide::Destination);
    }
    return destination_;
}

// Opening first spares the unchanged tree a call per folder.
TFileSystem::TFolder TFileSystem::OpenOrCreateFolder(const TFolder& parent, const char* name,
                                                     bool& created) {
    constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int parentFd = parent.handle_->fd.Get();
    TFd fd(openat(parentFd, name, flags));
    created = false;
    if (!fd.Valid() && errno == ENOENT) {
        created = mkdirat(parentFd, name, 0777) == 0;
        if (created)
            Touch(parent.handle_);
        if (created || errno == EEXIST)
            fd = TFd(openat(parentFd, name, flags));
    }
    TFolder folder;
    if (fd.Valid()) {
        folder.handle_ = std::make_shared<TFolder::THandle>();
        folder.handle_->fd = std::move(fd);
    } else {
        Fail(TSide::Destination);
    }
    return folder;
}

TFileSystem::TListing TFileSystem::OpenListing(const std::string& path) {
    TListing listing;
    listing.fd_ = TFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    OpenDir(listing);
    return listing;
}

TFileSystem::TListing TFileSystem::OpenListing(const TListing& parent, const char* name) {
    TListing listing;
    listing.fd_ = TFd(openat(parent.Fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    OpenDir(listing);
    return listing;
}

void TFileSystem::OpenDir(TListing& listing) const {
    if (listing.fd_.Valid())
        listing.dir_ = fdopendir(listing.fd_.Get());
    if (listing.dir_ == nullptr) {
        Fail(TSide::Source);
        listing.fd_.Reset(-1);
    }
}

bool TFileSystem::Next(TListing& listing, TEntry& entry) {
    if (listing.adopted_ && !listing.parked_) {
        const TFolderReport& report = *listing.known_;
        if (listing.nextListed_ >= report.items.size()) {
            listing.error_ = static_cast<int>(report.error);
            return false;
        }
        const TFolderReport::TItem& item = report.items[listing.nextListed_++];
        entry = {report.NameOf(item), item.states.inSource.kind};
        return true;
    }
    if (listing.parked_ || listing.dir_ == nullptr) {
        if (listing.nextAhead_ >= listing.ahead_.size())
            return false;
        const auto& [name, kind] = listing.ahead_[listing.nextAhead_++];
        entry = {name.c_str(), kind};
        return true;
    }
    for (;;) {
        errno = 0;
        const dirent* found = readdir(listing.dir_);
        if (found == nullptr) {
            listing.error_ = errno;
            return false;
        }
        if (!IsDotOrDotDot(found->d_name)) {
            entry = {found->d_name, KindOfDirent(found->d_type)};
            return true;
        }
    }
}

TEntryState TFileSystem::State(const TListing& folder, const char* name) const {
    const TEntryState state = StateOf(folder.Fd(), name);
    if (state.kind == TKind::Missing)
        Fail(TSide::Source);
    return state;
}

TEntryState TFileSystem::State(const TFolder& folder, const char* name) const {
    return StateOf(folder.handle_->fd.Get(), name);
}

bool TFileSystem::Known(TListing& listing, const char* name, TKnownEntry& known) {
    return listing.known_ && !listing.destinationUnread_ &&
           listing.known_->Find(name, listing.nextKnown_, known);
}

TEntryState TFileSystem::PathState(const std::string& path) {
    return StateOf(AT_FDCWD, path.c_str());
}

std::size_t TFileSystem::FoldersToHoldOpen() {
    // A quarter of the limit: the walk, the read-ahead and the program need the rest.
    return std::clamp<std::size_t>(OpenFileLimit() / 4, 16, 512);
}

std::uint64_t TFileSystem::DiskReadsOfThisThread() {
    rusage usage{};
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? static_cast<std::uint64_t>(usage.ru_inblock) : 0;
}

TIdentity TFileSystem::Identity(const TListing& folder) const {
    return IdentityOfListing(folder);
}

TIdentity TFileSystem::IdentityOfListing(const TListing& folder) {
    if (!folder.identity_)
        folder.identity_ = IdentityOf(folder.Fd());
    return *folder.identity_;
}

TIdentity TFileSystem::Identity(const TFolder& folder) const {
    return IdentityOf(folder.handle_->fd.Get());
}

void TFileSystem::Park(TListing& listing) {
    if (listing.parked_) {
        listing.fd_.Reset(-1); // parked again after a resume
        return;
    }
    IdentityOfListing(listing); // kept for the resume
    TEntry entry;
    while (Next(listing, entry))
        listing.ahead_.emplace_back(entry.name, entry.kind);
    if (listing.dir_ != nullptr) {
        closedir(listing.dir_);
        listing.dir_ = nullptr;
        listing.fd_.Release();
    }
    listing.adopted_.reset();
    listing.parked_ = true;
}

void TFileSystem::Park(TFolder& folder) {
    folder.parked_ = Identity(folder);
    folder.handle_.reset();
}

bool TFileSystem::Resume(TListing& parked, const TListing& child) {
    TFd parent(openat(child.Fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.Valid() || !(IdentityOf(parent.Get()) == IdentityOfListing(parked))) {
        Refuse(TSide::Source, TCause::Moved);
        return false;
    }
    parked.fd_ = std::move(parent);
    return true;
}

bool TFileSystem::Resume(TFolder& parked, const TFolder& child) {
    TFd parent(openat(child.handle_->fd.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.Valid() || !(IdentityOf(parent.Get()) == parked.parked_)) {
        Refuse(TSide::Destination, TCause::Moved);
        return false;
    }
    parked.handle_ = std::make_shared<TFolder::THandle>();
    parked.handle_->fd = std::move(parent);
    return true;
}

std::shared_ptr<TFileSystem::TFolder::THandle> TFileSystem::PlaceFor(const TFolder& destination) {
    // On FAT each new name is looked for through the whole folder: one staging folder holding
    // a batch's temporaries would make every file slower to create than the last.
    TFolder::THandle& folder = *destination.handle_;
    const TDevice* known = DeviceOf(folder);
    const std::optional<std::uint64_t> device = known != nullptr && !known->linearFolders
                                                    ? std::optional<std::uint64_t>(folder.device)
                                                    : std::nullopt;
    switch (staging_.PlaceFor(folder.fd, device, folder.recorded)) {
    case TStaging::TPlace::Staging:
        if (!stagingPlace_) {
            stagingPlace_ = std::make_shared<TFolder::THandle>();
            stagingPlace_->fd =
                TFd(openat(staging_.Folder().Get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
            stagingPlace_->device = static_cast<dev_t>(staging_.FolderDevice());
            stagingPlace_->deviceKnown = true;
        }
        return stagingPlace_;
    case TStaging::TPlace::Beside:
        return destination.handle_;
    case TStaging::TPlace::Failed:
        break;
    }
    fault_ = staging_.LastFault();
    return nullptr;
}

std::vector<std::string> TFileSystem::NamesThatMayClash(const TListing& source,
                                                        const TFolder& destination) {
    if (!FoldsCase(destination))
        return {};
    const TFd folder(openat(source.Fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder.Valid() ? files::NamesIn(folder) : std::vector<std::string>{};
}

bool TFileSystem::FoldsCase(const TFolder& destination) {
    TDevice* device = DeviceOf(*destination.handle_);
    if (device == nullptr)
        return false;
    if (!device->foldsCase) {
        const auto known = [device](const auto& types) {
            return std::find(std::begin(types), std::end(types), device->type) != std::end(types);
        };
        device->foldsCase =
            known(kCaseFolding) || (!known(kCaseKeeping) && ProbeFoldsCase(destination));
    }
    return *device->foldsCase;
}

// Elsewhere (FUSE, network shares) a temporary made where the folder's temporaries go is looked
// up by its name in upper case.
bool TFileSystem::ProbeFoldsCase(const TFolder& destination) {
    const std::shared_ptr<TFolder::THandle> place = PlaceFor(destination);
    if (!place)
        return false;
    const std::string name = staging_.NextTemporaryName();
    const TFd probe(openat(place->fd.Get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!probe.Valid())
        return false;
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    // The name is random: found in upper case, it is the probe (fusefat numbers each lookup
    // anew, so identities do not tell).
    struct stat found;
    const bool folds =
        upper != name && fstatat(place->fd.Get(), upper.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
    unlinkat(place->fd.Get(), name.c_str(), 0);
    return folds;
}

bool TFileSystem::IsStaging(const TIdentity& folder) const {
    return staging_.IsStaging(folder);
}

bool TFileSystem::KnowDevice(TFolder::THandle& folder) {
    if (!folder.deviceKnown) {
        struct stat attributes;
        if (fstat(folder.fd.Get(), &attributes) != 0)
            return false;
        folder.device = attributes.st_dev;
        folder.deviceKnown = true;
    }
    return true;
}

void TFileSystem::Touch(const std::shared_ptr<TFolder::THandle>& folder) {
    if (!KnowDevice(*folder))
        return;
    for (const TTouched& known : touched_) {
        if (known.device == folder->device)
            return;
    }
    touched_.push_back({folder->device, folder, TFd()});
}

// A drive that has no call for permission bits (FUSE without one) is not asked again this run;
// one that refuses some bits (FAT in the kernel, EPERM) may take others, read-only among them.
void TFileSystem::RememberIfPermissionless(TDevice* device, int error) {
    if (device != nullptr && (error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP))
        device->permissionless = true;
}

TFileSystem::TDevice* TFileSystem::DeviceOf(TFolder::THandle& folder) {
    if (!KnowDevice(folder))
        return nullptr;
    for (TDevice& device : devices_) {
        if (device.device == folder.device)
            return &device;
    }
    TDevice device;
    device.device = folder.device;
    struct statfs info;
    device.type = fstatfs(folder.fd.Get(), &info) == 0 ? static_cast<long>(info.f_type) : 0;
    device.foreign = device.type == kFuseMagic || device.type == kNfsMagic ||
                     device.type == kSmbMagic || device.type == kCifsMagic ||
                     device.type == kSmb2Magic;
    device.linearFolders = device.type == kFatMagic || device.type == kExFatMagic ||
                           (device.type == kFuseMagic && IsFatInUserSpace(folder.device));
    device.redatesOnRename = device.type == kFuseMagic && device.linearFolders;
    devices_.push_back(device);
    return &devices_.back();
}

bool TFileSystem::IsForeignFileSystem(TFolder::THandle& folder) {
    const TDevice* device = DeviceOf(folder);
    return device != nullptr && device->foreign;
}

TStageResult TFileSystem::Stage(const TListing& source, const char* name, TKind kind,
                                const TFolder& destination, bool replacing, TStaged& staged) {
    const std::shared_ptr<TFolder::THandle> place = PlaceFor(destination);
    if (!place)
        return TStageResult::Failed;
    Touch(place);
    Touch(destination.handle_);
    staged = {place, staging_.NextTemporaryName(), destination, name, replacing, 0};
    if (kind == TKind::Link) {
        return StageLink(source.Fd(), name, place->fd.Get(), staged.temporary)
                   ? TStageResult::Staged
                   : TStageResult::Failed;
    }
    const TStageResult result =
        StageFile(source.Fd(), name, *place, staged.temporary, staged.bytes, staged.times);
    // Some user-space file systems (fusefat) date a renamed file anew: dated again once in place.
    staged.redate = result == TStageResult::Staged && IsForeignFileSystem(*destination.handle_);
    return result;
}

TStageResult TFileSystem::StageFile(int source, const char* name, TFolder::THandle& place,
                                    const std::string& temporary, std::uint64_t& bytes,
                                    timespec (&dated)[2]) {
    // Non-blocking and checked after opening: a pipe swapped in since the listing
    // must neither block the walk nor be read.
    TFd input(openat(source, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat before;
    if (!input.Valid() || fstat(input.Get(), &before) != 0) {
        Fail(TSide::Source);
        return TStageResult::Failed;
    }
    if (!S_ISREG(before.st_mode)) {
        Refuse(TSide::Source, TCause::SourceChanged);
        return TStageResult::Failed;
    }
    const int folder = place.fd.Get();
    TFd output(openat(folder, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!output.Valid()) {
        Fail(TSide::Destination);
        return TStageResult::Failed;
    }
    bool complete = CopyContent(input.Get(), output.Get(), before);
    TDevice* device = DeviceOf(place);
    if (complete && (device == nullptr || !device->permissionless) &&
        fchmod(output.Get(), before.st_mode & kCarriedPermissions) != 0) {
        if (!IsPermissionUnsupported(errno)) {
            Fail(TSide::Destination);
            complete = false;
        }
        RememberIfPermissionless(device, errno);
    }
    // The clock is read before the source is checked again: a change after that check falls
    // into the clock's step or a later one, which CopyStamp accounts for.
    if (CopyTestHooks().beforeSourceCheck)
        CopyTestHooks().beforeSourceCheck(name);
    const TStamp checkedAt = Now();
    struct stat after;
    const bool unchanged =
        complete && fstat(input.Get(), &after) == 0 && SameContentState(before, after);
    if (complete && !unchanged)
        Refuse(TSide::Source, TCause::SourceChanged);
    if (complete && unchanged) {
        const timespec times[2] = {before.st_atim,
                                   TimespecOf(CopyStamp(StampOf(before.st_mtim), checkedAt))};
        // Where a user-space or network file system stands in between, its syncfs may not
        // reach the data: each file is synced on its own. Where a rename dates the file anew,
        // it is dated once it is in place.
        const bool datedInPlace = device != nullptr && device->redatesOnRename;
        complete = (datedInPlace || futimens(output.Get(), times) == 0) &&
                   (!IsForeignFileSystem(place) || fdatasync(output.Get()) == 0) && output.Close();
        if (!complete)
            Fail(TSide::Destination);
        dated[0] = times[0];
        dated[1] = times[1];
    }
    if (!complete || !unchanged) {
        output.Reset(-1);
        unlinkat(folder, temporary.c_str(), 0);
        return complete ? TStageResult::Changed : TStageResult::Failed;
    }
    bytes = static_cast<std::uint64_t>(before.st_size);
    return TStageResult::Staged;
}

bool TFileSystem::StageLink(int source, const char* name, int place, const std::string& temporary) {
    struct stat attributes;
    char destination[PATH_MAX + 1];
    if (fstatat(source, name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(TSide::Source);
        return false;
    }
    if (!S_ISLNK(attributes.st_mode)) {
        Refuse(TSide::Source, TCause::SourceChanged);
        return false;
    }
    const ssize_t length = readlinkat(source, name, destination, sizeof destination);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof destination) {
        if (length < 0)
            Fail(TSide::Source);
        else
            Refuse(TSide::Source, TCause::SourceChanged); // grew since it was read
        return false;
    }
    destination[length] = '\0';
    if (symlinkat(destination, place, temporary.c_str()) != 0) {
        Fail(TSide::Destination);
        return false;
    }
    const timespec times[2] = {attributes.st_atim,
                               TimespecOf(CopyStamp(StampOf(attributes.st_mtim), Now()))};
    if (utimensat(place, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(TSide::Destination);
        unlinkat(place, temporary.c_str(), 0);
        return false;
    }
    return true;
}

// Holes stay holes where the destination can keep them; a file that ends early (it shrank)
// is found by read(), and the later check of the source counts it as changed.
bool TFileSystem::CopyContent(int input, int output, const struct stat& attributes) {
    const off_t size = attributes.st_size;
    if (size > kLargeFile)
        posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL); // a wider read-ahead
    const bool sparse = static_cast<off_t>(attributes.st_blocks) * 512 < size;
    if (!sparse)
        return CopyRange(input, output, 0, size);
    off_t position = 0;
    while (position < size) {
        const off_t data = lseek(input, position, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // only a hole is left
        if (data < 0)
            return CopyRange(input, output, position, size);
        const off_t hole = lseek(input, data, SEEK_HOLE);
        const off_t end = hole < 0 ? size : std::min(hole, size);
        if (!CopyRange(input, output, data, end))
            return false;
        position = end;
    }
    if (ftruncate(output, size) != 0) {
        Fail(TSide::Destination);
        return false;
    }
    return true;
}

bool TFileSystem::CopyRange(int input, int output, off_t from, off_t to) {
    off_t in = from;
    off_t out = from;
    while (in < to) {
        const ssize_t copied =
            copy_file_range(input, &in, output, &out, static_cast<std::size_t>(to - in), 0);
        if (copied > 0)
            continue;
        if (copied == 0 || IsCopyRangeUnsupported(errno)) {
            // Some file systems report 0 before the end: only read() tells a file that shrank.
            return CopyByReadWrite(input, output, in, to);
        }
        if (errno != EINTR) {
            Fail(IsFullOrReadOnly(errno) ? TSide::Destination : TSide::Source);
            return false;
        }
    }
    return true;
}

bool TFileSystem::CopyByReadWrite(int input, int output, off_t from, off_t to) {
    buffer_.resize(256 * 1024);
    if (lseek(input, from, SEEK_SET) != from) {
        Fail(TSide::Source);
        return false;
    }
    if (lseek(output, from, SEEK_SET) != from) {
        Fail(TSide::Destination);
        return false;
    }
    while (from < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<off_t>(to - from, buffer_.size()));
        const ssize_t got = read(input, buffer_.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            Fail(TSide::Source);
            return false;
        }
        if (got == 0)
            return true;
        if (!WriteAll(output, buffer_.data(), static_cast<std::size_t>(got))) {
            Fail(TSide::Destination);
            return false;
        }
        from += got;
    }
    return true;
}

// FAT behind FUSE searches a folder on the device for every name: temporaries left waiting
// for a batch lengthen every later search, while each copy there is synced on its own anyway.
bool TFileSystem::CommitsEachCopy(const TFolder& destination) {
    const TDevice* device = DeviceOf(*destination.handle_);
    return device != nullptr && device->type == kFuseMagic && device->linearFolders;
}

bool TFileSystem::MakeDurable() {
    bool durable = true;
    for (TTouched& touched : touched_) {
        // syncfs refuses the path-only descriptors that the walk holds for folders; the
        // readable one is kept for the next batch (on FUSE each opening asks the daemon).
        if (!touched.readable.Valid())
            touched.readable =
                TFd(openat(touched.folder->fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!touched.readable.Valid() || syncfs(touched.readable.Get()) != 0) {
            Fail(TSide::Destination);
            durable = false;
        }
    }
    if (CopyTestHooks().syncFails && CopyTestHooks().syncFails()) {
        errno = EIO;
        Fail(TSide::Destination);
        durable = false;
    }
    return durable;
}

bool TFileSystem::Commit(const TStaged& staged) {
    const int from = staged.place->fd.Get();
    const int to = staged.destination.handle_->fd.Get();
    const char* temporary = staged.temporary.c_str();
    const char* name = staged.name.c_str();
    if (CopyTestHooks().beforeCommit)
        CopyTestHooks().beforeCommit(staged.name);
    if (staged.replacing) {
        if (renameat(from, temporary, to, name) == 0)
            return Redate(staged);
        Fail(TSide::Destination);
        Discard(staged);
        return false;
    }
    bool taken = false; // the name was given to another file meanwhile
    TDevice* device = DeviceOf(*staged.destination.handle_);
    const bool refuses = device == nullptr || !device->checksBeforeRenaming;
    if (refuses && renameat2(from, temporary, to, name, RENAME_NOREPLACE) == 0)
        return Redate(staged);
    if (!refuses || errno == EINVAL || errno == ENOSYS) {
        // No rename that refuses to replace here (some FUSE file systems): check, then rename.
        if (device != nullptr)
            device->checksBeforeRenaming = true;
        struct stat existing;
        taken = fstatat(to, name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (!taken && renameat(from, temporary, to, name) == 0)
            return Redate(staged);
    } else {
        taken = errno == EEXIST;
    }
    if (taken)
        Refuse(TSide::Destination, TCause::NameTaken);
    else
        Fail(TSide::Destination);
    Discard(staged);
    return false;
}

bool TFileSystem::SetPermissions(const TFolder& folder, const char* name,
                                 std::uint32_t permissions) {
    TFolder::THandle& handle = *folder.handle_;
    TDevice* device = DeviceOf(handle);
    if (device != nullptr && device->permissionless)
        return true;
    // Never through a link: one put in the copy's place keeps its target's bits.
    if (fchmodat(handle.fd.Get(), name, static_cast<mode_t>(permissions), AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (!IsPermissionUnsupported(errno)) {
        Fail(TSide::Destination);
        return false;
    }
    // A link is refused with EOPNOTSUPP too: only a file's refusal speaks for the drive.
    const int error = errno;
    struct stat attributes;
    if (fstatat(handle.fd.Get(), name, &attributes, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(attributes.st_mode))
        RememberIfPermissionless(device, error);
    return true;
}

bool TFileSystem::Redate(const TStaged& staged) {
    if (!staged.redate)
        return true;
    // Both times: fusefat ignores a call that leaves one of them out.
    if (utimensat(staged.destination.handle_->fd.Get(), staged.name.c_str(), staged.times,
                  AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    Fail(TSide::Destination);
    return false;
}

std::string TFileSystem::DisplayPath(const TFolder& folder, const std::string& name) const {
    std::string path;
    if (folder.Valid()) {
        const std::string link = "/proc/self/fd/" + std::to_string(folder.handle_->fd.Get());
        char target[PATH_MAX];
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof target)
            path.assign(target, static_cast<std::size_t>(length));
    }
    return path.empty() || path == "/" ? path + name : path + "/" + name;
}

void TFileSystem::Discard(const TStaged& staged) {
    unlinkat(staged.place->fd.Get(), staged.temporary.c_str(), 0);
}
