/*
 * Words the result of a run in two forms: a full message, and a notice held to a fixed number of
 * UTF-16 units. Both get their count lines from ShortfallLines, the message with a few items named
 * under each count and the notice with none. The notice then adds first items of its own,
 * shortened to share the room the counts leave. A run counts as complete when ShortfallLines
 * returns nothing, so a new kind of problem has to be added there to show up in either form.
 */
#include "engine/RunReport.h"

#include "engine/Versions.h"
#include "store/Utf8.h"
#include "system/System.h"

#include <algorithm>
#include <cstdint>

namespace {

// Pairs and entries named one by one after their count line.
constexpr std::size_t kNamedLines = 3;
const std::string kIndent = "  ";

// Every reason besides the first two gets the wording for a drive not found, so a new reason needs
// a branch of its own here.
std::string SkippedPairText(const TSkippedPair& pair) {
    const char* why = pair.missing == TSkippedPair::SourceMissing ? " (コピー元がありません)"
                      : pair.missing == TSkippedPair::DestinationMissing
                          ? " (コピー先がありません)"
                          : " (コピー先のドライブが見つかりません)";
    return "コピー元: " + pair.targetFolder + " / コピー先: " + pair.bkupFolder + why;
}

std::string InterruptedPairText(const TBackupPair& pair) {
    return "コピー元: " + pair.targetFolder + " / コピー先: " + pair.bkupFolder + " (中断)";
}

std::string FollowRefusalLine(const TFollowRefusal& refusal) {
    return "コピー元: " + refusal.pair.targetFolder + " / コピー先: " + refusal.pair.bkupFolder +
           ": " + refusal.reason;
}

std::string FailureText(const TCopyFailure& failure) {
    return failure.path + ": " + failure.reason;
}

std::string MoreText(std::uint64_t more) {
    return kIndent + "ほか " + std::to_string(more) + " 件";
}

// A count line, when there is anything to count, then up to `named` of the items it counts
// (those known), then how many more there are.
template <typename Item, typename TextOf>
void AddCounted(std::vector<std::string>& lines, const std::string& countLine, std::uint64_t count,
                const std::vector<Item>& items, std::size_t named, TextOf textOf) {
    if (count == 0)
        return;
    lines.push_back(countLine);
    // The list may hold fewer items than were counted: with 26 failures of which 3 are known, 3
    // are shown and the line after them says 23 more.
    const std::size_t shown = std::min(named, items.size());
    for (std::size_t i = 0; i < shown; ++i)
        lines.push_back(kIndent + textOf(items[i]));
    // When no item was shown the count line already says it all, so a "more" line would only
    // repeat the number.
    if (shown != 0 && count > shown)
        lines.push_back(MoreText(count - shown));
}

// The count lines, each followed by up to `named` of its items; the log is not among them.
std::vector<std::string> ShortfallLines(const TBackupResult& result, std::size_t named) {
    std::vector<std::string> lines;
    AddCounted(lines,
               "コピー中にフォルダかドライブが見つからなくなり、中断したバックアップが " +
                   std::to_string(result.pairsInterrupted.size()) +
                   " 件あります (履歴には記録していません)",
               result.pairsInterrupted.size(), result.pairsInterrupted, named, InterruptedPairText);
    AddCounted(lines,
               "フォルダかドライブが見つからないため実行しなかったバックアップが " +
                   std::to_string(result.pairsSkipped.size()) + " 件あります",
               result.pairsSkipped.size(), result.pairsSkipped, named, SkippedPairText);
    AddCounted(lines, "コピーできなかった項目が " + std::to_string(result.failures) + " 件あります",
               result.failures, result.firstFailures, named, FailureText);
    AddCounted(lines,
               "コピー元から消えた項目を古い版に移さなかったバックアップが " +
                   std::to_string(result.followRefusals.size()) + " 件あります",
               result.followRefusals.size(), result.followRefusals, named, FollowRefusalLine);
    AddCounted(lines,
               "読み戻して確かめたコピーに問題が " + std::to_string(result.verifyProblems) +
                   " 件あります",
               result.verifyProblems, result.firstVerifyProblems, named,
               [](const std::string& text) { return text; });
    if (result.pairsUnreadable != 0)
        lines.push_back("読み込めなかったバックアップ設定が " +
                        std::to_string(result.pairsUnreadable) + " 件あります");
    if (result.historyRowsLost != 0)
        lines.push_back("履歴に記録できなかったバックアップが " +
                        std::to_string(result.historyRowsLost) + " 件あります");
    if (!result.runLogProblem.empty())
        lines.push_back("実行ログを書き込めませんでした: " + result.runLogProblem);
    return lines;
}

// UTF-8 text cut into code points, each with its length in UTF-16 units.
struct TCodePoint {
    std::string bytes;
    std::size_t units;
};

std::vector<TCodePoint> CodePoints(const std::string& text) {
    std::vector<TCodePoint> points;
    for (std::size_t at = 0; at < text.size();) {
        // A byte that starts no valid sequence stands for one point of its own.
        const std::size_t length = std::max<std::size_t>(1, Utf8SequenceLength(text, at));
        // Only a four-byte sequence encodes a point above U+FFFF, which takes two UTF-16 units.
        // Points are kept whole from here on, so a cut never splits a character.
        points.push_back({text.substr(at, length), length == 4 ? 2u : 1u});
        at += length;
    }
    return points;
}

std::size_t Utf16Units(const std::string& text) {
    std::size_t units = 0;
    for (const TCodePoint& point : CodePoints(text))
        units += point.units;
    return units;
}

// The text within `units` UTF-16 units, its middle left out where it is too long: a path
// keeps its start and its file name.
std::string ElideMiddle(const std::string& text, std::size_t units) {
    const std::string ellipsis = "…";
    if (Utf16Units(text) <= units)
        return text;
    if (units <= 1)
        return units == 1 ? ellipsis : std::string();
    const std::vector<TCodePoint> points = CodePoints(text);
    // One unit is set aside for the ellipsis. For a limit of 11 this keeps 10: the head may take 5
    // and the tail what is left. If a two-unit character stops the head at 4, the tail may take 6.
    const std::size_t keep = units - 1;
    const std::size_t headUnits = keep / 2;
    std::string head;
    std::size_t used = 0;
    std::size_t front = 0;
    while (front < points.size() && used + points[front].units <= headUnits) {
        used += points[front].units;
        head += points[front++].bytes;
    }
    std::string tail;
    // Goes backwards from the end and stops at the head's last point, so that no point is shown
    // twice.
    for (std::size_t back = points.size(); back > front; --back) {
        if (used + points[back - 1].units > keep)
            break;
        used += points[back - 1].units;
        tail.insert(0, points[back - 1].bytes);
    }
    return head + ellipsis + tail;
}

// Line feeds go between the lines and none after the last, so the length measured for a notice has
// no unit wasted at its end.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace

std::string RunFinishedText(const TBackupResult& result) {
    std::vector<std::string> lines{result.stopped ? "中止しました" : "バックアップ終了"};
    if (result.stopped)
        lines.push_back(StoppedCountText(result));
    if (result.versionsKept != 0)
        lines.push_back("置き換えたコピーの古い版 " + std::to_string(result.versionsKept) +
                        " 件を、コピー先のフォルダー .tovanel-versions に残しました");
    if (result.movedToVersions != 0)
        lines.push_back("コピー元から消えた項目 " + std::to_string(result.movedToVersions) +
                        " 件を、古い版としてコピー先のフォルダー " +
                        JoinPath(kVersionsFolderName, result.versionsRun) + " に移しました");
    for (const std::string& line : RunShortfallLines(result))
        lines.push_back(line);
    return Joined(lines);
}

std::vector<std::string> RunShortfallLines(const TBackupResult& result) {
    std::vector<std::string> lines = ShortfallLines(result, kNamedLines);
    // The log is mentioned only when something went wrong; a run without a shortfall returns no
    // lines even if it has a log.
    if (!lines.empty() && !result.runLog.empty())
        lines.push_back("詳しくは実行ログをご覧ください: " + result.runLog);
    return lines;
}

// Reports one stopped pair more than pairsNotRun, so 2 not run read as 3. It fits only a stopped
// run: for any other it would still claim one stopped pair, which is why both callers here test
// for that first.
std::string StoppedCountText(const TBackupResult& result) {
    return "コピーしたファイル " + std::to_string(result.filesCopied) +
           " 件、終わったバックアップ " + std::to_string(result.pairsCopied) +
           " 件、中止したバックアップ " + std::to_string(result.pairsNotRun + 1) +
           " 件 (次の実行で続きをコピーします)";
}

std::string RunShortfallNotice(const TBackupResult& result) {
    // No items are named here: they follow separately below, so that a long path cannot push out a
    // count.
    std::vector<std::string> counts = ShortfallLines(result, 0);
    if (result.stopped) {
        // Each insert goes to the front, so the heading put in last ends up first, followed by the
        // stopped run's counts and then the shortfalls.
        counts.insert(counts.begin(), StoppedCountText(result));
        counts.insert(counts.begin(), "中止しました");
    }
    if (counts.empty())
        return {};
    // The first of each kind of problem, as the box names them, then the log.
    std::vector<std::string> extras;
    if (!result.pairsInterrupted.empty())
        extras.push_back(InterruptedPairText(result.pairsInterrupted.front()));
    if (!result.pairsSkipped.empty())
        extras.push_back(SkippedPairText(result.pairsSkipped.front()));
    if (!result.firstFailures.empty())
        extras.push_back(FailureText(result.firstFailures.front()));
    // Gives the reason alone; the two folders it concerns are named only in the full message.
    if (!result.followRefusals.empty())
        extras.push_back(result.followRefusals.front().reason);
    if (!result.firstVerifyProblems.empty())
        extras.push_back(result.firstVerifyProblems.front());
    if (!result.runLog.empty())
        extras.push_back("実行ログ: " + result.runLog);
    // The counts come first and are short; the items share what is left, each on a line.
    std::string text = ElideMiddle(Joined(counts), kNoticeUnits);
    // The text was just cut to at most kNoticeUnits, so this unsigned difference cannot wrap.
    std::size_t left = kNoticeUnits - Utf16Units(text);
    // A further item needs at least two units, one for its line feed and one for a character or
    // the ellipsis.
    for (std::size_t i = 0; i < extras.size() && left >= 2; ++i) {
        const std::size_t remaining = extras.size() - i;
        // Each item pays for its own line feed: 100 units left for 4 items give 100 / 4 - 1 = 24
        // each. The share is worked out anew every time, so what a short item leaves goes to those
        // after it. With less than two units per item the next one takes everything: 5 left for 3
        // items give it 4.
        const std::size_t share = left >= 2 * remaining ? left / remaining - 1 : left - 1;
        const std::string line = ElideMiddle(extras[i], share);
        text += "\n" + line;
        // The line is no longer than its share, which is at most left - 1, so this cannot go below
        // zero.
        left -= 1 + Utf16Units(line);
    }
    return text;
}

std::string MovedDestinationQuestion(const TSkippedPair& pair) {
    return "コピー先 " + pair.bkupFolder +
           " は、前回コピーしたときと別のドライブにあります。\n"
           "コピー先を別のドライブに移した場合は「はい」を押してください。"
           "次の実行からこのドライブにコピーします。";
}

std::string HistoryResultText(const std::optional<TPairResult>& result) {
    if (!result)
        return {};
    return result->failures == 0 ? "完了" : "一部失敗 (" + std::to_string(result->failures) + ")";
}
