/*
 * Turns the outcome of a restore into the message text: the restored files always get a line, the
 * other counts only when they are above zero, and the failures are listed last.
 */
#include "engine/RestoreReport.h"

namespace {

constexpr std::size_t kFailuresListed = 10;

std::string CountLine(const char* what, std::uint64_t count) {
    return std::string(what) + ": " + std::to_string(count) + " 件\n";
}

} // namespace

std::string RestorePairText(const TBackupPair& pair) {
    return pair.targetFolder + " → " + pair.bkupFolder;
}

const char kRestoreWhileRunningText[] =
    "バックアップの実行中は復元できません。実行が終わってから、もう一度お試しください。";

std::string RestoreDoneText(const TRestoreResult& result) {
    if (result.nothingThere)
        return "その時点のバックアップには、復元するものがありません。";
    std::string text = CountLine("復元したファイル", result.filesRestored);
    if (result.filesAlreadyThere > 0)
        text += CountLine("同じ内容で既にあったファイル", result.filesAlreadyThere);
    if (result.filesNotReplaced > 0)
        text += CountLine("上書きしなかったファイル", result.filesNotReplaced);
    if (result.replacedKept > 0)
        text += CountLine("上書き前の内容をバックアップ先に古い版として残したファイル",
                          result.replacedKept);
    if (!result.failures.empty()) {
        text += CountLine("復元できなかったもの", result.failures.size());
        for (std::size_t i = 0; i < result.failures.size() && i < kFailuresListed; ++i)
            text += "  " + result.failures[i].path + ": " + result.failures[i].reason + "\n";
        // With 12 failures the first 10 are named above and this line says 2 more.
        if (result.failures.size() > kFailuresListed)
            text += "  ほか " + std::to_string(result.failures.size() - kFailuresListed) + " 件\n";
    }
    // Every piece added above ends in a line feed and the first count line is always there, so the
    // text is never empty here and only the last line feed goes.
    text.pop_back();
    return text;
}
