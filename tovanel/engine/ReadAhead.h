// Reading a tree ahead of the copy's walk on a few threads, the same on every system: which
// folder is read next (the walk's order), how far ahead (bounded), what is handed to the walk,
// and how the walk waits for a folder or reads one beside the threads. Each system's backend
// supplies the reader: how a folder pair is opened, listed, and its entries' attributes read.
//
// A reader is a class with:
//   TFolder: a source folder opened and listed by a thread, with the destination folder of the same
//            name when there is one; `identity` is the source folder's.
//   std::shared_ptr<TFolder> Open(const TFolder& parent, const std::string& name) const;
//            null when it cannot be opened as a folder.
//   template <typename F> unsigned long List(TFolder&, F each) const;  each(const TListed&)
//            for every entry but "." and "..", until it gives false; the error that ended the
//            listing early, or 0.
//   bool SourceState(const TFolder&, const char* name, TListed&) const;  fills state and size.
//   bool DestinationState(const TFolder&, const char* name, TEntryState&) const;  false: none
//   there. void AskForData(const TFolder&, const char* name) const;  starts reading a small file.
//   std::size_t FoldersAhead() const;  how many folders the threads may hold, read for the
//            walk or waiting to have their subfolders read; each holds what a TFolder holds.
#pragma once

#include "engine/CopyTypes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace read_ahead {

// Files up to this size have their data asked for ahead; larger ones are read ahead by the copy.
constexpr std::uint64_t kSmallFile = 1 << 20;
// File data asked for ahead of the walk and not read by it yet. Beyond this the cache could drop
// what was asked for before the walk gets there: the threads wait for the walk instead.
constexpr std::int64_t kDataAhead = 64ll << 20;

// A subfolder by its parent and name: what the walk and the threads agree on before either
// opened it.
struct TClaim {
    TIdentity parent;
    std::string name;
    bool operator==(const TClaim& other) const {
        return parent == other.parent && name == other.name;
    }
};

// An entry as a listing gives it; its attributes when the listing carries them.
struct TListed {
    const char* name = nullptr;
    TKind kind = TKind::Unknown;
    bool stated = false; // state and size hold the entry's attributes
    TEntryState state;
    std::uint64_t size = 0;
};

// What a thread read in one folder for the walk: every entry in listing order, with its
// attributes on both sides (a subfolder's and a special file's kind only).
template <typename TFolder> struct TReport {
    struct TItem {
        std::size_t nameAt;
        TKnownEntry states; // inSource.kind Unknown: its attributes could not be read
    };
    TClaim claim;
    std::vector<std::uint32_t> place; // in the walk's order
    std::shared_ptr<TFolder> folder;  // as the thread opened it: the walk goes on from there
    std::string names;                // each followed by a NUL
    std::vector<TItem> items;
    unsigned long error = 0; // of the read that ended the listing early

    void Add(const char* name, const TKnownEntry& states) {
        items.push_back({names.size(), states});
        names.append(name).push_back('\0');
    }
    const char* NameOf(const TItem& item) const { return names.c_str() + item.nameAt; }

    // The walk asks in listing order, so a name is found at once; `next` moves past it.
    bool Find(const char* name, std::size_t& next, TKnownEntry& known) const {
        constexpr std::size_t kLookAhead = 4;
        const std::size_t end = std::min(items.size(), next + kLookAhead);
        for (std::size_t i = next; i < end; ++i) {
            if (std::strcmp(NameOf(items[i]), name) == 0) {
                known = items[i].states;
                next = i + 1;
                return known.inSource.kind != TKind::Unknown;
            }
        }
        return false;
    }
};

