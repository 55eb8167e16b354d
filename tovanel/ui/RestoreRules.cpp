/*
 * Words what the restore window shows and steps through the backup's folders as relative paths
 * joined by "/", with the empty string as the top. No state is kept, so each text depends on its
 * arguments alone.
 */
#include "ui/RestoreRules.h"

#include "engine/LocalTime.h"
#include "engine/RunProgress.h"

std::string RestorePointText(const std::optional<TLocalDateTime>& runStart) {
    if (!runStart)
        return "最新のコピー";
    return MomentText(*runStart, kMomentFormat) + " の実行の前";
}

std::optional<TLocalDateTime> RestoreAsOf(const std::optional<TLocalDateTime>& runStart) {
    // No run start stands for the current copies, so no moment is passed on.
    if (!runStart)
        return std::nullopt;
    return RestorePointBefore(*runStart);
}

std::vector<std::string> RestoreColumnTitles() {
    return {"名前", "更新日時", "サイズ", "保存元"};
}

std::vector<std::string> RestoreEntryTexts(const TBackedUpEntry& entry) {
    const std::string keptBy = entry.keptBy
                                   ? MomentText(*entry.keptBy, kMomentFormat) + " の実行で保存"
                                   : std::string("現在のコピー");
    // The order must match RestoreColumnTitles. A folder gets a trailing "/" and blank time and
    // size.
    return {entry.folder ? entry.name + "/" : entry.name,
            entry.folder ? std::string() : MomentText(entry.modified, kMomentFormat),
            entry.folder ? std::string() : ByteSizeText(entry.size), keptBy};
}

std::string RestoreFolderText(const std::string& relative) {
    return "/" + relative;
}

std::string RestoreParentOf(const std::string& relative) {
    // "a/b/c" gives "a/b"; "a" has no slash and gives "", the top.
    const std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string RestoreChildOf(const std::string& relative, const std::string& name) {
    // Without the empty case, a child of the top would start with "/".
    return relative.empty() ? name : relative + "/" + name;
}

std::string RestoreQuestionText(std::size_t files, bool toSourcePlace) {
    const std::string count = std::to_string(files);
    if (toSourcePlace)
        return "元の場所にある " + count +
               " 件のファイルは、復元する版より新しくなっています。上書きしますか?\n"
               "上書きしたファイルの今の内容は、バックアップ先に古い版として残ります。\n"
               "[いいえ] を選ぶと、それ以外のファイルだけを復元します。";
    return "復元先には、復元するものと内容の異なる同じ名前のファイルが " + count +
           " 件あります。上書きしますか?\n"
           "上書きしたファイルの今の内容は残りません。\n"
           "[いいえ] を選ぶと、それ以外のファイルだけを復元します。";
}
