// The copy's policy, the same on every system: what is copied (the two-second rule), what is
// never read (the pair's destination), what is counted, and that a copy is put in place only
// once its content is durable and the pair's copies are durable before the call returns.
// The system's file-system backend does the calls.
#include "engine/CopyFolder.h"

#include "engine/ChecksumIndex.h"
#include "engine/FileSystem.h"
#include "engine/FollowSource.h"
#include "engine/NameCase.h"
#include "engine/Versions.h"
#include "engine/VersionsFolder.h"
#include "system/System.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kNameMax = 255;
// Staged copies made durable together: one sync for many files, a bounded number of folders
// held open for them, and bounded data in flight.
constexpr std::size_t kBatchFiles = 4096;
constexpr std::uint64_t kBatchBytes = 256ull << 20;

} // namespace

std::string CopyFolderName(const std::string& source) {
    const std::size_t slash = source.find_last_of(TFileSystem::kSeparators);
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    return name.substr(0, kNameMax);
}

namespace {

// A name below a folder, with the system's separator unless the folder ends in one.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (name.empty())
        return folder;
    const bool separated =
        !folder.empty() &&
        std::string(TFileSystem::kSeparators).find(folder.back()) != std::string::npos;
    return separated ? folder + name : folder + TFileSystem::kSeparators[0] + name;
}

TReadAheadStart readAheadStart = ReadAheadStartNamed(std::getenv("TOVANEL_READ_AHEAD"));
// A batch is also put in place once it has waited this long, so that a kill or a pulled drive
// loses at most this much copying.
std::chrono::milliseconds batchWait = std::chrono::seconds(3);

// The checksum index names a copy by its steps below the destination joined by "/".
void AppendIndexStep(std::string& path, const std::string& step) {
    if (step.empty())
        return;
    if (!path.empty())
        path += '/';
    path += step;
}

// One open folder of the walk: the source folder being listed and its copy.
struct TWalkLevel {
    TFileSystem::TListing source;
    TFileSystem::TFolder destination;
    std::string name;   // in the parent folder; empty for the top
    bool fresh = false; // created by this copy: holds nothing the walk did not put there
    bool parked = false;
    std::vector<TCaseClash> clashes; // names the copy's folder cannot tell apart
    std::string relative; // below the source's top, names joined by "/", as exclusions take it
};

// Reading ahead starts as soon as the walk shows what it waits on, with as many threads as pay
// there. A cold disk (the walk's own calls read from it) and a network or user-space file
// system (whose reads the system does not count, but whose calls take a round trip each) serve
// many calls at once. A cached tree is bound by the cores, and is read on the others once it is
// large enough to repay starting the threads.
class TReadAheadWhenSlow {
public:
    explicit TReadAheadWhenSlow(const std::vector<TIdentity>& excluded) : excluded_(excluded) {}

    // The walk has read a file's data: room for the threads to ask for more.
    void FileRead(std::uint64_t bytes) {
        if (readAhead_)
            readAhead_->FileRead(bytes);
    }

    // The walk is at this entry of its deepest level.
    void EntrySeen(const std::vector<TWalkLevel>& levels, const char* current) {
        if (readAhead_ || readAheadStart == TReadAheadStart::Never)
            return;
        ++entries_;
        // Checked at the first entry too: opening and listing the top folder show a cold tree.
        const bool diskCheck = entries_ == 1 || entries_ % kDiskCheck == 0;
        if (readAheadStart == TReadAheadStart::FromTheStart || (diskCheck && WalkReadFromDisk()) ||
            (entries_ % kWindow == 0 && WindowWasSlow()))
            Start(levels, current, kWaitingThreads);
        else if (entries_ == kCachedTreeStart && CoresBesideTheWalk() > 0)
            Start(levels, current, CoresBesideTheWalk());
    }

    // The walk enters a subfolder: a thread may have opened and read it already.
    bool Adopt(const TWalkLevel& parent, TWalkLevel& child) {
        return readAhead_ &&
               readAhead_->Adopt(parent.source, child.name, child.source, child.destination);
    }

private:
    static constexpr unsigned kDiskCheck = 8;
    // A cached entry costs a few microseconds here, a call over a network a few hundred.
    static constexpr unsigned kWindow = 16;
    static constexpr std::chrono::microseconds kSlowWindow{1000};
    // Calls in flight where the walk waits: a disk's queue, a link's round trips. Chosen by
    // measurement (bench/RESULTS.md).
    static constexpr unsigned kWaitingThreads = 16;
    static constexpr unsigned kCachedTreeStart = 2048;

