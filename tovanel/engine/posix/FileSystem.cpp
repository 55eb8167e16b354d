#include "engine/FileSystem.h"

#include "engine/CopyTestHooks.h"
#include "engine/FilePrimitives.h"
#include "engine/posix/CopyData.h"
#include "engine/posix/Devices.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using copy_backend::OpenFolderOf;
using copy_backend::TDirStream;
using copy_backend::TOpenFolder;
using native::IdentityOf;
using native::kCarriedPermissions;
using native::KindOfMode;
using native::OpenFileLimit;
using native::PathOf;
using native::StampOf;
using native::StateOf;

constexpr int kFolderFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

timespec TimespecOf(const TStamp& stamp) {
    timespec time{};
    time.tv_sec = static_cast<time_t>(stamp.seconds);
    time.tv_nsec = stamp.nanoseconds;
    return time;
}

// Permission bits that the destination cannot hold (FAT, some network shares) do not stop
// the copy: its content and time still arrive.
bool IsPermissionUnsupported(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// A drive that has no call for permission bits (FUSE without one) is not asked again this run;
// one that refuses some bits (FAT in the kernel, EPERM) may take others, read-only among them.
void RememberIfPermissionless(TDevice* device, int error) {
    if (device != nullptr && (error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP))
        device->permissionless = true;
}

// A file system without hard links (FAT), or one that refuses them across its folders.
bool IsLinkUnsupported(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == EXDEV ||
           error == EMLINK;
}

bool SameContentState(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

} // namespace

// What a run keeps besides the staging folder: the destination it lives in, one folder per
// device written (and a descriptor that syncfs takes), what each device is like.
struct TFileSystem::TSystem {
    explicit TSystem(TFileSystem& owner) : fs(owner) {}

    TFileSystem& fs;
    TFolder destination;
    std::shared_ptr<TOpenFolder> stagingPlace; // the staging folder, once it is used
    struct TTouched {
        dev_t device = 0;
        std::shared_ptr<TOpenFolder> folder;
        TFd readable;
    };
    std::vector<TTouched> touched;
    TDevices devices;
    std::vector<char> buffer;
    std::shared_ptr<TOpenFolder> lastInDestination; // found below the destination just now
    std::uint64_t linksUndated = 0;
    std::uint64_t replacedAside = 0;

    // The folder's device, asked of the system once; false when it cannot say.
    static bool KnowDevice(TOpenFolder& folder) {
        if (!folder.deviceKnown) {
            struct stat attributes;
            if (fstat(folder.fd.Get(), &attributes) != 0)
                return false;
            folder.device = attributes.st_dev;
            folder.deviceKnown = true;
        }
        return true;
    }

    TDevice* DeviceOf(TOpenFolder& folder) {
        return KnowDevice(folder) ? devices.Of(folder.fd, folder.device) : nullptr;
    }

    void Touch(const std::shared_ptr<TOpenFolder>& folder) {
        if (!KnowDevice(*folder))
            return;
        for (const TTouched& known : touched) {
            if (known.device == folder->device)
                return;
        }
        touched.push_back({folder->device, folder, TFd()});
    }

    std::shared_ptr<TOpenFolder> PlaceFor(const TFolder& folder);
    bool FoldsCase(const TFolder& folder);
    bool ProbeFoldsCase(const TFolder& folder);
    // Dates a copy again once in place, where the rename dated it anew.
    TMoved Redate(const TStaged& staged);
    TMoved ReplaceAside(const TStaged& staged);
};

TFileSystem::TFileSystem() : system_(std::make_unique<TSystem>(*this)) {}
TFileSystem::~TFileSystem() = default;

TFileSystem::TFolder TFileSystem::OpenDestination(const std::string& path) {
    TFd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) {
        system_->destination.open = OpenFolderOf(std::move(fd));
        // What a killed run left goes now, even if nothing is copied.
        staging_.Sweep(system_->destination.open->fd);
    } else {
        Fail(TSide::Destination);
    }
    return system_->destination;
}

