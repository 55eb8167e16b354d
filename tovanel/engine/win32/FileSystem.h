// The copy's file-system backend on Windows: wide-character calls on long (\\?\) paths, so that
// neither MAX_PATH nor the ANSI code page limits the tree. Links and junctions are never
// followed.
#pragma once

#include "engine/CopyTypes.h"
#include "engine/Staging.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace read_ahead {
template <typename TFolder> struct TReport;
}

class TFileSystem {
    struct TReadFolder;
    struct TReader;
    using TFolderReport = read_ahead::TReport<TReadFolder>;

public:
    // What separates the components of a path: both of Windows' separators.
    static constexpr char kSeparators[] = "\\/";

    // A destination folder.
    class TFolder {
    public:
        bool Valid() const { return !path_.empty(); }

    private:
        friend class TFileSystem;
        std::wstring path_;
        TIdentity parked_;
    };

    // A source folder being read. Parking reads the rest of its entries ahead and closes its
    // search handle.
    class TListing {
    public:
        TListing() = default;
        TListing(TListing&& other) noexcept;
        TListing& operator=(TListing&& other) noexcept;
        TListing(const TListing&) = delete;
        TListing& operator=(const TListing&) = delete;
        ~TListing();

        bool Valid() const { return find_ != INVALID_HANDLE_VALUE || parked_ || known_; }
        bool Failed() const { return error_ != ERROR_SUCCESS; }
        // Why reading its entries failed.
        TFault Fault() const { return {TSide::Source, TCause::System, error_}; }

    private:
        friend class TFileSystem;
        void CloseSearch();

        std::wstring path_;
        HANDLE find_ = INVALID_HANDLE_VALUE;
        WIN32_FIND_DATAW found_{};
        bool pending_ = false;        // found_ holds an entry not handed out yet
        DWORD error_ = ERROR_SUCCESS; // of the read that failed
        bool parked_ = false;
        mutable TIdentity identity_; // asked once: the walk and the read-ahead need it
        mutable bool identityKnown_ = false;
        std::string current_; // the name handed out last, in UTF-8
        std::vector<std::pair<std::string, TKind>> ahead_;
        std::size_t nextAhead_ = 0;
        // Listed by the read-ahead: every entry with its attributes, read there.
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

    // A complete, flushed copy under a temporary name in the staging folder (or beside its
    // destination), waiting to be put in place.
    struct TStaged {
        std::wstring temporary;
        TFolder destination;
        std::string name;
        bool replacing = false;
        std::uint64_t bytes = 0;
    };

    struct TWalkPoint {
        const TListing* source = nullptr;
        const TFolder* destination = nullptr;
        std::string current;
    };

    // Reads the rest of a tree on a few threads while it lives, ahead of the walk and in the
    // walk's order (engine/ReadAhead.h): the walk takes each folder as a thread listed it, with
    // the attributes read there on both sides.
    class TReadAhead {
    public:
        // Starts at the walk's position: path runs from the top folder to the current one,
        // whose current entry the walk has not entered yet.
        TReadAhead(const std::vector<TWalkPoint>& path, const std::vector<TIdentity>& excluded,
                   unsigned threads);
        ~TReadAhead();
        TReadAhead(const TReadAhead&) = delete;
        TReadAhead& operator=(const TReadAhead&) = delete;
        // The walk has read so much file data.
        void FileRead(std::uint64_t bytes);
        // The walk enters a subfolder: when a thread has read it, the walk takes it as the
        // thread listed it, source and (when there was one) destination; while a thread is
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
    // How many folders staged copies may keep open: handles are not scarce here.
    static std::size_t FoldersToHoldOpen() { return 512; }
    // Not counted here: a cold disk shows in the time the walk's calls take.
    static std::uint64_t DiskReadsOfThisThread() { return 0; }
    TIdentity Identity(const TListing& folder) const;
    TIdentity Identity(const TFolder& folder) const;
    // The staging folder of this copy: never read as a source.
    bool IsStaging(const TIdentity& folder) const;
    // The source folder's names where it may hold names differing only in case: the destination
    // takes them for one name.
    std::vector<std::string> NamesThatMayClash(const TListing& source, const TFolder& destination);

    void Park(TListing& listing);
    void Park(TFolder& folder);
    // True when the parked folder is still the one it was.
    bool Resume(TListing& parked, const TListing& child);
    bool Resume(TFolder& parked, const TFolder& child);

    // Writes the source file completely under a temporary name, written through and flushed;
    // nothing of an earlier copy is touched. Links cannot be made without privileges: failed.
    TStageResult Stage(const TListing& source, const char* name, TKind kind,
                       const TFolder& destination, bool replacing, TStaged& staged);
    // Every staged file was flushed when it was staged, and every move is written through.
    bool MakeDurable() { return true; }
    // Copies are put in place in the policy's batches: Windows keeps the FAT folders it
    // searches in memory.
    bool CommitsEachCopy(const TFolder&) { return false; }
    // Puts a staged copy in place: atomically over an older copy, and never over anything that
    // appeared meanwhile where there was none.
    bool Commit(const TStaged& staged);
    void Discard(const TStaged& staged);
    // Gives an up-to-date copy its source's read-only and hidden attributes.
    bool SetPermissions(const TFolder& folder, const char* name, std::uint32_t permissions);

    // Why the last call that failed here failed; set only on failures.
    const TFault& LastFault() const { return fault_; }
    // Writing failed for want of room on the drive.
    static bool IsDiskFull(const TFault& fault) {
        return fault.side == TSide::Destination && fault.cause == TCause::System &&
               (fault.code == ERROR_DISK_FULL || fault.code == ERROR_HANDLE_DISK_FULL);
    }
    // The full path of an entry of a destination folder.
    std::string DisplayPath(const TFolder& folder, const std::string& name) const;

private:
    // Keeps the thread's last error as the reason of the failure at hand.
    void Fail(TSide side) const { fault_ = {side, TCause::System, GetLastError()}; }
    void Fail(TSide side, DWORD error) const { fault_ = {side, TCause::System, error}; }
    void Refuse(TSide side, TCause cause) const { fault_ = {side, cause, 0}; }
    TListing OpenAt(std::wstring path) const;
    static TIdentity IdentityOfListing(const TListing& folder);

    bool HasLinearFolders(std::uint64_t volume, const std::wstring& folder);
    const std::wstring* PlaceFor(const TFolder& destination);

    files::TFolderHandle destination_;
    TStaging staging_; // lives within destination_
    files::TFolderHandle
        lastDestination_; // the last destination folder asked about, and its volume
    std::optional<std::uint64_t> lastDestinationDevice_;
    std::set<std::wstring> recorded_;             // destination folders named in this run's record
    std::map<std::uint64_t, bool> linearVolumes_; // volumes whose folders are lists (FAT)
    std::vector<char> buffer_;
    mutable TFault fault_;
};