template <typename TReader> class TReadAheadCore {
public:
    using TFolder = typename TReader::TFolder;
    using TFolderReport = TReport<TFolder>;

    // A folder the walk is in, and the entry it is at there.
    struct TWalkFolder {
        std::shared_ptr<TFolder> folder;
        std::string current;
    };

    TReadAheadCore(std::vector<TWalkFolder> path, std::vector<TIdentity> excluded, TReader reader)
        : walkPath_(std::move(path)), excluded_(std::move(excluded)), reader_(std::move(reader)),
          pendingParents_(std::max<std::size_t>(1, reader_.FoldersAhead() / 2)),
          readyFolders_(std::max<std::size_t>(1, reader_.FoldersAhead() / 2)) {}

    // A thread's life: reads what there is to read until the walk is over.
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] {
                return stopping_ || CanTake() ||
                       (walkPath_.empty() && pending_.empty() && busy_ == 0);
            });
            if (stopping_ || !CanTake()) {
                wake_.notify_all(); // the reading ahead is over: the others stop too
                return;
            }
            ++busy_;
            if (!walkPath_.empty()) {
                std::vector<TWalkFolder> path = std::move(walkPath_);
                walkPath_.clear();
                lock.unlock();
                std::vector<TReadParent> parents = ListAfterWalk(path);
                lock.lock();
                for (TReadParent& parent : parents)
                    Add(std::move(parent));
            } else {
                TNext next = ClaimNext();
                lock.unlock();
                Read(next, true);
                lock.lock();
            }
            --busy_;
            wake_.notify_all();
        }
    }

    // The walk enters a subfolder: its report, once no thread is reading it, or null when no
    // thread read it. The walk owns it from then on. Rather than wait, the walk reads the next
    // folder itself (its own, when no thread has taken that yet).
    std::shared_ptr<TFolderReport> Take(const TClaim& claim) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const bool own = walkPath_.empty() && IsNext(claim);
            if (!own && !Contains(inHand_, claim))
                break;
            if (own || (walkPath_.empty() && CanTake())) {
                TNext next = ClaimNext();
                ++busy_;
                lock.unlock();
                Read(next, false); // the walk reads the data itself, soon
                lock.lock();
                --busy_;
                wake_.notify_all();
                continue;
            }
            published_.wait(lock);
        }
        const auto found = std::find_if(ready_.begin(), ready_.end(),
                                        [&](const auto& r) { return r->claim == claim; });
        if (found == ready_.end()) {
            if (passed_.size() >= kPassedFolders)
                passed_.erase(passed_.begin());
            passed_.push_back(claim);
            return nullptr;
        }
        std::shared_ptr<TFolderReport> report = std::move(*found);
        ready_.erase(found);
        readyEntries_ -= report->items.size();
        // What comes before it in the walk's order was passed: nobody will take it.
        for (auto stale = ready_.begin(); stale != ready_.end();) {
            if ((*stale)->place < report->place) {
                readyEntries_ -= (*stale)->items.size();
                stale = ready_.erase(stale);
            } else {
                ++stale;
            }
        }
        wake_.notify_all(); // room to read further ahead
        return report;
    }

    // The walk has read so much file data: the threads may ask for as much more. One waiting
    // thread is woken, and it wakes the next while room is left: waking all of them for every
    // file the walk copies took more of the two cores than the copy itself.
    void FileRead(std::uint64_t bytes) {
        if (bytes > kSmallFile)
            return;
        bool room = false;
        {
            const std::lock_guard<std::mutex> lock(dataMutex_);
            const bool full = dataAhead_ >= kDataAhead;
            dataAhead_ -= static_cast<std::int64_t>(bytes);
            room = full && dataAhead_ < kDataAhead;
        }
        if (room)
            dataRead_.notify_one();
    }

    void Stop() {
        stopping_ = true;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            wake_.notify_all();
        }
        const std::lock_guard<std::mutex> lock(dataMutex_);
        dataRead_.notify_all();
    }

    // Until the threads have read all they may read ahead of the walk.
    void WaitUntilRead() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return busy_ == 0 && !CanTake(); });
    }