    static unsigned CoresBesideTheWalk() {
        // The walk reads folders too while it would wait for a thread.
        const unsigned cores = std::thread::hardware_concurrency();
        return cores > 1 ? std::min(cores - 1, kWaitingThreads) : 0;
    }

    bool WalkReadFromDisk() const {
        return TFileSystem::DiskReadsOfThisThread() != diskReadsAtStart_;
    }

    bool WindowWasSlow() {
        const auto now = std::chrono::steady_clock::now();
        const bool slow = now - windowStart_ > kSlowWindow;
        windowStart_ = now;
        return slow;
    }

    // The threads go on from where the walk is, so nothing it has passed is read again.
    void Start(const std::vector<TWalkLevel>& levels, const char* current, unsigned threads) {
        std::vector<TFileSystem::TWalkPoint> path;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const bool last = i + 1 == levels.size();
            path.push_back({&levels[i].source, &levels[i].destination,
                            last ? std::string(current) : levels[i + 1].name});
        }
        readAhead_.emplace(path, excluded_, threads);
    }

    const std::vector<TIdentity>& excluded_;
    unsigned entries_ = 0;
    const std::uint64_t diskReadsAtStart_ = TFileSystem::DiskReadsOfThisThread();
    std::chrono::steady_clock::time_point windowStart_ = std::chrono::steady_clock::now();
    std::optional<TFileSystem::TReadAhead> readAhead_;
};

// Failures are counted and, for a sink, named: the path is built only then, from the names of
// the walk's levels, so that the copies that succeed pay nothing for it.
class TTreeCopier {
public:
    TTreeCopier(TCopyStats& stats, const TCopyFailureSink& failed, const TSkippedSink& skipped,
                const std::string& source, const std::string& destination, TCopyProgress* progress,
                const TVersionKeeping& versions, const TExclusions& exclusions)
        : stats_(stats), failed_(failed), skipped_(skipped), source_(source),
          destination_(destination), progress_(progress), versions_(versions),
          exclusions_(exclusions) {
        if (progress_ != nullptr)
            fs_.StopWhen(&progress_->stop);
    }

    void CopyPair() {
        const auto destinationPath = [this](TSide) { return destination_; };
        TFileSystem::TFolder pairDestination = fs_.OpenDestination(destination_);
        if (!pairDestination.Valid()) {
            Report(fs_.LastFault(), destinationPath);
            return;
        }
        excluded_.push_back(fs_.Identity(pairDestination));
        pairDestination_ = pairDestination;
        checksums_.emplace(destination_);
        if (checksums_->Recording())
            fs_.TakeChecksums();
        else
            stats_.checksumsNotRecorded = checksums_->Problem();
        // A source ending in "/" (the root above all) has an empty name: its entries go
        // straight into the destination. The copy's folder is made before anything is staged,
        // so a staging folder never takes its name.
        const std::string name = CopyFolderName(source_);
        copyRoot_ = JoinPath(destination_, name);
        copyRootName_ = name;
        copiesIntoDestination_ = name.empty();
        TWalkLevel top{fs_.OpenListing(source_), pairDestination, {}, false, false, {}, {}};
        const TFault sourceFault = top.source.Valid() ? TFault{} : fs_.LastFault();
        const std::vector<TWalkLevel> none;
        const auto topPath = [&](TSide side) { return EntryPath(none, 0, nullptr, side); };
        if (!name.empty())
            top.destination = fs_.OpenOrCreateFolder(pairDestination, name.c_str(), top.fresh);
        if (!top.destination.Valid()) {
            Report(fs_.LastFault(), topPath);
            return;
        }
        excluded_.push_back(fs_.Identity(top.destination));
        if (!top.source.Valid()) {
            Report(sourceFault, topPath);
            return;
        }
        sourceIsDestination_ = IsExcluded(fs_.Identity(top.source));
        FindCaseClashes(top);
        if (Following())
            foldsCase_ = fs_.FoldsCase(top.destination);
        {
            TReadAheadWhenSlow readAhead(excluded_);
            readAhead_ = &readAhead;
            Walk(std::move(top));
            readAhead_ = nullptr;
        }
        CommitBatch();
        if (fs_.MakeDurable())
            checksums_->Durable(true);
        else
            Report(fs_.LastFault(), destinationPath);
        for (const std::string& folder : fs_.StagingFoldersLeftAlone())
            stats_.foldersLeftAlone.push_back(JoinPath(destination_, folder));
        if (Following() && !stats_.stopped)
            FollowSource();
        if (stats_.checksumsNotRecorded.empty())
            stats_.checksumsNotRecorded = checksums_->Problem();
        if (versions_.expired)
            stats_.versionRunsRemoved = RemoveExpiredRuns(
                fs_.DestinationHandle(), versions_.expired, stats_.versionRunsNotRemoved);
        stats_.linksUndated = fs_.LinksUndated();
        stats_.replacedAside = fs_.ReplacedAside();
    }

private:
    template <typename PathOf>
    void Report(const TFault& fault, const PathOf& pathOf, const std::string& detail = {}) {
        ++stats_.failures;
        if (failed_)
            failed_({pathOf(fault.side), fault.side, ReasonText(fault) + detail});
    }

