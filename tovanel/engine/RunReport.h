// What a run says at its end, shared by the windows and the console program: the lines after
// "バックアップ終了" and the notification of a scheduled run.
#pragma once

#include "engine/BackupRun.h"
#include "store/RunResults.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What a run could not do, a line each (UTF-8), naming the first few pairs it skipped and
// entries it could not copy, then where its log is; empty when it did everything. Shown after
// "バックアップ終了" for a manual run.
std::vector<std::string> RunShortfallLines(const TBackupResult& result);
// The same, short enough for a notification of a scheduled run (at most kNoticeUnits UTF-16
// units): the counts, the first pair left out and the first entry not copied, and the log;
// empty when the run did everything.
std::string RunShortfallNotice(const TBackupResult& result);
// What a manual run says at its end: "バックアップ終了" (or "中止しました" and the counts for a
// run the user stopped), then the shortfall lines.
std::string RunFinishedText(const TBackupResult& result);
// What a stopped run did: files copied, pairs done and pairs left for the next run.
std::string StoppedCountText(const TBackupResult& result);
constexpr std::size_t kNoticeUnits = 255; // what a Windows balloon holds
// The question a window asks after a manual run for a pair left out because its destination is
// on another drive than its first copy's.
std::string MovedDestinationQuestion(const TSkippedPair& pair);
// How a history row's run went, for the history window's result column: "完了",
// "一部失敗 (26)", or nothing for a row without a result.
std::string HistoryResultText(const std::optional<TPairResult>& result);
