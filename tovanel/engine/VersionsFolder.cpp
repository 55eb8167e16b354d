#include "engine/VersionsFolder.h"

#include "engine/Versions.h"

#include <string>
#include <vector>

namespace {

const char* const kMarkName = "TOVANEL-VERSIONS.txt";
// The first line is what is checked; the rest is for whoever opens the folder.
const char* const kMarkText =
    "tovanel versions folder 1\n"
    "このフォルダーには、Tovanel がバックアップのコピーを置き換える前の古い版が、実行ごとの"
    "フォルダー (開始日時の名前) に元と同じ場所で入っています。どのファイルもそのまま開けます。"
    "保存する日数を過ぎた実行のフォルダーは Tovanel が削除します。\n";
const std::size_t kMarkCheck = 26; // "tovanel versions folder 1\n"

// Nobody but this user may change the folder: it is theirs alone, or the drive keeps no owners.
bool OnlyThisUserWrites(const files::TFolderHandle& folder) {
    const std::string writer = files::SoleWriterOfFolder(folder);
    return writer.empty() ? DriveKeepsNoOwners(folder) : writer == files::OwnUser();
}

bool Marked(const files::TFolderHandle& versions) {
    files::TFileHandle mark = files::OpenToRead(versions, kMarkName);
    return mark.Valid() && files::KindAt(versions, kMarkName) == TKind::File &&
           files::ReadUpTo(mark, kMarkCheck) == std::string(kMarkText, kMarkCheck);
}

bool WriteMark(const files::TFolderHandle& destination, const files::TFolderHandle& versions) {
    files::TFileHandle mark = files::CreateNewFile(versions, kMarkName);
    return mark.Valid() && files::WriteDurably(mark, kMarkText) && files::CloseFile(mark) &&
           files::SyncFolder(versions) && files::SyncFolder(destination);
}

bool IsOurs(const files::TFolderHandle& versions) {
    return Marked(versions) && OnlyThisUserWrites(versions);
}

// Below parent, the folder of that name with everything in it; a link is removed as a link.
bool RemoveTree(const files::TFolderHandle& parent, const std::string& name) {
    const files::TFolderHandle folder = files::OpenFolder(parent, name);
    if (!folder.Valid())
        return false;
    bool whole = true;
    for (const std::string& entry : files::NamesIn(folder)) {
        const bool removed = files::KindAt(folder, entry) == TKind::Folder
                                 ? RemoveTree(folder, entry)
                                 : files::RemoveFile(folder, entry);
        whole = whole && removed;
    }
    return whole && files::RemoveEmptyFolder(parent, name);
}

} // namespace

bool DriveKeepsNoOwners(const files::TFolderHandle& folder) {
    const std::string probeName = ".owner-" + files::RandomHex(16);
    files::TFileHandle probe = files::CreateNewFile(folder, probeName);
    if (!probe.Valid())
        return false;
    const bool ownerless = files::SoleWriterOfFile(probe).empty();
    files::CloseFile(probe);
    files::RemoveFile(folder, probeName);
    return ownerless;
}

bool PrepareVersionsFolder(const files::TFolderHandle& destination) {
    files::TFolderHandle versions = files::OpenFolder(destination, kVersionsFolderName);
    if (versions.Valid()) {
        if (IsOurs(versions))
            return true;
        // Made by a run that ended before its mark: adopted while nothing else is in it.
        return OnlyThisUserWrites(versions) && files::NamesIn(versions).empty() &&
               WriteMark(destination, versions);
    }
    if (files::KindAt(destination, kVersionsFolderName) != TKind::Missing ||
        !files::MakeFolder(destination, kVersionsFolderName))
        return false;
    versions = files::OpenFolder(destination, kVersionsFolderName);
    return versions.Valid() && WriteMark(destination, versions);
}

std::uint64_t RemoveExpiredRuns(const files::TFolderHandle& destination,
                                const std::function<bool(const std::string&)>& expired,
                                std::uint64_t& failed) {
    failed = 0;
    const files::TFolderHandle versions = files::OpenFolder(destination, kVersionsFolderName);
    if (!versions.Valid())
        return 0;
    std::vector<std::string> expiredRuns;
    for (const std::string& name : files::NamesIn(versions)) {
        if (ParseRunStamp(name) && expired(name) && files::KindAt(versions, name) == TKind::Folder)
            expiredRuns.push_back(name);
    }
    // Asked only when there is something to remove: on a drive without owners the question
    // writes a file.
    if (expiredRuns.empty() || !IsOurs(versions))
        return 0;
    std::uint64_t removed = 0;
    for (const std::string& name : expiredRuns) {
        if (RemoveTree(versions, name))
            ++removed;
        else
            ++failed;
    }
    return removed;
}