    // The full path, on the source's side or the copy's, of a name in the folder of the
    // walk's first `depth` levels (0 or 1: the top folder), or of that folder when name is null.
    std::string EntryPath(const std::vector<TWalkLevel>& levels, std::size_t depth,
                          const char* name, TSide side) const {
        std::string path = side == TSide::Source ? source_ : copyRoot_;
        for (std::size_t i = 1; i < depth; ++i)
            path = JoinPath(path, levels[i].name);
        return name != nullptr ? JoinPath(path, name) : path;
    }

    void Skip(const std::vector<TWalkLevel>& levels, const char* name) const {
        if (skipped_)
            skipped_(EntryPath(levels, levels.size(), name, TSide::Source));
    }

    // Reports a failure of the named entry at the walk's deepest level.
    void ReportEntry(const TFault& fault, const std::vector<TWalkLevel>& levels, const char* name,
                     const std::string& detail = {}) {
        Report(
            fault, [&](TSide side) { return EntryPath(levels, levels.size(), name, side); },
            detail);
    }

    // An entry the pair's exclusions leave out: counted, neither copied nor a failure.
    bool LeftOut(const TWalkLevel& level, const TFileSystem::TEntry& entry) {
        const bool isFolder = entry.kind == TKind::Folder ||
                              (entry.kind == TKind::Unknown &&
                               fs_.State(level.source, entry.name).kind == TKind::Folder);
        switch (exclusions_.LeftOut(level.relative, entry.name, isFolder)) {
        case TLeftOut::Pattern:
            ++stats_.excluded;
            return true;
        case TLeftOut::SystemFolder:
            ++stats_.systemFoldersLeftOut;
            return true;
        case TLeftOut::No:
            break;
        }
        return false;
    }

    // Where the copy's folder takes names differing only in case for one name, none of them
    // is copied: each would replace the copy of another. Each run names them all again.
    void FindCaseClashes(TWalkLevel& level) {
        level.clashes = CaseClashes(fs_.NamesThatMayClash(level.source, level.destination));
    }

    bool ReportedCaseClash(const std::vector<TWalkLevel>& levels, const char* name) {
        for (const TCaseClash& clash : levels.back().clashes) {
            if (clash.name != name)
                continue;
            std::string names;
            for (const std::string& other : clash.group)
                names += (names.empty() ? "" : " / ") + other;
            ReportEntry({TSide::Destination, TCause::CaseClash, 0}, levels, name,
                        "（" + names + "）");
            return true;
        }
        return false;
    }

    // Where the source's entries go straight into the pair's destination (a source ending in a
    // separator), one named like the staging folder would be mixed with the run's temporaries.
    bool ReportedReservedName(const std::vector<TWalkLevel>& levels, const char* name) {
        if (levels.size() != 1 || !copiesIntoDestination_ ||
            (!TStaging::IsReservedName(name) && name != std::string(kVersionsFolderName) &&
             !IsChecksumIndexName(name)))
            return false;
        ReportEntry({TSide::Destination, TCause::NameReserved, 0}, levels, name);
        return true;
    }

    void Walk(TWalkLevel top) {
        std::vector<TWalkLevel> levels;
        levels.push_back(std::move(top));
        TFileSystem::TEntry entry;
        while (!levels.empty()) {
            TWalkLevel& level = levels.back();
            if (StopAsked()) {
                stats_.stopped = true;
                return;
            }
            if (fs_.Next(level.source, entry)) {
                readAhead_->EntrySeen(levels, entry.name);
                CopyEntry(levels, entry);
                Count(stats_.entriesSeen, &TCopyProgress::entriesSeen, 1);
                if (BatchWaitedLongEnough())
                    CommitBatch();
                continue;
            }
            if (level.source.Failed()) {
                sourceFolderFailed_ = true;
                ReportEntry(level.source.Fault(), levels, nullptr);
            }
            Leave(levels);
        }
    }

