// What the copy's backend holds on POSIX systems. Every call is relative to an open folder
// descriptor, so no path of the tree is ever built, neither the path length limit nor a rename
// above the walk can derail it, and links and special files are never opened.
#pragma once

#include "engine/Checksum.h"
#include "engine/CopyTypes.h"
#include "engine/ReadAhead.h"
#include "engine/posix/FileHandles.h"
#include "engine/posix/NativeCalls.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace copy_backend {

constexpr char kSeparators[] = "/";

// An open file as the system describes it.
using TFileInfo = struct stat;

// An open destination folder, shared by the walk and the staged copies that wait to go in it.
struct TOpenFolder {
    TFd fd;
    dev_t device = 0;
    bool deviceKnown = false;
    bool recorded = false; // named in the record of temporaries written beside files
};

inline std::shared_ptr<TOpenFolder> OpenFolderOf(TFd fd) {
    auto folder = std::make_shared<TOpenFolder>();
    folder->fd = std::move(fd);
    return folder;
}

// A destination folder of the walk.
struct TFolder {
    bool Valid() const { return open != nullptr; }
    std::shared_ptr<TOpenFolder> open;
    TIdentity parked; // the folder to come back to after parking
};

// A folder's entries being read; closes its descriptor with it.
class TDirStream {
public:
    TDirStream() = default;
    explicit TDirStream(TFd folder) {
        if (folder.Valid() && (dir_ = fdopendir(folder.Get())) != nullptr)
            folder.Release();
    }
    TDirStream(TDirStream&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
    TDirStream& operator=(TDirStream&& other) noexcept {
        std::swap(dir_, other.dir_);
        return *this;
    }
    TDirStream(const TDirStream&) = delete;
    TDirStream& operator=(const TDirStream&) = delete;
    ~TDirStream() {
        if (dir_ != nullptr)
            closedir(dir_);
    }
    bool Valid() const { return dir_ != nullptr; }
    DIR* Get() const { return dir_; }
    int Fd() const { return dir_ != nullptr ? dirfd(dir_) : -1; }

private:
    DIR* dir_ = nullptr;
};

// A source folder as a read-ahead thread opened and listed it, and the destination folder of
// the same name when there was one.
struct TReadFolder {
    TReadFolder(TFd sourceFd, TFd destinationFd);
    TIdentity identity; // of the source folder
    TDirStream listing;
    std::shared_ptr<TOpenFolder> destination;
};

// A source folder being listed: by the walk, as a thread opened it, or (resumed after parking)
// only held as the parent of the folder the walk is in.
struct TListingHandle {
    bool Valid() const { return stream.Valid() || adopted != nullptr; }
    int Fd() const {
        return adopted ? adopted->listing.Fd() : stream.Valid() ? stream.Fd() : fd.Get();
    }
    TIdentity Identity() const { return native::IdentityOf(Fd()); }
    // Lets go of its descriptors: what is left of its entries was read.
    void Park() { *this = TListingHandle(); }

    TFd fd; // resumed
    TDirStream stream;
    std::shared_ptr<TReadFolder> adopted;
};

struct TStaged {
    std::shared_ptr<TOpenFolder> place; // the folder that holds the temporary
    std::string temporary;
    TFolder destination;
    std::string name;
    bool replacing = false;
    std::uint64_t bytes = 0;
    TStamp sourceModified;             // of what the copy holds
    TStamp copyModified;               // the time the copy is given
    std::optional<TChecksum> checksum; // of the bytes written, where asked for
    timespec times[2] = {};            // access and modification time of the copy
    bool redate = false;               // the file system may date the file anew when it is renamed
};

// How the read-ahead opens and reads folders here: relative to descriptors, as the walk does
// (the reader engine/ReadAhead.h asks for).
struct TReader {
    using TFolder = TReadFolder;

    std::shared_ptr<TFolder> Open(const TFolder& parent, const std::string& name) const;
    template <typename F> unsigned long List(TFolder& folder, F each) const {
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(folder.listing.Get());
            if (entry == nullptr)
                return static_cast<unsigned long>(errno);
            if (native::IsDotOrDotDot(entry->d_name))
                continue;
            read_ahead::TListed listed;
            listed.name = entry->d_name;
            listed.kind = native::KindOfDirent(entry->d_type);
            if (!each(listed))
                return 0;
        }
    }
    bool SourceState(const TFolder& folder, const char* name, read_ahead::TListed& entry) const;
    bool DestinationState(const TFolder& folder, const char* name, TEntryState& state) const;
    std::size_t FoldersAhead() const;
    void AskForData(const TFolder& folder, const char* name) const;

    // The walk's folder, with descriptors of its own so that the walk's listing keeps its
    // position; none when it is parked.
    std::shared_ptr<TFolder> FolderOfWalk(const TListingHandle& source, const TIdentity& identity,
                                          const copy_backend::TFolder& destination) const;
    // The walk takes a folder as a thread opened it.
    static void Adopt(std::shared_ptr<TFolder> folder, TListingHandle& source,
                      copy_backend::TFolder& destination);
};

} // namespace copy_backend