// Opening first spares the unchanged tree a call per folder.
TFileSystem::TFolder TFileSystem::OpenOrCreateFolder(const TFolder& parent, const char* name,
                                                     bool& created) {
    const int parentFd = parent.open->fd.Get();
    TFd fd(openat(parentFd, name, O_PATH | kFolderFlags));
    created = false;
    if (!fd.Valid() && errno == ENOENT) {
        created = mkdirat(parentFd, name, 0777) == 0;
        if (created)
            system_->Touch(parent.open);
        if (created || errno == EEXIST)
            fd = TFd(openat(parentFd, name, O_PATH | kFolderFlags));
    }
    TFolder folder;
    if (fd.Valid())
        folder.open = OpenFolderOf(std::move(fd));
    else
        Fail(TSide::Destination);
    return folder;
}

TFileSystem::TListing TFileSystem::OpenListing(const std::string& path) {
    TListing listing;
    listing.handle_.stream =
        TDirStream(TFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!listing.handle_.stream.Valid())
        Fail(TSide::Source);
    return listing;
}

TFileSystem::TListing TFileSystem::OpenListing(const TListing& parent, const char* name) {
    TListing listing;
    listing.handle_.stream =
        TDirStream(TFd(openat(parent.handle_.Fd(), name, O_RDONLY | kFolderFlags)));
    if (!listing.handle_.stream.Valid())
        Fail(TSide::Source);
    return listing;
}

bool TFileSystem::NextListed(TListing& listing, TEntry& entry) {
    DIR* dir = listing.handle_.stream.Get();
    if (dir == nullptr)
        return false;
    for (;;) {
        errno = 0;
        const dirent* found = readdir(dir);
        if (found == nullptr) {
            listing.error_ = static_cast<unsigned long>(errno);
            return false;
        }
        if (!native::IsDotOrDotDot(found->d_name)) {
            entry = {found->d_name, native::KindOfDirent(found->d_type)};
            return true;
        }
    }
}

TEntryState TFileSystem::State(const TListing& folder, const char* name) const {
    const TEntryState state = StateOf(folder.handle_.Fd(), name);
    if (state.kind == TKind::Missing)
        Fail(TSide::Source);
    return state;
}

TEntryState TFileSystem::State(const TFolder& folder, const char* name) const {
    return StateOf(folder.open->fd.Get(), name);
}

TEntryState TFileSystem::PathState(const std::string& path) {
    return StateOf(AT_FDCWD, path.c_str());
}

std::size_t TFileSystem::FoldersToHoldOpen() {
    // A quarter of the limit: the walk, the read-ahead and the program need the rest.
    return std::clamp<std::size_t>(OpenFileLimit() / 4, 16, 512);
}

std::size_t TFileSystem::LevelsToHoldOpen() {
    // Two descriptors a level: an eighth of the limit.
    return std::clamp<std::size_t>(OpenFileLimit() / 16, 4, 64);
}

std::uint64_t TFileSystem::LinksUndated() const {
    return system_->linksUndated;
}

TStamp TFileSystem::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return StampOf(now);
}

std::uint64_t TFileSystem::DiskReadsOfThisThread() {
    rusage usage{};
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? static_cast<std::uint64_t>(usage.ru_inblock) : 0;
}

TIdentity TFileSystem::Identity(const TFolder& folder) const {
    return IdentityOf(folder.open->fd.Get());
}

void TFileSystem::Park(TFolder& folder) {
    folder.parked = Identity(folder);
    folder.open.reset();
}