    // The level vector may grow here, so the caller's level reference is not used afterwards.
    void CopyEntry(std::vector<TWalkLevel>& levels, const TFileSystem::TEntry& entry) {
        if (levels.size() == 1 && sourceIsDestination_ && IsChecksumIndexName(entry.name))
            return; // the pair's own index, not a file of the source
        if ((!exclusions_.Empty() && LeftOut(levels.back(), entry)) ||
            ReportedCaseClash(levels, entry.name) || ReportedReservedName(levels, entry.name))
            return;
        TWalkLevel& level = levels.back();
        if (entry.kind == TKind::Folder) {
            CopySubfolder(levels, entry.name);
            return;
        }
        if (entry.kind == TKind::Other) {
            Skip(levels, entry.name); // sockets, pipes and devices are not backed up
            return;
        }
        TKnownEntry known;
        const bool isKnown = TFileSystem::Known(level.source, entry.name, known);
        const auto inSource = [&] {
            return isKnown ? known.inSource : fs_.State(level.source, entry.name);
        };
        TEntryState destination;
        if (!level.fresh) {
            destination = isKnown ? known.inDestination : fs_.State(level.destination, entry.name);
            if (destination.kind == TKind::Folder) {
                // A folder in the way is reported, unless the source is a folder too.
                if (entry.kind == TKind::Unknown && inSource().kind == TKind::Folder) {
                    CopySubfolder(levels, entry.name);
                } else {
                    ReportEntry({TSide::Destination, TCause::FolderInTheWay, 0}, levels,
                                entry.name);
                }
                return;
            }
        }
        TKind kind = entry.kind;
        if (kind == TKind::Unknown || destination.kind != TKind::Missing) {
            const TEntryState source = inSource();
            kind = source.kind;
            if (kind == TKind::Missing) {
                ReportEntry(fs_.LastFault(), levels, entry.name);
                return;
            }
            if (kind == TKind::Folder) {
                CopySubfolder(levels, entry.name);
                return;
            }
            if (kind == TKind::Other) {
                Skip(levels, entry.name);
                return;
            }
            if (destination.kind != TKind::Missing &&
                !IsOlder(destination.modified,
                         fs_.KeepableTime(level.destination, source.modified))) {
                if (PermissionsDiffer(destination, source) &&
                    !fs_.SetPermissions(level.destination, entry.name, source.permissions))
                    ReportEntry(fs_.LastFault(), levels, entry.name);
                return;
            }
        }
        if (kind == TKind::File || kind == TKind::Link)
            Stage(levels, entry.name, kind, destination.kind != TKind::Missing);
    }

    void CopySubfolder(std::vector<TWalkLevel>& levels, const char* name) {
        TWalkLevel& level = levels.back();
        TWalkLevel child{{}, {}, name, false, false, {}, {}};
        if (!exclusions_.Empty() || checksums_)
            child.relative =
                level.relative.empty() ? std::string(name) : level.relative + "/" + name;
        const bool adopted = readAhead_->Adopt(level, child);
        if (!adopted)
            child.source = fs_.OpenListing(level.source, name);
        if (child.source.Valid() && IsExcluded(fs_.Identity(child.source)))
            return;
        const TFault sourceFault = child.source.Valid() ? TFault{} : fs_.LastFault();
        if (!child.destination.Valid()) {
            child.destination = fs_.OpenOrCreateFolder(level.destination, name, child.fresh);
            if (adopted && !child.fresh)
                TFileSystem::DestinationAppeared(child.source);
            entriesAdded_ += child.fresh ? 1 : 0;
        }
        if (!child.destination.Valid()) {
            ReportEntry(fs_.LastFault(), levels, name);
            return;
        }
        if (!child.source.Valid()) {
            sourceFolderFailed_ = true;
            ReportEntry(sourceFault, levels, name);
            return;
        }
        FindCaseClashes(child);
        levels.push_back(std::move(child));
        if (++foldersSinceCommit_ >= batchFolders_)
            CommitBatch();
        // Deeper levels park their ancestors.
        if (levels.size() > openLevels_) {
            TWalkLevel& ancestor = levels[levels.size() - 1 - openLevels_];
            if (!ancestor.parked) {
                fs_.Park(ancestor.source);
                fs_.Park(ancestor.destination);
                ancestor.parked = true;
            }
        }
    }

