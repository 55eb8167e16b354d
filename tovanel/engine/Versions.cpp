/*
 * Turns run start times into folder names and back, and builds the rules for old versions on that.
 * Expiry and the search for a version both parse the name first and pass over whatever is not a
 * run's stamp, then compare moments as seconds. The follow rules stand apart: they work on entry
 * counts alone, and the refusal text is made from their verdict.
 */
#include "engine/Versions.h"

#include "engine/LocalTime.h"

#include <algorithm>

namespace {

// 64-bit, so that multiplying by the days kept is done in 64 bits too.
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

// The range must lie within the text; ParseRunStamp checks the length of 17 before it asks.
bool Digits(const std::string& text, std::size_t from, std::size_t count) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// std::stoi throws on text without a number, so Digits has to have accepted the same range before.
int Number(const std::string& text, std::size_t from, std::size_t count) {
    return std::stoi(text.substr(from, count));
}

} // namespace

std::string RunStampName(const TLocalDateTime& start) {
    return MomentText(start, "%04d-%02d-%02d_%02d%02d%02d");
}

std::optional<TLocalDateTime> ParseRunStamp(const std::string& name) {
    // yyyy-mm-dd_hhmmss
    if (name.size() != 17 || name[4] != '-' || name[7] != '-' || name[10] != '_' ||
        !Digits(name, 0, 4) || !Digits(name, 5, 2) || !Digits(name, 8, 2) || !Digits(name, 11, 6))
        return std::nullopt;
    TLocalDateTime start;
    start.year = Number(name, 0, 4);
    start.month = Number(name, 5, 2);
    start.day = Number(name, 8, 2);
    start.hour = Number(name, 11, 2);
    start.minute = Number(name, 13, 2);
    start.second = Number(name, 15, 2);
    // A date that does not exist (2026-02-30) is no run's start either.
    const TLocalDateTime date = CivilFromDays(DaysFromCivil(start.year, start.month, start.day));
    // The day needs no range check of its own: one that does not exist comes back from the trip
    // through day numbers as another date. Hour, minute and second need only an upper bound, as
    // digits alone cannot give a negative number.
    if (start.month < 1 || start.month > 12 || date.month != start.month || date.day != start.day ||
        start.hour > 23 || start.minute > 59 || start.second > 59)
        return std::nullopt;
    start.dayOfWeek = date.dayOfWeek;
    return start;
}

bool RunFolderExpired(const std::string& name, const TLocalDateTime& now,
                      const TBackupOptions& options) {
    if (options.keepVersions != TBackupOptions::TKeep::Days)
        return false;
    const auto start = ParseRunStamp(name);
    if (!start)
        return false;
    const std::int64_t age = SecondsFromCivil(now) - SecondsFromCivil(*start);
    // With 30 days kept the limit is 2,592,000 seconds: a run of exactly that age stays, one a
    // second older goes.
    return age > options.keepDays * kSecondsPerDay;
}

std::optional<std::string> VersionAsOf(const std::vector<std::string>& runsWithThePath,
                                       const TLocalDateTime& asOf) {
    const std::int64_t moment = SecondsFromCivil(asOf);
    std::optional<std::string> earliest;
    std::int64_t earliestStart = 0;
    for (const std::string& run : runsWithThePath) {
        const auto start = ParseRunStamp(run);
        if (!start)
            continue;
        const std::int64_t at = SecondsFromCivil(*start);
        // Strictly after: a run that started at the very moment asked for is passed over. With
        // runs of the 10th and the 17th and a moment on the 12th, the 17th is returned.
        if (at > moment && (!earliest || at < earliestStart)) {
            earliest = run;
            earliestStart = at;
        }
    }
    return earliest;
}

TFollowVerdict FollowVerdict(std::uint64_t sourceEntries, std::uint64_t backupEntries,
                             std::uint64_t toMove) {
    // Comes before the test for an empty source, so an empty source with nothing to move is no
    // refusal.
    if (toMove == 0)
        return TFollowVerdict::Move;
    if (sourceEntries == 0)
        return TFollowVerdict::SourceEmpty;
    // Half or less: a renamed photo folder moves; a source reached on the wrong drive does not.
    return toMove * 2 > backupEntries ? TFollowVerdict::TooMuch : TFollowVerdict::Move;
}

std::string FollowRefusalText(TFollowVerdict verdict, std::uint64_t toMove,
                              std::uint64_t backupEntries) {
    // Only TooMuch uses the two counts; Move leaves the switch and gives the empty text.
    switch (verdict) {
    case TFollowVerdict::Move:
        break;
    case TFollowVerdict::SourceEmpty:
        return "コピー元が空のため、コピー元から消えた項目を古い版に移しませんでした "
               "(ドライブがつながっていないか、フォルダーが空です)";
    case TFollowVerdict::TooMuch:
        return "コピー先の " + std::to_string(backupEntries) + " 項目のうち " +
               std::to_string(toMove) +
               " 項目がコピー元から消えているため、念のため古い版に移しませんでした "
               "(半分を超えます。コピー元が正しいか確かめてください)";
    case TFollowVerdict::SourceUnread:
        return "コピー元に読めなかったフォルダーがあるため、念のためコピー元から消えた項目を"
               "古い版に移しませんでした "
               "(読めなかったフォルダーはコピーできなかった項目にあります)";
    }
    return {};
}