bool TFileSystem::Resume(TListing& parked, const TListing& child) {
    TFd parent(openat(child.handle_.Fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.Valid()) {
        Fail(TSide::Source);
        return false;
    }
    if (!(IdentityOf(parent.Get()) == IdentityOfListing(parked))) {
        Refuse(TSide::Source, TCause::Moved);
        return false;
    }
    parked.handle_.fd = std::move(parent);
    return true;
}

bool TFileSystem::Resume(TFolder& parked, const TFolder& child) {
    TFd parent(openat(child.open->fd.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.Valid()) {
        Fail(TSide::Destination);
        return false;
    }
    if (!(IdentityOf(parent.Get()) == parked.parked)) {
        Refuse(TSide::Destination, TCause::Moved);
        return false;
    }
    parked.open = OpenFolderOf(std::move(parent));
    return true;
}

std::shared_ptr<TOpenFolder> TFileSystem::TSystem::PlaceFor(const TFolder& destination) {
    // On FAT each new name is looked for through the whole folder: one staging folder holding
    // a batch's temporaries would make every file slower to create than the last.
    TOpenFolder& folder = *destination.open;
    const TDevice* known = DeviceOf(folder);
    const std::optional<std::uint64_t> device = known != nullptr && !known->linearFolders
                                                    ? std::optional<std::uint64_t>(folder.device)
                                                    : std::nullopt;
    switch (fs.staging_.PlaceFor(folder.fd, device, folder.recorded)) {
    case TStaging::TPlace::Staging:
        if (!stagingPlace) {
            stagingPlace = OpenFolderOf(
                TFd(openat(fs.staging_.Folder().Get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC)));
            stagingPlace->device = static_cast<dev_t>(fs.staging_.FolderDevice());
            stagingPlace->deviceKnown = true;
        }
        return stagingPlace;
    case TStaging::TPlace::Beside:
        return destination.open;
    case TStaging::TPlace::Failed:
        break;
    }
    fs.fault_ = fs.staging_.LastFault();
    return nullptr;
}

std::vector<std::string> TFileSystem::NamesThatMayClash(const TListing& source,
                                                        const TFolder& destination) {
    if (!system_->FoldsCase(destination))
        return {};
    const TFd folder(openat(source.handle_.Fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder.Valid() ? files::NamesIn(folder) : std::vector<std::string>{};
}

bool TFileSystem::TSystem::FoldsCase(const TFolder& destination) {
    TDevice* device = DeviceOf(*destination.open);
    if (device == nullptr)
        return false;
    if (!device->foldsCase)
        device->foldsCase = ProbeFoldsCase(destination);
    return *device->foldsCase;
}

// Where the file system's type does not tell (FUSE, network shares), a temporary made where the
// folder's temporaries go is looked up by its name in upper case.
bool TFileSystem::TSystem::ProbeFoldsCase(const TFolder& destination) {
    const std::shared_ptr<TOpenFolder> place = PlaceFor(destination);
    if (!place)
        return false;
    const std::string name = fs.staging_.NextTemporaryName();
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

bool TFileSystem::PlaceTemporary(const TFolder& destination, TStaged& staged) {
    staged.place = system_->PlaceFor(destination);
    if (!staged.place)
        return false;
    system_->Touch(staged.place);
    system_->Touch(destination.open);
    staged.temporary = staging_.NextTemporaryName();
    return true;
}

bool TFileSystem::StageLink(const TListing& source, const char* name, TStaged& staged) {
    const int from = source.handle_.Fd();
    const int place = staged.place->fd.Get();
    const char* temporary = staged.temporary.c_str();
    struct stat attributes;
    char target[PATH_MAX + 1];
    if (fstatat(from, name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(TSide::Source);
        return false;
    }
    if (!S_ISLNK(attributes.st_mode)) {
        Refuse(TSide::Source, TCause::SourceChanged);
        return false;
    }
    const ssize_t length = readlinkat(from, name, target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
        if (length < 0)
            Fail(TSide::Source);
        else
            Refuse(TSide::Source, TCause::SourceChanged); // grew since it was read
        return false;
    }
    target[length] = '\0';
    if (symlinkat(target, place, temporary) != 0) {
        Fail(TSide::Destination);
        return false;
    }
    staged.sourceModified = StampOf(attributes.st_mtim);
    // A user-space file system may date a link by its path, which its server follows: the
    // link's target would be dated instead. There a link keeps the time it was made at.
    const TDevice* device = system_->DeviceOf(*staged.place);
    if (device != nullptr && device->userSpace) {
        ++system_->linksUndated;
        return true;
    }
    const timespec times[2] = {
        attributes.st_atim,
        TimespecOf(KeepableTime(staged.destination, CopyStamp(staged.sourceModified, Now())))};
    if (utimensat(place, temporary, times, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(TSide::Destination);
        unlinkat(place, temporary, 0);
        return false;
    }
    return true;
}

bool TFileSystem::OpenSourceFile(const TListing& folder, const char* name, TSourceFile& file) {
    file.handle = TFd(openat(folder.handle_.Fd(), name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.handle.Valid() || fstat(file.handle.Get(), &file.info) != 0) {
        Fail(TSide::Source);
        return false;
    }
    file.kind = KindOfMode(file.info.st_mode);
    file.modified = StampOf(file.info.st_mtim);
    file.size = static_cast<std::uint64_t>(file.info.st_size);
    return true;
}

bool TFileSystem::CreateTemporary(const TStaged& staged, files::TFileHandle& output) {
    output = TFd(openat(staged.place->fd.Get(), staged.temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!output.Valid())
        Fail(TSide::Destination);
    return output.Valid();
}

bool TFileSystem::CopyContent(const TSourceFile& input, const files::TFileHandle& output) {
    TSide failedSide = TSide::Source;
    if (CopyData(input.handle.Get(), output.Get(), input.info, system_->buffer, failedSide, stop_,
                 checksummer_ ? &*checksummer_ : nullptr))
        return true;
    if (StopAsked())
        Refuse(TSide::Source, TCause::Stopped);
    else
        Fail(failedSide);
    return false;
}

bool TFileSystem::SourceUnchanged(const TSourceFile& input) const {
    struct stat now;
    return fstat(input.handle.Get(), &now) == 0 && SameContentState(input.info, now);
}

bool TFileSystem::FinishCopy(const TSourceFile& input, files::TFileHandle& output,
                             const TStamp& stamp, TStaged& staged) {
    TDevice* device = system_->DeviceOf(*staged.place);
    if ((device == nullptr || !device->permissionless) &&
        fchmod(output.Get(), input.info.st_mode & kCarriedPermissions) != 0) {
        if (!IsPermissionUnsupported(errno)) {
            Fail(TSide::Destination);
            return false;
        }
        RememberIfPermissionless(device, errno);
    }
    staged.times[0] = input.info.st_atim;
    staged.times[1] = TimespecOf(stamp);
    // Where a user-space or network file system stands in between, its syncfs may not reach
    // the data: each file is synced on its own. Where a rename dates the file anew (fusefat),
    // it is dated once it is in place.
    const bool foreign = device != nullptr && device->foreign;
    const bool datedInPlace = device != nullptr && device->redatesOnRename;
    const TDevice* destination = system_->DeviceOf(*staged.destination.open);
    staged.redate = destination != nullptr && destination->foreign;
    if ((datedInPlace || futimens(output.Get(), staged.times) == 0) &&
        (!foreign || fdatasync(output.Get()) == 0) && output.Close())
        return true;
    Fail(TSide::Destination);
    return false;
}

// FAT behind FUSE searches a folder on the device for every name: temporaries left waiting
// for a batch lengthen every later search, while each copy there is synced on its own anyway.
bool TFileSystem::CommitsEachCopy(const TFolder& destination) {
    const TDevice* device = system_->DeviceOf(*destination.open);
    return device != nullptr && device->userSpaceFat;
}

const files::TFolderHandle& TFileSystem::DestinationHandle() const {
    return system_->destination.open->fd;
}

files::TFolderHandle TFileSystem::HandleOf(const TFolder& folder) const {
    return files::Reopen(folder.open->fd);
}

bool TFileSystem::FoldsCase(const TFolder& destination) {
    return system_->FoldsCase(destination);
}

bool TFileSystem::KeepOldCopy(const TFolder& folder, const std::string& name,
                              const TFolder& versions) {
    const int from = folder.open->fd.Get();
    const int to = versions.open->fd.Get();
    if (linkat(from, name.c_str(), to, name.c_str(), 0) == 0 || errno == ENOENT) {
        system_->Touch(versions.open);
        return true;
    }
    // No hard links here (FAT, some shares): the old copy itself moves.
    const bool noLinks =
        errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK;
    if (noLinks && renameat(from, name.c_str(), to, name.c_str()) == 0) {
        system_->Touch(versions.open);
        system_->Touch(folder.open);
        return true;
    }
    Fail(TSide::Destination);
    return false;
}

bool TFileSystem::MakeDurable() {
    system_->lastInDestination.reset(); // each batch asks again
    bool durable = true;
    for (TSystem::TTouched& touched : system_->touched) {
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
        Fail(TSide::Destination, EIO);
        durable = false;
    }
    return durable;
}

TFileSystem::TMoved TFileSystem::MoveIntoPlace(const TStaged& staged) {
    const int from = staged.place->fd.Get();
    const int to = staged.destination.open->fd.Get();
    const char* temporary = staged.temporary.c_str();
    const char* name = staged.name.c_str();
    TDevice* device = system_->DeviceOf(*staged.destination.open);
    if (staged.replacing) {
        const bool refused = device != nullptr && device->replaceRefused;
        if (!refused && renameat(from, temporary, to, name) == 0)
            return system_->Redate(staged);
        // An SFTP share without its rename that replaces refuses one over an existing file.
        if (device != nullptr && device->userSpace && (refused || errno == EPERM)) {
            device->replaceRefused = true;
            return system_->ReplaceAside(staged);
        }
        Fail(TSide::Destination);
        return TMoved::Failed;
    }
    const bool refuses = device == nullptr || !device->checksBeforeRenaming;
    if (refuses && renameat2(from, temporary, to, name, RENAME_NOREPLACE) == 0)
        return system_->Redate(staged);
    if (refuses && errno != EINVAL && errno != ENOSYS) {
        if (errno == EEXIST)
            return TMoved::NameTaken;
        Fail(TSide::Destination);
        return TMoved::Failed;
    }
    // No rename that refuses to replace here (some FUSE file systems). A hard link refuses a
    // name taken meanwhile as well; where there are none (FAT), the name is checked, then the
    // temporary renamed: another writer's file made between the two would be replaced.
    if (device != nullptr)
        device->checksBeforeRenaming = true;
    const auto anotherWriter = [&staged] {
        if (CopyTestHooks().beforeTakingTheName)
            CopyTestHooks().beforeTakingTheName(staged.name);
    };
    if (device == nullptr || !device->linkless) {
        anotherWriter();
        if (linkat(from, temporary, to, name, 0) == 0) {
            unlinkat(from, temporary, 0);
            return system_->Redate(staged);
        }
        if (errno == EEXIST)
            return TMoved::NameTaken;
        if (!IsLinkUnsupported(errno)) {
            Fail(TSide::Destination);
            return TMoved::Failed;
        }
        if (device != nullptr)
            device->linkless = true;
    }
    struct stat existing;
    if (fstatat(to, name, &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return TMoved::NameTaken;
    anotherWriter();
    if (renameat(from, temporary, to, name) == 0)
        return system_->Redate(staged);
    Fail(TSide::Destination);
    return TMoved::Failed;
}

// Where a rename cannot replace a file, the old copy is first renamed aside under a temporary name
// in its folder, which the run's record names first: a run killed in between leaves it where the
// next run removes it, and the path without a copy until that run copies the file again.
TFileSystem::TMoved TFileSystem::TSystem::ReplaceAside(const TStaged& staged) {
    TOpenFolder& folder = *staged.destination.open;
    if (fs.staging_.PlaceFor(folder.fd, std::nullopt, folder.recorded) !=
        TStaging::TPlace::Beside) {
        fs.fault_ = fs.staging_.LastFault();
        return TMoved::Failed;
    }
    const int to = folder.fd.Get();
    const std::string aside = fs.staging_.NextTemporaryName();
    const char* name = staged.name.c_str();
    if (renameat(to, name, to, aside.c_str()) != 0) {
        fs.Fail(TSide::Destination);
        return TMoved::Failed;
    }
    if (renameat(staged.place->fd.Get(), staged.temporary.c_str(), to, name) != 0) {
        fs.Fail(TSide::Destination);
        renameat(to, aside.c_str(), to, name); // the old copy back where it was
        return TMoved::Failed;
    }
    unlinkat(to, aside.c_str(), 0);
    ++replacedAside;
    return Redate(staged);
}

std::uint64_t TFileSystem::ReplacedAside() const {
    return system_->replacedAside;
}

// Folders are held by descriptor: one moved out of the backup would still take copies. Asked
// once for the copies of one folder that come one after another; a path too long for the system
// to say cannot tell, and the folder is taken as where it was.
bool TFileSystem::StillInDestination(const TFolder& folder) {
    if (folder.open == system_->lastInDestination)
        return true;
    const std::optional<std::string> top = PathOf(system_->destination.open->fd.Get());
    const std::optional<std::string> path = PathOf(folder.open->fd.Get());
    if (top && path && *top != "/" && *path != *top && path->rfind(*top + "/", 0) != 0)
        return false;
    system_->lastInDestination = folder.open;
    return true;
}

TStamp TFileSystem::KeepableTime(const TFolder& destination, const TStamp& time) {
    const TDevice* device = system_->DeviceOf(*destination.open);
    return device != nullptr && device->linearFolders ? WithinFatRange(time) : time;
}

bool TFileSystem::SetPermissions(const TFolder& folder, const char* name,
                                 std::uint32_t permissions) {
    TOpenFolder& open = *folder.open;
    TDevice* device = system_->DeviceOf(open);
    if (device != nullptr && device->permissionless)
        return true;
    // Never through a link: one put in the copy's place keeps its target's bits.
    if (fchmodat(open.fd.Get(), name, static_cast<mode_t>(permissions), AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (!IsPermissionUnsupported(errno)) {
        Fail(TSide::Destination);
        return false;
    }
    // A link is refused with EOPNOTSUPP too: only a file's refusal speaks for the drive.
    const int error = errno;
    struct stat attributes;
    if (fstatat(open.fd.Get(), name, &attributes, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(attributes.st_mode))
        RememberIfPermissionless(device, error);
    return true;
}

TFileSystem::TMoved TFileSystem::TSystem::Redate(const TStaged& staged) {
    if (!staged.redate)
        return TMoved::Moved;
    // Both times: fusefat ignores a call that leaves one of them out.
    if (utimensat(staged.destination.open->fd.Get(), staged.name.c_str(), staged.times,
                  AT_SYMLINK_NOFOLLOW) == 0)
        return TMoved::Moved;
    fs.Fail(TSide::Destination);
    return TMoved::Failed;
}

void TFileSystem::Discard(const TStaged& staged) {
    unlinkat(staged.place->fd.Get(), staged.temporary.c_str(), 0);
}

bool TFileSystem::IsDiskFull(const TFault& fault) {
    return fault.side == TSide::Destination && fault.cause == TCause::System &&
           (fault.code == ENOSPC || fault.code == EDQUOT);
}

std::string TFileSystem::DisplayPath(const TFolder& folder, const std::string& name) const {
    const std::string path =
        folder.Valid() ? PathOf(folder.open->fd.Get()).value_or("") : std::string();
    return path.empty() || path == "/" ? path + name : path + "/" + name;
}