    // Back to the parent level, reopening it through the child when it was parked; a parent
    // that is no longer where it was is given up and counted.
    void Leave(std::vector<TWalkLevel>& levels) {
        if (levels.size() >= 2 && levels[levels.size() - 2].parked) {
            TWalkLevel& child = levels.back();
            TWalkLevel& parent = levels[levels.size() - 2];
            if (fs_.Resume(parent.source, child.source) &&
                fs_.Resume(parent.destination, child.destination)) {
                parent.parked = false;
            } else {
                const std::size_t depth = levels.size() - 1;
                sourceFolderFailed_ = sourceFolderFailed_ || fs_.LastFault().side == TSide::Source;
                Report(fs_.LastFault(),
                       [&](TSide side) { return EntryPath(levels, depth, nullptr, side); });
                do {
                    levels.pop_back();
                } while (!levels.empty() && levels.back().parked);
                return;
            }
        }
        levels.pop_back();
    }

    bool IsExcluded(const TIdentity& folder) const {
        if (fs_.IsStaging(folder))
            return true;
        for (const TIdentity& excluded : excluded_) {
            if (excluded == folder)
                return true;
        }
        return false;
    }

    void Stage(const std::vector<TWalkLevel>& levels, const char* name, TKind kind,
               bool replacing) {
        const TWalkLevel& level = levels.back();
        TFileSystem::TStaged staged;
        TStageResult result =
            fs_.Stage(level.source, name, kind, level.destination, replacing, staged);
        if (result == TStageResult::Failed && !batch_.empty() &&
            TFileSystem::IsDiskFull(fs_.LastFault())) {
            // A nearly full drive: the staged copies, put in place, free what their old copies
            // held. Smaller batches from here on, down to one file, so that each one fits.
            batchFileLimit_ = std::max<std::size_t>(1, batch_.size() / 2);
            batchByteLimit_ = std::max<std::uint64_t>(1, batchBytes_ / 2);
            CommitBatch();
            result = fs_.Stage(level.source, name, kind, level.destination, replacing, staged);
        }
        switch (result) {
        case TStageResult::Staged:
            readAhead_->FileRead(staged.bytes);
            batchBytes_ += staged.bytes;
            if (batch_.empty())
                batchStarted_ = std::chrono::steady_clock::now();
            batchVersionFolders_.push_back(staged.replacing && !versions_.run.empty()
                                               ? VersionFolderOf(levels)
                                               : std::vector<std::string>());
            batchIndexPaths_.push_back(staged.checksum ? IndexPath(level, name) : std::string());
            batch_.push_back(std::move(staged));
            if (batch_.size() >= batchFileLimit_ || batchBytes_ >= batchByteLimit_ ||
                fs_.CommitsEachCopy(level.destination))
                CommitBatch();
            break;
        case TStageResult::Failed:
            if (fs_.LastFault().cause == TCause::Stopped)
                break; // not a failure: the next run copies it
            ReportEntry(fs_.LastFault(), levels, name);
            break;
        case TStageResult::Changed: // in use: the next run copies it again
            ReportEntry(fs_.LastFault(), levels, name);
            break;
        }
    }

