// The part of the copy's backend that is the same on every system: a listing's cursor over what
// a thread or a park read ahead, the hand-over between the read-ahead and the walk, and how a
// copy is made: staged whole, checked against its source, dated, put in place.
#include "engine/FileSystem.h"

#include "engine/CopyTestHooks.h"
#include "engine/ReadAhead.h"

#include <algorithm>

struct TFileSystem::TReadAhead::TThreads : read_ahead::TReadAheadThreads<copy_backend::TReader> {
    using read_ahead::TReadAheadThreads<copy_backend::TReader>::TReadAheadThreads;
};

TFileSystem::TReadAhead::TReadAhead(const std::vector<TWalkPoint>& path,
                                    const std::vector<TIdentity>& excluded, unsigned threads) {
    // The deepest levels only, within what the threads may hold; the walk reads what is left
    // above them itself.
    const copy_backend::TReader reader;
    const std::size_t levels = std::min(path.size(), reader.FoldersAhead() / 2);
    std::vector<TThreads::TCore::TWalkFolder> walkPath(path.size() - levels);
    for (std::size_t i = path.size() - levels; i < path.size(); ++i) {
        const TWalkPoint& point = path[i];
        walkPath.push_back(
            {reader.FolderOfWalk(point.source->handle_, IdentityOfListing(*point.source),
                                 *point.destination),
             point.current});
    }
    threads_ = std::make_unique<TThreads>(std::move(walkPath), excluded, reader, threads);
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
    source.identity_ = report->folder->identity;
    // The listing holds the folder as the thread opened it, and lets go of it when parked.
    copy_backend::TReader::Adopt(std::move(report->folder), source.handle_, destination);
    source.known_ = std::move(report);
    return true;
}

void TFileSystem::TReadAhead::WaitUntilReadForTesting() {
    threads_->Core().WaitUntilRead();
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
    if (listing.parked_) {
        if (listing.nextAhead_ >= listing.ahead_.size())
            return false;
        const auto& [name, kind] = listing.ahead_[listing.nextAhead_++];
        entry = {name.c_str(), kind};
        return true;
    }
    return NextListed(listing, entry);
}

bool TFileSystem::Known(TListing& listing, const char* name, TKnownEntry& known) {
    return listing.known_ && !listing.destinationUnread_ &&
           listing.known_->Find(name, listing.nextKnown_, known);
}

TIdentity TFileSystem::Identity(const TListing& folder) const {
    return IdentityOfListing(folder);
}

TIdentity TFileSystem::IdentityOfListing(const TListing& folder) {
    if (!folder.identity_)
        folder.identity_ = folder.handle_.Identity();
    return *folder.identity_;
}

void TFileSystem::Park(TListing& listing) {
    if (!listing.parked_) {
        IdentityOfListing(listing); // kept for the resume
        TEntry entry;
        while (Next(listing, entry))
            listing.ahead_.emplace_back(entry.name, entry.kind);
        listing.parked_ = true;
    }
    listing.handle_.Park(); // parked again after a resume: what the resume held goes too
}

TStageResult TFileSystem::Stage(const TListing& source, const char* name, TKind kind,
                                const TFolder& destination, bool replacing, TStaged& staged) {
    staged = TStaged();
    staged.destination = destination;
    staged.name = name;
    staged.replacing = replacing;
    if (!PlaceTemporary(destination, staged))
        return TStageResult::Failed;
    if (kind == TKind::Link)
        return StageLink(source, name, staged) ? TStageResult::Staged : TStageResult::Failed;
    TSourceFile input;
    if (!OpenSourceFile(source, name, input))
        return TStageResult::Failed;
    if (input.kind != TKind::File) {
        Refuse(TSide::Source, TCause::SourceChanged);
        return TStageResult::Failed;
    }
    staged.sourceModified = input.modified;
    files::TFileHandle output;
    if (!CreateTemporary(staged, output))
        return TStageResult::Failed;
    bool complete = true;
    const auto& injected = CopyTestHooks().writeError;
    if (const unsigned long error = injected ? injected(name) : 0) {
        Fail(TSide::Destination, error);
        complete = false;
    }
    if (checksummer_)
        checksummer_->Reset();
    complete = complete && CopyContent(input, output);
    // The clock is read before the source is checked again: a change after that check falls
    // into the clock's step or a later one, which CopyStamp accounts for.
    if (CopyTestHooks().beforeSourceCheck)
        CopyTestHooks().beforeSourceCheck(name);
    const TStamp checkedAt = Now();
    const bool unchanged = complete && SourceUnchanged(input);
    if (complete && !unchanged)
        Refuse(TSide::Source, TCause::SourceChanged);
    const TStamp copyModified = KeepableTime(destination, CopyStamp(input.modified, checkedAt));
    if (complete && unchanged)
        complete = FinishCopy(input, output, copyModified, staged);
    if (!complete || !unchanged) {
        output = files::TFileHandle();
        Discard(staged);
        return complete ? TStageResult::Changed : TStageResult::Failed;
    }
    staged.bytes = input.size;
    staged.copyModified = copyModified;
    if (checksummer_)
        staged.checksum = checksummer_->Result();
    return TStageResult::Staged;
}

bool TFileSystem::Commit(const TStaged& staged) {
    if (CopyTestHooks().beforeCommit)
        CopyTestHooks().beforeCommit(staged.name);
    // Another run (of another settings file, say) put a copy at least as new in place meanwhile:
    // it stays, and this one's goal is met.
    if (!StillInDestination(staged.destination)) {
        Refuse(TSide::Destination, TCause::Moved);
        Discard(staged);
        return false;
    }
    if (staged.replacing) {
        const TEntryState now = State(staged.destination, staged.name.c_str());
        if ((now.kind == TKind::File || now.kind == TKind::Link) &&
            !IsOlder(now.modified, staged.sourceModified)) {
            Discard(staged);
            return true;
        }
    }
    switch (MoveIntoPlace(staged)) {
    case TMoved::Moved:
        return true;
    case TMoved::NameTaken:
        Refuse(TSide::Destination, TCause::NameTaken);
        break;
    case TMoved::Failed:
        break;
    }
    Discard(staged);
    return false;
}
