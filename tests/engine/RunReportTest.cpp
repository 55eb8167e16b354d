// What a run says at its end, for a manual run's box, tovanel-run and a scheduled run's
// notification.
#include "engine/RunReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Sets only the counts and leaves the lists of names and the log path empty, so each count that is
// not zero yields one line and nothing points to a log.
TEST(RunShortfall, NamesEachThingARunCouldNotDoOnALineOfItsOwn) {
    TBackupResult result;
    EXPECT_TRUE(RunShortfallLines(result).empty());
    result.failures = 3;
    result.historyRowsLost = 1;
    EXPECT_EQ(RunShortfallLines(result),
              (std::vector<std::string>{"コピーできなかった項目が 3 件あります",
                                        "履歴に記録できなかったバックアップが 1 件あります"}));
    // The unreadable settings take index 1, where the history line stood a moment ago: lines are
    // ordered by kind, not by when a count was set.
    result.pairsUnreadable = 2;
    EXPECT_EQ(RunShortfallLines(result).at(1), "読み込めなかったバックアップ設定が 2 件あります");
}

// Builds a result whose names match its counts. Pair 0 lacks its destination and later pairs lack
// their source, so a case with two or more pairs meets both reasons.
TBackupResult ResultNaming(std::size_t skipped, std::uint64_t failures, const std::string& log) {
    TBackupResult result;
    for (std::size_t i = 0; i < skipped; ++i)
        result.pairsSkipped.push_back(
            {"D:\\写真" + std::to_string(i),
             "E:\\bk",
             i == 0 ? TSkippedPair::DestinationMissing : TSkippedPair::SourceMissing,
             {}});
    result.failures = failures;
    // The names stop at kNamedFailures while failures keeps the full number, as in a run with 1000
    // failures.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(failures, kNamedFailures); ++i)
        result.firstFailures.push_back(
            {"D:\\a\\" + std::to_string(i) + ".txt", TSide::Source, "アクセスが拒否されました。"});
    result.runLog = log;
    return result;
}