    bool StopAsked() const {
        return progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed);
    }

    // The names from the pair's destination down to the walk's deepest level.
    std::vector<std::string> VersionFolderOf(const std::vector<TWalkLevel>& levels) const {
        std::vector<std::string> names;
        if (!copyRootName_.empty())
            names.push_back(copyRootName_);
        for (std::size_t i = 1; i < levels.size(); ++i)
            names.push_back(levels[i].name);
        return names;
    }

    // A file's path below the pair's destination, as the checksum index names it.
    std::string IndexPath(const TWalkLevel& level, const char* name) const {
        std::string path = copyRootName_;
        AppendIndexStep(path, level.relative);
        AppendIndexStep(path, name);
        return path;
    }

    // The run's versions folder at that path, made as needed; the last one stays open, as the
    // copies of a batch mostly share their folders.
    TFileSystem::TFolder VersionFolder(const std::vector<std::string>& names) {
        if (versionFolder_.Valid() && versionFolderNames_ == names)
            return versionFolder_;
        versionFolder_ = {};
        if (!versionsOurs_)
            versionsOurs_ = PrepareVersionsFolder(fs_.DestinationHandle());
        if (!*versionsOurs_) {
            versionsFault_ = {TSide::Destination, TCause::VersionsNotOurs, 0};
            return {};
        }
        bool created = false;
        TFileSystem::TFolder folder =
            fs_.OpenOrCreateFolder(pairDestination_, kVersionsFolderName, created);
        if (folder.Valid())
            folder = fs_.OpenOrCreateFolder(folder, versions_.run.c_str(), created);
        for (std::size_t i = 0; i < names.size() && folder.Valid(); ++i)
            folder = fs_.OpenOrCreateFolder(folder, names[i].c_str(), created);
        if (folder.Valid()) {
            versionFolder_ = folder;
            versionFolderNames_ = names;
        }
        return folder;
    }

    // The old copy is kept before the new one replaces it; where it cannot be, nothing is
    // replaced and the entry is named.
    bool KeepVersion(const TFileSystem::TStaged& staged, const std::vector<std::string>& names) {
        versionsFault_.reset();
        const TFileSystem::TFolder folder = VersionFolder(names);
        if (folder.Valid() && fs_.KeepOldCopy(staged.destination, staged.name, folder)) {
            ++stats_.versionsKept;
            return true;
        }
        Report(
            versionsFault_.value_or(fs_.LastFault()),
            [&](TSide) { return fs_.DisplayPath(staged.destination, staged.name); },
            "（古い版を残せないため置き換えませんでした）");
        return false;
    }

    bool Following() const { return versions_.followSource && !versions_.run.empty(); }

    // A path below the copy's top folder, or the source's.
    static std::string PathBelow(std::string top, const std::vector<std::string>& names) {
        for (const std::string& name : names)
            top = JoinPath(top, name);
        return top;
    }

    // Once the copy is in place: the entries it holds that the source no longer has move into
    // the run's versions, unless a source folder went unread, the source is empty, or more than
    // half of the backup as it was before this run would go.
    void FollowSource() {
        const files::TFolderHandle source = files::OpenFolderPath(source_);
        const files::TFolderHandle copy = OpenBelowCopy({});
        if (!source.Valid() || !copy.Valid())
            return; // gone since the copy: the run says so of the pair
        TFollowScope scope{foldsCase_,
                           [this](const TIdentity& folder) { return IsExcluded(folder); },
                           &exclusions_, progress_ != nullptr ? &progress_->stop : nullptr};
        const TGoneEntries found = FindGoneEntries(source, copy, scope);
        ReportUnlisted(found);
        if (found.stopped) {
            stats_.stopped = true;
            return;
        }
        if (found.toMove == 0)
            return;
        // What this run added is not part of the backup whose half is weighed.
        const std::uint64_t before = found.copyEntries - std::min(found.copyEntries, entriesAdded_);
        const TFollowVerdict verdict =
            sourceFolderFailed_ || !found.sourceUnlisted.empty()
                ? TFollowVerdict::SourceUnread
                : FollowVerdict(found.sourceEntries, before, found.toMove);
        if (verdict != TFollowVerdict::Move) {
            stats_.followRefusal = FollowRefusalText(verdict, found.toMove, before);
            return;
        }
        MoveGone(found.gone);
    }

    // Folders the pass could not list are failures; those the copy named already are not said
    // again.
    void ReportUnlisted(const TGoneEntries& found) {
        if (!sourceFolderFailed_) {
            for (const TUnlistedFolder& folder : found.sourceUnlisted)
                Report({TSide::Source, TCause::System, folder.error},
                       [&](TSide) { return PathBelow(source_, folder.folder); });
        }
        for (const TUnlistedFolder& folder : found.copyUnlisted)
            Report({TSide::Destination, TCause::System, folder.error},
                   [&](TSide) { return PathBelow(copyRoot_, folder.folder); });
    }

    // Each entry by one rename into the run's versions, at its path there; one that cannot move
    // stays where it is and is named. A power cut may undo a move, never lose the entry: the
    // next run moves it again.
    void MoveGone(const std::vector<TGoneEntry>& gone) {
        ForgetChecksums(gone);
        std::optional<std::vector<std::string>> fromNames;
        files::TFolderHandle from;
        unsigned long fromError = 0;
        for (const TGoneEntry& entry : gone) {
            if (fromNames != entry.folder) {
                from = OpenBelowCopy(entry.folder);
                fromError = from.Valid() ? 0 : files::LastError();
                fromNames = entry.folder;
            }
            TFault fault{TSide::Destination, TCause::System, fromError};
            const files::TFolderHandle& to = from.Valid() ? VersionsFolderOf(entry, fault) : from;
            const std::string path = JoinPath(PathBelow(copyRoot_, entry.folder), entry.name);
            if (to.Valid() && files::MoveInto(from, entry.name, to)) {
                stats_.movedToVersions += entry.entries;
                if (versions_.moved)
                    versions_.moved(path);
                continue;
            }
            if (to.Valid())
                fault.code = files::LastError();
            Report(
                fault, [&](TSide) { return path; },
                "（コピー元から消えた項目を古い版に移せないため、そのまま残しました）");
        }
    }

    // Their rows go first: a kill during the moves leaves no row for a copy that moved away.
    void ForgetChecksums(const std::vector<TGoneEntry>& gone) {
        if (!checksums_->Recording())
            return;
        std::vector<std::string> paths;
        for (const TGoneEntry& entry : gone) {
            std::string path = copyRootName_;
            for (const std::string& folder : entry.folder)
                AppendIndexStep(path, folder);
            AppendIndexStep(path, entry.name);
            paths.push_back(std::move(path));
        }
        checksums_->Forget(paths);
    }

    // The run's versions folder that a gone entry moves into, made as needed; invalid with the
    // fault set where it cannot be.
    const files::TFolderHandle& VersionsFolderOf(const TGoneEntry& entry, TFault& fault) {
        std::vector<std::string> names = entry.folder;
        if (!copyRootName_.empty())
            names.insert(names.begin(), copyRootName_);
        if (versionsHandle_.Valid() && versionsHandleNames_ == names)
            return versionsHandle_;
        versionsFault_.reset();
        const TFileSystem::TFolder folder = VersionFolder(names);
        versionsHandle_ = folder.Valid() ? fs_.HandleOf(folder) : files::TFolderHandle();
        versionsHandleNames_ = names;
        if (!versionsHandle_.Valid())
            fault = versionsFault_.value_or(fs_.LastFault());
        return versionsHandle_;
    }

    // A folder of the copy by its names below the copy's top, no link followed.
    files::TFolderHandle OpenBelowCopy(const std::vector<std::string>& names) const {
        files::TFolderHandle folder =
            copiesIntoDestination_ ? files::Reopen(fs_.DestinationHandle())
                                   : files::OpenFolder(fs_.DestinationHandle(), copyRootName_);
        for (const std::string& name : names) {
            if (!folder.Valid())
                break;
            folder = files::OpenFolder(folder, name);
        }
        return folder;
    }

    // Counts in the stats, and where a run follows the copy, where it reads.
    void Count(std::uint64_t& stat, std::atomic<std::uint64_t> TCopyProgress::*watched,
               std::uint64_t amount) {
        stat += amount;
        if (progress_ != nullptr)
            (progress_->*watched).fetch_add(amount, std::memory_order_relaxed);
    }

    bool BatchWaitedLongEnough() const {
        return !batch_.empty() && std::chrono::steady_clock::now() - batchStarted_ >= batchWait;
    }

    // Nothing is put in place before its content is on stable storage, so a crash never
    // leaves a name that points at unwritten data, and a replaced copy is old or new, whole.
    void CommitBatch() {
        foldersSinceCommit_ = 0;
        if (batch_.empty())
            return;
        std::vector<bool> kept(batch_.size(), true);
        for (std::size_t i = 0; i < batch_.size(); ++i) {
            if (batch_[i].replacing && !versions_.run.empty())
                kept[i] = KeepVersion(batch_[i], batchVersionFolders_[i]);
        }
        // The versions are durable with the copies, before any copy replaces its old one.
        const bool durable = fs_.MakeDurable();
        const TFault durableFault = durable ? TFault{} : fs_.LastFault();
        if (durable)
            checksums_->Durable(false);
        for (std::size_t i = 0; i < batch_.size(); ++i) {
            const TFileSystem::TStaged& staged = batch_[i];
            if (!kept[i]) {
                fs_.Discard(staged);
                continue; // said when keeping failed
            }
            if (durable && fs_.Commit(staged)) {
                if (staged.checksum)
                    checksums_->PutInPlace({std::move(batchIndexPaths_[i]), staged.bytes,
                                            staged.copyModified.seconds, *staged.checksum, false});
                entriesAdded_ += staged.replacing ? 0 : 1;
                Count(stats_.filesCopied, &TCopyProgress::filesCopied, 1);
                if (progress_ != nullptr)
                    progress_->bytesCopied.fetch_add(staged.bytes, std::memory_order_relaxed);
                continue;
            }
            if (!durable)
                fs_.Discard(staged);
            Report(durable ? fs_.LastFault() : durableFault,
                   [&](TSide) { return fs_.DisplayPath(staged.destination, staged.name); });
        }
        batch_.clear();
        batchVersionFolders_.clear();
        batchIndexPaths_.clear();
        batchBytes_ = 0;
    }

    TCopyStats& stats_;
    const TCopyFailureSink& failed_;
    const TSkippedSink& skipped_;
    const std::string& source_;
    const std::string& destination_;
    TCopyProgress* const progress_;
    const TVersionKeeping& versions_;
    const TExclusions& exclusions_;
    std::optional<bool> versionsOurs_; // the versions folder asked about once per pair
    std::optional<TFault> versionsFault_;
    TFileSystem::TFolder pairDestination_;
    TFileSystem::TFolder versionFolder_;
    std::vector<std::string> versionFolderNames_;
    std::string copyRoot_; // the copy of the source folder
    std::string copyRootName_;
    bool copiesIntoDestination_ = false;
    bool sourceIsDestination_ = false; // the source folder is the destination (or its copy)
    // For following the source: the copy's drive folds case; a source folder could not be read;
    // files and folders this copy made where there were none.
    bool foldsCase_ = false;
    bool sourceFolderFailed_ = false;
    std::uint64_t entriesAdded_ = 0;
    files::TFolderHandle versionsHandle_; // where the last gone entry moved
    std::vector<std::string> versionsHandleNames_;
    TFileSystem fs_;
    TReadAheadWhenSlow* readAhead_ = nullptr;
    std::vector<TIdentity> excluded_;
    std::vector<TFileSystem::TStaged> batch_;
    // For each staged copy that replaces one while versions are kept: its folder's names.
    std::vector<std::vector<std::string>> batchVersionFolders_;
    std::vector<std::string> batchIndexPaths_; // of each staged copy, as the index names it
    std::optional<TChecksumRecorder> checksums_;
    std::uint64_t batchBytes_ = 0;
    // A batch is made durable and put in place at these; lowered only when the drive is full.
    std::size_t batchFileLimit_ = kBatchFiles;
    std::uint64_t batchByteLimit_ = kBatchBytes;
    std::size_t foldersSinceCommit_ = 0;
    std::chrono::steady_clock::time_point batchStarted_;
    const std::size_t batchFolders_ = TFileSystem::FoldersToHoldOpen();
    const std::size_t openLevels_ = TFileSystem::LevelsToHoldOpen();
};

} // namespace

