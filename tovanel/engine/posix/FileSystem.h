// The copy's file-system backend on POSIX systems: every call is relative to an open folder
// descriptor, so no path of the tree is ever built, neither the path length limit nor a rename
// above the walk can derail it, and links and special files are never opened.
#pragma once

#include "engine/CopyTypes.h"
#include "engine/Staging.h"
#include "engine/posix/FileHandles.h"

#include <cerrno>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace read_ahead {
template <typename TFolder> struct TReport;
}

class TFileSystem {
    struct TReadFolder;
    struct TReader;
    using TFolderReport = read_ahead::TReport<TReadFolder>;

public:
    // What separates the components of a path.
    static constexpr char kSeparators[] = "/";

    // A destination folder. Copies share it with the staged files that wait to be put in it.
    class TFolder {
    public:
        bool Valid() const { return handle_ != nullptr; }

    private:
        friend class TFileSystem;
        struct THandle {
            TFd fd;
            dev_t device = 0;
            bool deviceKnown = false;
            bool recorded = false; // named in the record of temporaries written beside files
        };
        std::shared_ptr<THandle> handle_;
        TIdentity parked_; // the folder to come back to after parking
    };

    // A source folder being read. Parking reads the rest of its entries ahead and lets go of
    // its descriptors, so that the depth of a tree is not bound by the open-file limit.
    class TListing {
    public:
        TListing() = default;
        TListing(TListing&& other) noexcept;
        TListing& operator=(TListing&& other) noexcept;
        TListing(const TListing&) = delete;
        TListing& operator=(const TListing&) = delete;
        ~TListing();

        bool Valid() const { return fd_.Valid() || parked_ || adopted_; }
        bool Failed() const { return error_ != 0; }
        // Why reading its entries failed.
        TFault Fault() const { return {TSide::Source, TCause::System, unsigned(error_)}; }

    private:
        friend class TFileSystem;
        int Fd() const;

        TFd fd_;
        DIR* dir_ = nullptr;
        int error_ = 0; // of the read that failed
        bool parked_ = false;
        mutable std::optional<TIdentity> identity_; // read once: the walk and the read-ahead ask
        std::vector<std::pair<std::string, TKind>> ahead_;
        std::size_t nextAhead_ = 0;
        // Read by the read-ahead: the folder as a thread opened it, and what it read there.
        std::shared_ptr<TReadFolder> adopted_;
        std::shared_ptr<const TFolderReport> known_;
        std::size_t nextListed_ = 0;
        std::size_t nextKnown_ = 0;
        bool destinationUnread_ =
            false; // the thread found no destination folder; one appeared since
    };

    struct TEntry {
        const char* name = nullptr;
        TKind kind = TKind::Unknown;
    };

    // A complete copy under a temporary name, waiting to be made durable and put in place.
    struct TStaged {
        std::shared_ptr<TFolder::THandle> place; // the folder that holds the temporary
        std::string temporary;
        TFolder destination;
        std::string name;
        bool replacing = false;
        std::uint64_t bytes = 0;
        timespec times[2] = {}; // access and modification time of the copy
        bool redate = false;    // the file system may date the file anew when it is renamed
    };

    // Where the walk is in one of its open folders.
    struct TWalkPoint {
        const TListing* source = nullptr;
        const TFolder* destination = nullptr;
        std::string current; // the entry the walk is at (the subfolder it is in); empty: none yet
    };

    // Reads the rest of a tree on a few threads while it lives, ahead of the walk and in the
    // walk's order, so that a cold disk or a slow link serves many calls at once and a cached
    // tree is read on every core. It only reads: the walk takes each folder as a thread opened
    // and listed it, with the attributes read there, as if it had asked itself, and decides alone.
    class TReadAhead {
    public:
        // Starts at the walk's position: path runs from the top folder to the current one,
        // whose current entry the walk has not entered yet.
        TReadAhead(const std::vector<TWalkPoint>& path, const std::vector<TIdentity>& excluded,
                   unsigned threads);
        ~TReadAhead();
        TReadAhead(const TReadAhead&) = delete;
        TReadAhead& operator=(const TReadAhead&) = delete;
        // The walk has read so much file data: the threads may ask for as much more.
        void FileRead(std::uint64_t bytes);
        // The walk enters a subfolder: when a thread has read it, the walk takes it as the
        // thread opened it, source and (when there was one) destination; while a thread is
        // still at it, the walk reads the next folder itself. False when no thread read it:
        // the walk opens it itself.
        bool Adopt(const TListing& parent, const std::string& name, TListing& source,
                   TFolder& destination);
        // Until the threads have read all they may read ahead of the walk.
        void WaitUntilReadForTesting();

    private:
        struct TThreads;
        std::unique_ptr<TThreads> threads_;
    };

    TFileSystem();
    ~TFileSystem();
    TFileSystem(const TFileSystem&) = delete;
    TFileSystem& operator=(const TFileSystem&) = delete;

    // The pair's destination folder; temporaries are staged in a folder of their own below it.
    // What killed runs left there goes now.
    TFolder OpenDestination(const std::string& path);
    TFolder OpenOrCreateFolder(const TFolder& parent, const char* name, bool& created);
    TListing OpenListing(const std::string& path);
    TListing OpenListing(const TListing& parent, const char* name);
    // The next entry, false at the end or on a read error (then listing.Failed()).
    bool Next(TListing& listing, TEntry& entry);