private:
    // A bound on the names that wait to be read ahead (the reader bounds the folders). A folder
    // left out is simply read by the walk itself.
    static constexpr std::size_t kPendingNames = 8192;
    // A bound on the entries read for the walk and not taken yet (the reader bounds the
    // folders); a larger folder is read by the walk itself.
    static constexpr std::size_t kReadyEntries = 16384;
    // Folders the walk entered before a thread got to them, remembered so that none reads them
    // for it.
    static constexpr std::size_t kPassedFolders = 64;

    // Subfolders still to be read below one folder, the first one last.
    struct TReadParent {
        std::shared_ptr<TFolder> folder;
        std::vector<std::string> children;
        // The folder's place in the walk's order: its index among its siblings at each level.
        std::vector<std::uint32_t> place;
        std::uint32_t nextChild = 0; // the index of children.back()
    };

    // A subfolder taken to be read, below its parent, at its place in the walk's order.
    struct TNext {
        std::shared_ptr<TFolder> parent;
        TClaim claim;
        std::vector<std::uint32_t> place;
    };

    template <typename T> static bool Contains(const std::vector<T>& items, const T& item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    }

    template <typename T> static bool Remove(std::vector<T>& items, const T& item) {
        const auto found = std::find(items.begin(), items.end(), item);
        if (found == items.end())
            return false;
        items.erase(found);
        return true;
    }

    // Whether a's next subfolder comes before b's in the walk's order (depth first, listing
    // order).
    static bool ComesFirst(const TReadParent& a, const TReadParent& b) {
        const auto at = [](const TReadParent& parent, std::size_t level) {
            return level < parent.place.size() ? parent.place[level] : parent.nextChild;
        };
        const std::size_t levels = std::min(a.place.size(), b.place.size()) + 1;
        for (std::size_t level = 0; level < levels; ++level) {
            if (at(a, level) != at(b, level))
                return at(a, level) < at(b, level);
        }
        return a.place.size() > b.place.size();
    }

    // Called with the lock held. The threads read no further ahead than the walk takes: a
    // folder read too far ahead would be dropped and read again by the walk.
    bool CanTake() const {
        return !walkPath_.empty() ||
               (!pending_.empty() && ready_.size() + inHand_.size() < readyFolders_);
    }

    // Called with the lock held: whether that subfolder is the next one to be read.
    bool IsNext(const TClaim& claim) const {
        return !pending_.empty() && pending_.back().folder->identity == claim.parent &&
               pending_.back().children.back() == claim.name;
    }

    // Called with the lock held, when CanTake: the next subfolder in the walk's order.
    TNext ClaimNext() {
        TReadParent& parent = pending_.back();
        TNext next{parent.folder,
                   {parent.folder->identity, std::move(parent.children.back())},
                   parent.place};
        next.place.push_back(parent.nextChild++);
        parent.children.pop_back();
        --pendingNames_;
        if (parent.children.empty())
            pending_.pop_back();
        inHand_.push_back(next.claim);
        return next;
    }

    bool IsFolder(const TFolder& folder, const TListed& entry) const {
        if (entry.kind != TKind::Unknown)
            return entry.kind == TKind::Folder;
        TListed stated = entry;
        return reader_.SourceState(folder, entry.name, stated) &&
               stated.state.kind == TKind::Folder;
    }

    // The subfolders that the walk has yet to enter in the folders it is in: those after its
    // current entry at each level, and at the deepest that entry too (not entered yet).
    std::vector<TReadParent> ListAfterWalk(const std::vector<TWalkFolder>& path) {
        std::vector<TReadParent> parents;
        for (std::size_t depth = 0; depth < path.size(); ++depth) {
            const TWalkFolder& walked = path[depth];
            if (!walked.folder)
                continue;
            const bool deepest = depth + 1 == path.size();
            // Each level's current entry has index 0; what comes after it, 1 on.
            TReadParent parent{walked.folder, {}, std::vector<std::uint32_t>(depth, 0), 1};
            bool after = walked.current.empty();
            reader_.List(*walked.folder, [&](const TListed& entry) {
                const bool current = !after && walked.current == entry.name;
                after = after || current;
                if (current && deepest && IsFolder(*walked.folder, entry)) {
                    parent.children.emplace_back(entry.name);
                    parent.nextChild = 0;
                } else if (after && !current && IsFolder(*walked.folder, entry)) {
                    parent.children.emplace_back(entry.name);
                }
                return !stopping_;
            });
            if (stopping_)
                return {};
            std::reverse(parent.children.begin(), parent.children.end());
            parents.push_back(std::move(parent));
        }
        return parents;
    }

    // Opens a folder as the walk would and reads it; askForData: and asks for the data of the
    // small files the walk will copy there.
    void Read(TNext& next, bool askForData) {
        std::shared_ptr<TFolder> folder = reader_.Open(*next.parent, next.claim.name);
        if (!folder || Contains(excluded_, folder->identity)) {
            Drop(next.claim);
            return;
        }
        std::shared_ptr<TFolderReport> report = StartReport(next.claim, folder);
        if (report)
            report->place = next.place;
        ReadEntries(TReadParent{std::move(folder), {}, std::move(next.place), 0}, next.claim,
                    std::move(report), askForData);
    }

    // Reads the attributes of a folder's entries for the walk, unless the walk got there first,
    // hands them over with the subfolders to read next, then asks for the data of the small
    // files the walk will copy.
    void ReadEntries(TReadParent result, const TClaim& claim, std::shared_ptr<TFolderReport> report,
                     bool askForData) {
        const TFolder& folder = *result.folder;
        std::vector<std::pair<std::string, std::uint64_t>> toCopy;
        const unsigned long error = reader_.List(*result.folder, [&](const TListed& listed) {
            if (stopping_)
                return false;
            if (!report && listed.kind != TKind::Folder && listed.kind != TKind::Unknown)
                return true;
            if (report && report->items.size() >= kReadyEntries) {
                Drop(claim); // too large: the walk reads it itself
                report.reset();
            }
            if (listed.kind == TKind::Folder || listed.kind == TKind::Other) {
                if (listed.kind == TKind::Folder)
                    result.children.emplace_back(listed.name);
                if (report)
                    report->Add(listed.name, {{listed.kind, {}}, {}});
                return true;
            }
            TListed entry = listed;
            if (!entry.stated && !reader_.SourceState(folder, entry.name, entry)) {
                if (report) // the walk asks itself, and names the failure
                    report->Add(entry.name, {{TKind::Unknown, {}}, {}});
                return true;
            }
            const TKind kind = entry.state.kind;
            if (kind == TKind::Folder)
                result.children.emplace_back(entry.name);
            if (!report)
                return true;
            TEntryState inDestination;
            const bool destinationHas = kind != TKind::Folder && kind != TKind::Other &&
                                        reader_.DestinationState(folder, entry.name, inDestination);
            report->Add(entry.name, {entry.state, destinationHas ? inDestination : TEntryState{}});
            if (askForData && kind == TKind::File && entry.size <= kSmallFile &&
                (!destinationHas || IsOlder(inDestination.modified, entry.state.modified)))
                toCopy.emplace_back(entry.name, entry.size);
            return true;
        });
        if (report)
            report->error = error;
        std::reverse(result.children.begin(), result.children.end());
        const std::shared_ptr<TFolder> read = result.folder;
        Hand(claim, std::move(report), std::move(result));
        for (const auto& [name, size] : toCopy) {
            if (!RoomFor(size))
                return;
            reader_.AskForData(*read, name.c_str());
        }
    }

    // A report to fill, or none when the walk entered the folder first.
    std::shared_ptr<TFolderReport> StartReport(const TClaim& claim,
                                               const std::shared_ptr<TFolder>& folder) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (Remove(passed_, claim)) {
                Remove(inHand_, claim);
                published_.notify_all();
                return nullptr;
            }
        }
        auto report = std::make_shared<TFolderReport>();
        report->claim = claim;
        report->folder = folder;
        return report;
    }

    // A folder taken to be read is not read for the walk after all.
    void Drop(const TClaim& claim) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Remove(inHand_, claim);
        published_.notify_all();
    }

    // The folder is read: its report (if any, and if there is room) goes to the walk, which is
    // woken if it waits for it, and in the same step its subfolders wait to be read, so that the
    // walk does not find the first one unread and read it itself.
    void Hand(const TClaim& claim, std::shared_ptr<TFolderReport> report, TReadParent children) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Remove(inHand_, claim);
        if (!stopping_)
            Add(std::move(children));
        if (report && !stopping_ && readyEntries_ + report->items.size() <= kReadyEntries) {
            readyEntries_ += report->items.size();
            ready_.push_back(std::move(report));
        }
        published_.notify_all();
    }

    // Waits until the walk has read enough of what was asked for before; false when stopping.
    bool RoomFor(std::uint64_t bytes) {
        std::unique_lock<std::mutex> lock(dataMutex_);
        dataRead_.wait(lock, [this] { return stopping_ || dataAhead_ < kDataAhead; });
        dataAhead_ += static_cast<std::int64_t>(bytes);
        if (dataAhead_ < kDataAhead)
            dataRead_.notify_one();
        return !stopping_;
    }

    // Called with the lock held.
    void Add(TReadParent parent) {
        if (parent.children.empty() || pending_.size() >= pendingParents_)
            return;
        const std::size_t room = kPendingNames - pendingNames_;
        if (parent.children.size() > room) // the first ones are kept: they are read soonest
            parent.children.erase(parent.children.begin(),
                                  parent.children.end() - static_cast<std::ptrdiff_t>(room));
        if (parent.children.empty())
            return;
        pendingNames_ += parent.children.size();
        // Kept in the walk's order, its next folder last: a thread that finishes a folder after
        // another that was taken later must not put its subfolders behind that one's.
        const auto place = std::upper_bound(
            pending_.begin(), pending_.end(), parent,
            [](const TReadParent& a, const TReadParent& b) { return ComesFirst(b, a); });
        pending_.insert(place, std::move(parent));
    }

    std::mutex mutex_;
    std::condition_variable wake_;      // for the threads: work to take, or the end
    std::condition_variable published_; // for the walk: a folder being read is done
    std::vector<TWalkFolder> walkPath_; // listed first, by one thread
    std::vector<TReadParent> pending_;  // in the walk's order: the last parent is read from first
    std::size_t pendingNames_ = 0;
    unsigned busy_ = 0;
    std::vector<std::shared_ptr<TFolderReport>> ready_; // read for the walk, not taken yet
    std::size_t readyEntries_ = 0;
    std::vector<TClaim> inHand_; // folders a thread has taken and not handed over yet
    std::vector<TClaim> passed_; // the latest folders the walk entered before any thread
    std::atomic<bool> stopping_{false};
    std::mutex dataMutex_;
    std::condition_variable dataRead_;
    std::int64_t dataAhead_ = 0; // guarded by dataMutex_
    const std::vector<TIdentity> excluded_;
    const TReader reader_;
    const std::size_t pendingParents_;
    const std::size_t readyFolders_;
};

// The core and its threads, for the life of the object.
template <typename TReader> class TReadAheadThreads {
public:
    using TCore = TReadAheadCore<TReader>;

    TReadAheadThreads(std::vector<typename TCore::TWalkFolder> path,
                      std::vector<TIdentity> excluded, TReader reader, unsigned threads)
        : core_(std::make_shared<TCore>(std::move(path), std::move(excluded), std::move(reader))) {
        try {
            for (unsigned i = 0; i < threads; ++i)
                threads_.emplace_back([core = core_] { core->Work(); });
        } catch (const std::system_error&) {
            // Fewer threads, or none: the walk reads what is left itself.
        }
    }
    ~TReadAheadThreads() {
        core_->Stop();
        for (std::thread& thread : threads_)
            thread.join();
    }
    TReadAheadThreads(const TReadAheadThreads&) = delete;
    TReadAheadThreads& operator=(const TReadAheadThreads&) = delete;

    TCore& Core() { return *core_; }

private:
    std::shared_ptr<TCore> core_;
    std::vector<std::thread> threads_;
};

} // namespace read_ahead