TReadAheadStart ReadAheadStartNamed(const char* name) {
    const std::string chosen = name != nullptr ? name : "";
    return chosen == "always"  ? TReadAheadStart::FromTheStart
           : chosen == "never" ? TReadAheadStart::Never
                               : TReadAheadStart::WhenItPays;
}

TReadAheadStart SetReadAheadStartForTesting(TReadAheadStart start) {
    return std::exchange(readAheadStart, start);
}

std::chrono::milliseconds SetBatchWaitForTesting(std::chrono::milliseconds wait) {
    return std::exchange(batchWait, wait);
}

void CopyFolder(const std::string& source, const std::string& destination, TCopyStats& stats,
                const TCopyFailureSink& failed, const TSkippedSink& skipped,
                TCopyProgress* progress, const TVersionKeeping& versions,
                const TExclusions& exclusions) {
    TTreeCopier(stats, failed, skipped, source, destination, progress, versions, exclusions)
        .CopyPair();
}

std::string ReasonText(const TFault& fault) {
    switch (fault.cause) {
    case TCause::SourceChanged:
        return "コピー中に変更されました";
    case TCause::FolderInTheWay:
        return "コピー先に同じ名前のフォルダがあります";
    case TCause::Moved:
        return "コピー中に移動されました";
    case TCause::LinkUnsupported:
        return "リンクはコピーできません";
    case TCause::NameTaken:
        return "コピー中に別のプログラムが同じ名前のファイルを作りました";
    case TCause::CaseClash:
        return "コピー先では大文字と小文字の違いだけの名前を区別できません";
    case TCause::NameReserved:
        return "コピー先ではこの名前をバックアップの作業用フォルダーに使っています";
    case TCause::NoStaging:
        return "コピー先にバックアップの作業用フォルダーを作れません" +
               (fault.code != 0 ? "（" + SystemErrorText(fault.code) + "）" : std::string());
    case TCause::Stopped:
        return "中止しました";
    case TCause::VersionsNotOurs:
        return std::string("コピー先の ") + kVersionsFolderName +
               " はこのプログラムが作ったものではないため使いません";
    case TCause::System:
        break;
    }
    return SystemErrorText(fault.code);
}

bool SourceIsNewer(const std::string& sourceFile, const std::string& destinationFile) {
    const TEntryState source = TFileSystem::PathState(sourceFile);
    if (source.kind == TKind::Missing || source.kind == TKind::Folder)
        return false;
    const TEntryState destination = TFileSystem::PathState(destinationFile);
    if (destination.kind == TKind::Missing || destination.kind == TKind::Folder)
        return true;
    return IsOlder(destination.modified, source.modified);
}
