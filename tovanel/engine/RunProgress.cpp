/*
 * Keeps the counts of a running backup and words them for the user. Totals of the pairs already
 * done are held apart from the live counters of the current pair, and a snapshot adds the two
 * under the lock. The text functions work on a snapshot alone, so they need no lock and the lines
 * made from one snapshot agree with each other.
 */
#include "engine/RunProgress.h"

#include <algorithm>
#include <cstdio>

namespace {

// An estimate from the first seconds of a pair says more about the disk's cache than the pair.
constexpr auto kEstimateAfter = std::chrono::seconds(5);

// "1,234,567"
std::string Grouped(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Works from the right: 1234567 gets a comma at 4, then at 1, and becomes 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string DurationText(std::chrono::seconds left) {
    const auto seconds = left.count();
    if (seconds < 60)
        return std::to_string(std::max<long long>(seconds, 1)) + " 秒";
    if (seconds < 3600)
        return std::to_string((seconds + 59) / 60) + " 分";
    // Rounded up to whole minutes before the split, so 7,170 seconds are 120 minutes and read as 2
    // hours 0 minutes, not 1 hour 60.
    const auto minutes = (seconds + 59) / 60;
    return std::to_string(minutes / 60) + " 時間 " + std::to_string(minutes % 60) + " 分";
}

} // namespace

TProgressSnapshot TRunProgress::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    TProgressSnapshot snapshot = pair_;
    snapshot.entriesSeen = copy_.entriesSeen;
    // A pair that has grown since its last run can pass the expected number; made equal here, the
    // total and the time left drop out of the texts.
    snapshot.entriesExpected = std::max(snapshot.entriesExpected, snapshot.entriesSeen);
    snapshot.filesCopied += copy_.filesCopied;
    snapshot.bytesCopied += copy_.bytesCopied;
    snapshot.inPair = std::chrono::steady_clock::now() - pairStart_;
    snapshot.stopAsked = copy_.stop;
    return snapshot;
}

void TRunProgress::PairStarted(std::size_t number, std::size_t count, const std::string& source,
                               std::uint64_t entriesExpected) {
    std::lock_guard<std::mutex> lock(mutex_);
    pair_.pairNumber = number;
    pair_.pairCount = count;
    pair_.source = source;
    pair_.entriesExpected = entriesExpected;
    // Each exchange takes the count and zeroes it in one step, so nothing added meanwhile is lost.
    // The lock keeps a snapshot from falling between the two halves and missing the files being
    // moved over.
    pair_.filesCopied += copy_.filesCopied.exchange(0);
    pair_.bytesCopied += copy_.bytesCopied.exchange(0);
    copy_.entriesSeen = 0;
    pairStart_ = std::chrono::steady_clock::now();
}

std::string ProgressPairText(const TProgressSnapshot& progress) {
    if (progress.pairNumber == 0)
        return "バックアップを準備しています";
    return std::to_string(progress.pairNumber) + "/" + std::to_string(progress.pairCount) +
           " 件目: " + progress.source;
}

std::string ProgressCountText(const TProgressSnapshot& progress) {
    std::string seen = "確認 " + Grouped(progress.entriesSeen);
    if (progress.entriesExpected > progress.entriesSeen)
        seen += " / 約 " + Grouped(progress.entriesExpected);
    return seen + " 件、コピー " + Grouped(progress.filesCopied) + " 件 (" +
           ByteSizeText(progress.bytesCopied) + ")";
}

std::string ProgressTimeLeftText(const TProgressSnapshot& progress) {
    if (progress.stopAsked)
        return "中止しています";
    // These checks also guard the arithmetic below: no division by zero entries, and no unsigned
    // difference that wraps.
    if (progress.inPair < kEstimateAfter || progress.entriesSeen == 0 ||
        progress.entriesExpected <= progress.entriesSeen)
        return {};
    // The rest is taken to go at the pace so far: 200 of 1,000 entries in 10 seconds are 0.05
    // seconds each, so the 800 left give 40 seconds.
    const double perEntry =
        std::chrono::duration<double>(progress.inPair).count() / progress.entriesSeen;
    const auto left = std::chrono::seconds(static_cast<long long>(
        perEntry * static_cast<double>(progress.entriesExpected - progress.entriesSeen)));
    const std::string pair = progress.pairCount > 1 ? "このバックアップの残り 約 " : "残り 約 ";
    return pair + DurationText(left);
}

std::string ProgressText(const TProgressSnapshot& progress, const std::string& separator) {
    std::string text = ProgressPairText(progress);
    if (progress.pairNumber == 0)
        return text;
    text += separator + ProgressCountText(progress);
    if (const std::string left = ProgressTimeLeftText(progress); !left.empty())
        text += separator + left;
    return text;
}

std::string ProgressLine(const TProgressSnapshot& progress) {
    return ProgressText(progress, "  ");
}

std::string ByteSizeText(std::uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " バイト";
    const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1,572,864 bytes are 1,536 KB and then 1.5 MB; past the last unit the number just grows.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}
