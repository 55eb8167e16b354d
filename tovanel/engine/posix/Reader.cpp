// How the read-ahead opens and reads folders on POSIX systems: relative to descriptors, as the
// walk does.
#include "engine/FileSystem.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using native::IdentityOf;
using native::OpenFileLimit;
using native::StateOf;

constexpr int kFolderFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

copy_backend::TReadFolder::TReadFolder(TFd sourceFd, TFd destinationFd)
    : identity(sourceFd.Valid() ? IdentityOf(sourceFd.Get()) : TIdentity{}),
      listing(std::move(sourceFd)),
      destination(destinationFd.Valid() ? OpenFolderOf(std::move(destinationFd)) : nullptr) {}

namespace copy_backend {

std::shared_ptr<TReadFolder> TReader::Open(const TReadFolder& parent,
                                           const std::string& name) const {
    TFd source(openat(parent.listing.Fd(), name.c_str(), O_RDONLY | kFolderFlags));
    if (!source.Valid())
        return nullptr;
    TFd destination(parent.destination
                        ? openat(parent.destination->fd.Get(), name.c_str(), O_PATH | kFolderFlags)
                        : -1);
    auto folder = std::make_shared<TReadFolder>(std::move(source), std::move(destination));
    return folder->listing.Valid() ? folder : nullptr;
}

bool TReader::SourceState(const TReadFolder& folder, const char* name,
                          read_ahead::TListed& entry) const {
    struct stat attributes;
    if (fstatat(folder.listing.Fd(), name, &attributes, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    entry.state = StateOf(attributes);
    entry.size = static_cast<std::uint64_t>(attributes.st_size);
    entry.stated = true;
    return true;
}

bool TReader::DestinationState(const TReadFolder& folder, const char* name,
                               TEntryState& state) const {
    if (!folder.destination)
        return false;
    state = StateOf(folder.destination->fd.Get(), name);
    return state.kind != TKind::Missing;
}

// Each holds two descriptors: an eighth of the limit in all, the walk and its staged copies
// need more.
std::size_t TReader::FoldersAhead() const {
    return std::clamp<std::size_t>(OpenFileLimit() / 16, 4, 1024);
}

// A small file the walk will copy: its data is asked for now, without waiting for it, so that
// the walk finds it in the cache.
void TReader::AskForData(const TReadFolder& folder, const char* name) const {
    const TFd file(
        openat(folder.listing.Fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Valid())
        posix_fadvise(file.Get(), 0, 0, POSIX_FADV_WILLNEED);
}

std::shared_ptr<TReadFolder> TReader::FolderOfWalk(const TListingHandle& source, const TIdentity&,
                                                   const copy_backend::TFolder& destination) const {
    TFd sourceFd(openat(source.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TFd destinationFd(destination.Valid() ? openat(destination.open->fd.Get(), ".",
                                                   O_PATH | O_DIRECTORY | O_CLOEXEC)
                                          : -1);
    auto folder = std::make_shared<TReadFolder>(std::move(sourceFd), std::move(destinationFd));
    return folder->listing.Valid() ? folder : nullptr;
}

void TReader::Adopt(std::shared_ptr<TReadFolder> folder, TListingHandle& source,
                    copy_backend::TFolder& destination) {
    destination.open = folder->destination;
    source.adopted = std::move(folder);
}

} // namespace copy_backend
