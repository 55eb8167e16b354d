// The copy's file-system backend, declared once: how the walk lists source folders and asks
// what is there, and how a copy is staged, made durable and put in place. What is the same on
// every system (the listing's cursor over what was read ahead, parking, the read-ahead's hand-over)
// is written in engine/FileSystem.cpp; each system's folder (engine/posix, engine/win32)
// implements the rest over its own calls, and its header (named by CMake in
// TOVANEL_COPY_BACKEND) supplies the handles below.
#pragma once

#include "engine/Checksum.h"
#include "engine/CopyTypes.h"
#include "engine/Staging.h"

class TFileSystem;

#include TOVANEL_COPY_BACKEND

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TFileSystem {
    using TFolderReport = read_ahead::TReport<copy_backend::TReadFolder>;

public:
    // What separates the components of a path.
    static constexpr const char* kSeparators = copy_backend::kSeparators;

    // A destination folder. Copies share it with the staged files that wait to be put in it.
    using TFolder = copy_backend::TFolder;

    // A source folder being read. Parking reads the rest of its entries ahead and lets go of
    // what the system holds open for it, so that the depth of a tree is not bound by the
    // system's limits.
    class TListing {
    public:
        bool Valid() const { return handle_.Valid() || parked_ || known_ != nullptr; }
        bool Failed() const { return error_ != 0; }
        // Why reading its entries failed.
        TFault Fault() const { return {TSide::Source, TCause::System, error_}; }

    private:
        friend class TFileSystem;
        copy_backend::TListingHandle handle_;
        unsigned long error_ = 0; // of the read that failed
        bool parked_ = false;
        mutable std::optional<TIdentity> identity_; // read once: the walk and the read-ahead ask
        std::vector<std::pair<std::string, TKind>> ahead_;
        std::size_t nextAhead_ = 0;
        // Listed by the read-ahead: every entry with its attributes, read there.
        std::shared_ptr<const TFolderReport> known_;
        std::size_t nextListed_ = 0;
        std::size_t nextKnown_ = 0;
        bool destinationUnread_ = false; // the thread found no destination folder; one appeared
    };

    struct TEntry {
        const char* name = nullptr;
        TKind kind = TKind::Unknown;
    };

    // A complete copy under a temporary name, waiting to be made durable and put in place.
    using TStaged = copy_backend::TStaged;

    // Where the walk is in one of its open folders.
    struct TWalkPoint {
        const TListing* source = nullptr;
        const TFolder* destination = nullptr;
        std::string current; // the entry the walk is at (the subfolder it is in); empty: none yet
    };

    // Reads the rest of a tree on a few threads while it lives, ahead of the walk and in the
    // walk's order (engine/ReadAhead.h), so that a cold disk or a slow link serves many calls
    // at once and a cached tree is read on every core. It only reads: the walk takes each
    // folder as a thread opened and listed it, with the attributes read there on both sides,
    // as if it had asked itself, and decides alone.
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
    // The destination folder of an adopted listing was made by someone else after the thread
    // found none: what it read of the destination side does not hold.
    static void DestinationAppeared(TListing& listing) { listing.destinationUnread_ = true; }
    static TEntryState PathState(const std::string& path);
    // How many folders staged copies may keep open, and how many levels of the walk may stay
    // open before it parks their ancestors, within what the system allows a process.
    static std::size_t FoldersToHoldOpen();
    static std::size_t LevelsToHoldOpen();
    // Blocks the calling thread has read from disks so far: it changes only when a call missed
    // the page cache (0 where the system does not count them).
    static std::uint64_t DiskReadsOfThisThread();
    TIdentity Identity(const TListing& folder) const;
    TIdentity Identity(const TFolder& folder) const;
    // The staging folder of this copy: never read as a source.
    bool IsStaging(const TIdentity& folder) const { return staging_.IsStaging(folder); }
    // Folders with the staging folder's names left alone because another user owns them.
    const std::vector<std::string>& StagingFoldersLeftAlone() const {
        return staging_.FoldersLeftAlone();
    }
    // The source folder's names where the destination folder may take names differing only in
    // case for one; none where it tells them apart.
    std::vector<std::string> NamesThatMayClash(const TListing& source, const TFolder& destination);

    void Park(TListing& listing);
    void Park(TFolder& folder);
    // Takes a parked folder up again as the parent of its open child; false when it is no
    // longer the folder it was.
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
    // Keeps the copy named `name` in `folder` under the same name in `versions` as well: linked
    // where the drive has hard links (the path holds it until the new copy replaces it), else
    // moved there (FAT: the path is empty until the new copy is put in place). True also when
    // there is no copy to keep; false with the fault set.
    bool KeepOldCopy(const TFolder& folder, const std::string& name, const TFolder& versions);
    // Links copied without their time, where the drive could only date them through the link.
    std::uint64_t LinksUndated() const;
    // Copies put in place by renaming the old copy aside first: the drive cannot replace a file
    // by a rename (an SFTP share without posix-rename).
    std::uint64_t ReplacedAside() const;
    // The time as the destination folder's file system can keep it (FAT: WithinFatRange).
    TStamp KeepableTime(const TFolder& destination, const TStamp& time);
    // Gives an up-to-date copy its source's permissions; true also where the drive keeps none.
    bool SetPermissions(const TFolder& folder, const char* name, std::uint32_t permissions);

    // The pair's destination as OpenDestination opened it.
    const files::TFolderHandle& DestinationHandle() const;
    // A destination folder as the file primitives take it.
    files::TFolderHandle HandleOf(const TFolder& folder) const;
    // The destination folder's drive takes names differing only in case for one.
    bool FoldsCase(const TFolder& destination);
    // Copying a file's content gives up, as a failure, once this is set.
    void StopWhen(const std::atomic<bool>* stop) { stop_ = stop; }
    // From here on each staged file carries the checksum of the bytes written to it.
    void TakeChecksums() { checksummer_.emplace(); }

    // Why the last call that failed here failed; set only on failures.
    const TFault& LastFault() const { return fault_; }
    // Writing failed for want of room: the drive or the user's quota is full.
    static bool IsDiskFull(const TFault& fault);
    // The full path of an entry of a destination folder, as far as the system still knows it.
    std::string DisplayPath(const TFolder& folder, const std::string& name) const;

private:
    // What each system keeps for a copy besides the staging folder, and its own steps.
    struct TSystem;

    // Keeps the system's last error as the reason of the failure at hand.
    void Fail(TSide side) const { Fail(side, files::LastError()); }
    void Fail(TSide side, unsigned long error) const { fault_ = {side, TCause::System, error}; }
    void Refuse(TSide side, TCause cause) const { fault_ = {side, cause, 0}; }

    static TIdentity IdentityOfListing(const TListing& folder);

    // Each system's own steps of the walk and the copy; each fails with the fault set.
    // The system's listing: the next entry, false at its end (error_ set on a failure).
    bool NextListed(TListing& listing, TEntry& entry);
    // A source file open for reading, as it was when opened.
    struct TSourceFile {
        files::TFileHandle handle;
        copy_backend::TFileInfo info;
        TKind kind = TKind::Missing;
        TStamp modified;
        std::uint64_t size = 0;
    };
    enum class TMoved { Moved, NameTaken, Failed };
    // The system's clock, as its file systems date files.
    static TStamp Now();
    // Where the copy's temporary goes (the staging folder, or beside its destination), and
    // its name.
    bool PlaceTemporary(const TFolder& destination, TStaged& staged);
    bool StageLink(const TListing& source, const char* name, TStaged& staged);
    // Never through a link, and never blocking on a pipe put in the file's place.
    bool OpenSourceFile(const TListing& folder, const char* name, TSourceFile& file);
    bool CreateTemporary(const TStaged& staged, files::TFileHandle& output);
    bool CopyContent(const TSourceFile& input, const files::TFileHandle& output);
    bool SourceUnchanged(const TSourceFile& input) const;
    // Gives the written copy its permissions and the time stamp, puts it on stable storage
    // where the system needs that file by file, and closes it.
    bool FinishCopy(const TSourceFile& input, files::TFileHandle& output, const TStamp& stamp,
                    TStaged& staged);
    // Renames the temporary to the copy's name: over the old copy when replacing, else never
    // over a name taken meanwhile.
    TMoved MoveIntoPlace(const TStaged& staged);
    // The destination folder is still below the pair's destination (not moved out meanwhile).
    bool StillInDestination(const TFolder& folder);

    bool StopAsked() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

    std::unique_ptr<TSystem> system_; // holds the destination, which outlives the staging
    TStaging staging_;
    mutable TFault fault_;
    const std::atomic<bool>* stop_ = nullptr;
    std::optional<TChecksummer> checksummer_;
};