    TEntryState State(const TListing& folder, const char* name) const;
    TEntryState State(const TFolder& folder, const char* name) const;
    // An entry's attributes as the read-ahead read them, asked for in listing order; false when
    // it has none for the entry (the walk then asks itself).
    static bool Known(TListing& listing, const char* name, TKnownEntry& known);
    // The destination folder of an adopted listing was made by someone else after the thread found
    // none: what it read of the destination side does not hold.
    static void DestinationAppeared(TListing& listing) { listing.destinationUnread_ = true; }
    static TEntryState PathState(const std::string& path);
    // How many folders staged copies may keep open, within the process's descriptor limit.
    static std::size_t FoldersToHoldOpen();
    // Blocks the calling thread has read from disks so far: it changes only when a call missed
    // the page cache.
    static std::uint64_t DiskReadsOfThisThread();
    TIdentity Identity(const TListing& folder) const;
    TIdentity Identity(const TFolder& folder) const;
    // The staging folder of this copy: never read as a source.
    bool IsStaging(const TIdentity& folder) const;
    // The source folder's names where the destination folder takes names differing only in case
    // for one; none where it tells them apart.
    std::vector<std::string> NamesThatMayClash(const TListing& source, const TFolder& destination);

    void Park(TListing& listing);
    void Park(TFolder& folder);
    // Reopens a parked folder as the parent of its open child; false when it is no longer there.
    bool Resume(TListing& parked, const TListing& child);
    bool Resume(TFolder& parked, const TFolder& child);

    // Writes the source file or link completely under a temporary name; nothing of an earlier
    // copy is touched.
    TStageResult Stage(const TListing& source, const char* name, TKind kind,
                       const TFolder& destination, bool replacing, TStaged& staged);
    // Everything staged, created and put in place so far reaches stable storage.
    bool MakeDurable();
    // Copies into this folder are best put in place one by one, not in batches.
    bool CommitsEachCopy(const TFolder& destination);
    // Puts a durable staged copy in place: atomically over an older copy, and never over
    // anything that appeared meanwhile where there was none.
    bool Commit(const TStaged& staged);
    void Discard(const TStaged& staged);
    // Gives an up-to-date copy its source's permissions; true also where the drive keeps none.
    bool SetPermissions(const TFolder& folder, const char* name, std::uint32_t permissions);

    // Why the last call that failed here failed; set only on failures.
    const TFault& LastFault() const { return fault_; }
    // Writing failed for want of room: the drive or the user's quota is full.
    static bool IsDiskFull(const TFault& fault) {
        return fault.side == TSide::Destination && fault.cause == TCause::System &&
               (fault.code == ENOSPC || fault.code == EDQUOT);
    }
    // The full path of an entry of a destination folder, as far as the system still knows it.
    std::string DisplayPath(const TFolder& folder, const std::string& name) const;

private:
    // Keeps errno as the reason of the failure at hand.
    void Fail(TSide side) const { fault_ = {side, TCause::System, unsigned(errno)}; }
    void Refuse(TSide side, TCause cause) const { fault_ = {side, cause, 0}; }

    static TIdentity IdentityOfListing(const TListing& folder);
    std::shared_ptr<TFolder::THandle> PlaceFor(const TFolder& destination);
    // The folder's device, asked of the system once; false when it cannot say.
    static bool KnowDevice(TFolder::THandle& folder);
    void Touch(const std::shared_ptr<TFolder::THandle>& folder);
    // What a device's file system is like, asked once a run.
    struct TDevice {
        dev_t device = 0;
        long type = 0;                     // as statfs names it
        bool foreign = false;              // behind a user-space daemon or a network
        bool linearFolders = false;        // FAT: a name is looked for through the whole folder
        bool permissionless = false;       // refused permission bits
        bool checksBeforeRenaming = false; // refused a rename that does not replace
        bool redatesOnRename = false;      // fusefat: a renamed file takes the time of the rename
        std::optional<bool> foldsCase;
    };
    TDevice* DeviceOf(TFolder::THandle& folder);
    static void RememberIfPermissionless(TDevice* device, int error);
    bool IsForeignFileSystem(TFolder::THandle& folder);
    bool FoldsCase(const TFolder& destination);
    bool ProbeFoldsCase(const TFolder& destination);
    TStageResult StageFile(int source, const char* name, TFolder::THandle& place,
                           const std::string& temporary, std::uint64_t& bytes,
                           timespec (&dated)[2]);
    bool Redate(const TStaged& staged);
    void OpenDir(TListing& listing) const;
    bool StageLink(int source, const char* name, int place, const std::string& temporary);
    bool CopyContent(int input, int output, const struct stat& attributes);
    bool CopyRange(int input, int output, off_t from, off_t to);
    bool CopyByReadWrite(int input, int output, off_t from, off_t to);

    TFolder destination_;
    TStaging staging_;                               // lives within destination_
    std::shared_ptr<TFolder::THandle> stagingPlace_; // the staging folder, once it is used
    // One folder per device written, and a descriptor that syncfs takes.
    struct TTouched {
        dev_t device = 0;
        std::shared_ptr<TFolder::THandle> folder;
        TFd readable;
    };
    std::vector<TTouched> touched_;
    std::deque<TDevice> devices_; // grows without moving what DeviceOf handed out
    std::vector<char> buffer_;
    mutable TFault fault_;
};
