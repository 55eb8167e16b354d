#include "engine/FollowSource.h"

#include "engine/NameCase.h"
#include "engine/Staging.h"

#include <map>
#include <optional>
#include <utility>

namespace {

// A source name by the key the copy's names are compared with.
struct TSourceName {
    std::string name;
    TKind kind = TKind::Unknown;
    unsigned sharing = 0; // source names with this key: more than one were not copied
};

// One folder of the pass, on both sides, with the copy's entries still to look at. Only the
// folders from the top down to the current one are held open.
struct TLevel {
    files::TFolderHandle source;
    files::TFolderHandle copy;
    std::vector<std::string> names; // below the top
    std::vector<files::TListedEntry> copyEntries;
    std::size_t next = 0;
    std::map<std::string, TSourceName> sourceNames;
};

// A folder of the copy being counted, and its entries still to look at.
struct TCounted {
    files::TFolderHandle folder;
    std::vector<files::TListedEntry> entries;
    std::size_t next = 0;
};

TKind KindOf(const files::TFolderHandle& folder, const files::TListedEntry& entry) {
    return entry.kind != TKind::Unknown ? entry.kind : files::KindAt(folder, entry.name);
}

std::vector<std::string> Below(const std::vector<std::string>& names, const std::string& name) {
    std::vector<std::string> below = names;
    below.push_back(name);
    return below;
}

// Names below the top as the exclusions take a folder: joined by "/".
std::string Joined(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names)
        path += (path.empty() ? "" : "/") + name;
    return path;
}

class TGoneFinder {
public:
    explicit TGoneFinder(const TFollowScope& scope) : scope_(scope) {}

    TGoneEntries Find(const files::TFolderHandle& source, const files::TFolderHandle& copy) {
        Enter(files::Reopen(source), files::Reopen(copy), {});
        while (!levels_.empty() && !Stopped()) {
            TLevel& level = levels_.back();
            if (level.next == level.copyEntries.size()) {
                levels_.pop_back();
                continue;
            }
            // Held by value: entering a subfolder may move the levels.
            const files::TListedEntry entry = level.copyEntries[level.next++];
            Look(level, entry);
        }
        return std::move(found_);
    }

private:
    bool Stopped() {
        if (scope_.stop != nullptr && scope_.stop->load(std::memory_order_relaxed))
            found_.stopped = true;
        return found_.stopped;
    }

    std::string Key(const std::string& name) const {
        return scope_.foldsCase ? CaseFolded(name) : name;
    }

    void Enter(files::TFolderHandle source, files::TFolderHandle copy,
               std::vector<std::string> names) {
        std::optional<std::vector<files::TListedEntry>> sourceEntries = files::ListEntries(source);
        if (!sourceEntries) {
            found_.sourceUnlisted.push_back({std::move(names), files::LastError()});
            return;
        }
        std::optional<std::vector<files::TListedEntry>> copyEntries = files::ListEntries(copy);
        if (!copyEntries) {
            found_.copyUnlisted.push_back({std::move(names), files::LastError()});
            return;
        }
        found_.sourceEntries += sourceEntries->size();
        TLevel level{
            std::move(source), std::move(copy), std::move(names), std::move(*copyEntries), 0, {}};
        for (const files::TListedEntry& entry : *sourceEntries) {
            TSourceName& known = level.sourceNames[Key(entry.name)];
            known.name = entry.name;
            known.kind = entry.kind;
            ++known.sharing;
        }
        levels_.push_back(std::move(level));
    }

    // The level is not used after a subfolder is entered.
    void Look(const TLevel& level, const files::TListedEntry& entry) {
        if (TStaging::IsOwnName(entry.name))
            return;
        ++found_.copyEntries;
        const TKind kind = KindOf(level.copy, entry);
        const auto source = level.sourceNames.find(Key(entry.name));
        if (source == level.sourceNames.end()) {
            Gone(level, entry.name, kind);
            return;
        }
        // Names the drive takes for one were not copied: what is there stays as it is.
        if (kind != TKind::Folder || source->second.sharing != 1)
            return;
        const std::string& sourceName = source->second.name;
        if (KindOf(level.source, {sourceName, source->second.kind}) != TKind::Folder)
            return;
        files::TFolderHandle sourceFolder = files::OpenFolder(level.source, sourceName);
        if (!sourceFolder.Valid()) {
            found_.sourceUnlisted.push_back({Below(level.names, sourceName), files::LastError()});
            return;
        }
        if (scope_.leftOut && scope_.leftOut(files::IdentityOf(sourceFolder)))
            return;
        if (scope_.exclusions != nullptr &&
            scope_.exclusions->LeftOut(Joined(level.names), sourceName, true) != TLeftOut::No)
            return;
        files::TFolderHandle copyFolder = files::OpenFolder(level.copy, entry.name);
        if (!copyFolder.Valid()) {
            found_.copyUnlisted.push_back({Below(level.names, entry.name), files::LastError()});
            return;
        }
        Enter(std::move(sourceFolder), std::move(copyFolder), Below(level.names, entry.name));
    }

    void Gone(const TLevel& level, const std::string& name, TKind kind) {
        TGoneEntry gone{level.names, name, 1};
        if (kind == TKind::Folder)
            gone.entries += EntriesBelow(level.copy, name);
        found_.toMove += gone.entries;
        found_.copyEntries += gone.entries - 1;
        found_.gone.push_back(std::move(gone));
    }

    // Everything below a folder of the copy; what cannot be listed counts as nothing.
    std::uint64_t EntriesBelow(const files::TFolderHandle& parent, const std::string& name) {
        std::uint64_t count = 0;
        std::vector<TCounted> folders;
        const auto enter = [&](files::TFolderHandle folder) {
            std::optional<std::vector<files::TListedEntry>> entries =
                folder.Valid() ? files::ListEntries(folder) : std::nullopt;
            if (!entries)
                return;
            count += entries->size();
            folders.push_back({std::move(folder), std::move(*entries), 0});
        };
        enter(files::OpenFolder(parent, name));
        while (!folders.empty() && !Stopped()) {
            TCounted& counted = folders.back();
            if (counted.next == counted.entries.size()) {
                folders.pop_back();
                continue;
            }
            const files::TListedEntry& entry = counted.entries[counted.next++];
            if (KindOf(counted.folder, entry) == TKind::Folder)
                enter(files::OpenFolder(counted.folder, entry.name));
        }
        return count;
    }

    const TFollowScope& scope_;
    std::vector<TLevel> levels_;
    TGoneEntries found_;
};

} // namespace

TGoneEntries FindGoneEntries(const files::TFolderHandle& source, const files::TFolderHandle& copy,
                             const TFollowScope& scope) {
    return TGoneFinder(scope).Find(source, copy);
}