// Whole lists are compared, so order, indent and surplus lines matter too. At most three names
// follow a count: 5 skipped pairs give three names and "2 more", 1000 failed items three names and
// "997 more".
TEST(RunShortfall, NamesTheFirstSkippedPairsAndItemsThenWhereTheLogIs) {
    const std::string log = "C:\\Tovanel/log/run-2026-12-16-134500.log";
    const std::string seeLog = "詳しくは実行ログをご覧ください: " + log;
    const std::string skippedCount =
        "フォルダかドライブが見つからないため実行しなかったバックアップが ";
    const std::string failedCount = "コピーできなかった項目が ";
    const std::string denied = ": アクセスが拒否されました。";
    TBackupResult followRefused = ResultNaming(0, 0, log);
    followRefused.followRefusals.push_back({{"D:\\写真", "E:\\bk"}, "コピー元が空のため"});
    // The log path stays empty and only the problem is set: that alone must give a line, and no
    // line may send the reader to a log.
    TBackupResult unwritable = ResultNaming(0, 0, "");
    unwritable.runLogProblem = "C:\\Tovanel/log: アクセスが拒否されました。";
    const struct {
        const char* name;
        TBackupResult result;
        std::vector<std::string> lines;
    } cases[] = {
        {"a clean run says nothing, log or not", ResultNaming(0, 0, log), {}},
        {"one skipped pair",
         ResultNaming(1, 0, log),
         {skippedCount + "1 件あります",
          "  コピー元: D:\\写真0 / コピー先: E:\\bk (コピー先がありません)", seeLog}},
        {"more skipped pairs than are named",
         ResultNaming(5, 0, log),
         {skippedCount + "5 件あります",
          "  コピー元: D:\\写真0 / コピー先: E:\\bk (コピー先がありません)",
          "  コピー元: D:\\写真1 / コピー先: E:\\bk (コピー元がありません)",
          "  コピー元: D:\\写真2 / コピー先: E:\\bk (コピー元がありません)", "  ほか 2 件",
          seeLog}},
        {"one item not copied",
         ResultNaming(0, 1, log),
         {failedCount + "1 件あります", "  D:\\a\\0.txt" + denied, seeLog}},
        {"more items than the result keeps",
         ResultNaming(0, 1000, log),
         {failedCount + "1000 件あります", "  D:\\a\\0.txt" + denied, "  D:\\a\\1.txt" + denied,
          "  D:\\a\\2.txt" + denied, "  ほか 997 件", seeLog}},
        {"pairs before items",
         ResultNaming(1, 1, log),
         {skippedCount + "1 件あります",
          "  コピー元: D:\\写真0 / コピー先: E:\\bk (コピー先がありません)",
          failedCount + "1 件あります", "  D:\\a\\0.txt" + denied, seeLog}},
        {"a pair whose entries gone from its source stayed in its copy",
         followRefused,
         {"コピー元から消えた項目を古い版に移さなかったバックアップが 1 件あります",
          "  コピー元: D:\\写真 / コピー先: E:\\bk: コピー元が空のため", seeLog}},
        {"a log that could not be written",
         unwritable,
         {"実行ログを書き込めませんでした: C:\\Tovanel/log: アクセスが拒否されました。"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunShortfallLines(c.result), c.lines) << c.name;
}

// Measures text in UTF-16 units, the measure the notice's limit is checked in. It expects
// well-formed UTF-8: 写 is three bytes and one unit, 😀 four bytes and two units.
std::size_t Utf16Units(const std::string& utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        // Where char is signed, a lead byte such as 0xF0 would be negative and fail the comparison
        // with 0xF0 below.
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80 ? 1 : 0; // one per code point
        units += byte >= 0xF0 ? 1 : 0;          // and a second for a surrogate pair
    }
    return units;
}

TEST(RunShortfall, NoticeNamesTheCountsTheFirstThingAndTheLogWithinABalloon) {
    const std::string log = "/home/u/Tovanel/log/run-2026-12-16-134500.log";
    EXPECT_EQ(RunShortfallNotice(ResultNaming(0, 0, log)), "");
    // All counts come first, then just the first pair and the first item, without indent and
    // without a "more" line.
    EXPECT_EQ(RunShortfallNotice(ResultNaming(2, 3, log)),
              "フォルダかドライブが見つからないため実行しなかったバックアップが 2 件あります\n"
              "コピーできなかった項目が 3 件あります\n"
              "コピー元: D:\\写真0 / コピー先: E:\\bk (コピー先がありません)\n"
              "D:\\a\\0.txt: アクセスが拒否されました。\n"
              "実行ログ: " +
                  log);
    EXPECT_EQ(RunShortfallNotice(ResultNaming(0, 1, "")),
              "コピーできなかった項目が 1 件あります\nD:\\a\\0.txt: アクセスが拒否されました。");

    // Long names (with characters outside the basic plane) are cut in their middle.
    std::string deep = "D:";
    // Each round adds 5 UTF-16 units (backslash 1, 写真 2, 😀 2), so deep has 2 + 60 × 5 = 302, and
    // it goes into both the item's path and the log's.
    for (int i = 0; i < 60; ++i)
        deep += "\\写真😀";
    TBackupResult longer = ResultNaming(0, 1, deep + "/log/run-2026-12-16-134500.log");
    longer.firstFailures[0].path = deep + "\\最後.txt";
    longer.historyRowsLost = 1;
    const std::string notice = RunShortfallNotice(longer);
    EXPECT_LE(Utf16Units(notice), kNoticeUnits) << notice;
    // The cut must also use the room there is: two units of slack remain, as a two-unit character
    // cannot be half kept.
    EXPECT_GE(Utf16Units(notice), kNoticeUnits - 2) << notice;
    // Searching backwards from position 0 can match only at the start, so this checks that both
    // counts and the path's beginning survive.
    EXPECT_EQ(notice.rfind("コピーできなかった項目が 1 件あります\n"
                           "履歴に記録できなかったバックアップが 1 件あります\nD:\\写真",
                           0),
              0u)
        << notice;
    EXPECT_NE(notice.find("…"), std::string::npos) << notice;
    EXPECT_NE(notice.find("最後.txt: アクセスが拒否されました。\n実行ログ: D:\\写真"),
              std::string::npos)
        << notice;
    // The log's file name must stay whole at the very end, since it tells one run's log from
    // another's.
    const std::string logName = "/log/run-2026-12-16-134500.log";
    EXPECT_EQ(notice.substr(notice.size() - logName.size()), logName) << notice;
}

} // namespace
