#include "ui/WindowRules.h"

#include "engine/BackupRun.h"

#include <algorithm>

namespace {

const std::string kAdd = "追加";
const std::string kUpdate = "更新";
const std::string kRemove = "削除";
const std::string kRegister = "登録";

} // namespace

TFrameChange ButtonStateChange(unsigned state) {
    TFrameChange change;
    TFaceChange& add = change[BtnNew];
    TFaceChange& update = change[BtnUpdate];
    TFaceChange& remove = change[BtnRemove];
    switch (state) {
    case 0:
        add.caption = kRegister;
        update.enabled = remove.enabled = false;
        break;
    case 1:
        add.caption = kAdd;
        update.enabled = remove.enabled = true;
        break;
    case 2:
        update.caption = kRegister;
        add.enabled = remove.enabled = false;
        break;
    case 3:
        update.caption = kUpdate;
        add.enabled = remove.enabled = true;
        break;
    case 4:
        add.enabled = update.enabled = remove.enabled = false;
        break;
    case 5:
        add.enabled = update.enabled = remove.enabled = true;
        break;
    default:
        break;
    }
    return change;
}

TFrameChange TButtonFrameRules::ToggleAdding() {
    registerPending_ = registerPending_ == 0 ? 1 : 0;
    return ButtonStateChange(registerPending_ == 1 ? 0 : 1);
}

TFrameChange TButtonFrameRules::ToggleEditing() {
    registerPending_ = registerPending_ == 0 ? 1 : 0;
    return ButtonStateChange(registerPending_ == 1 ? 2 : 3);
}

TFrameChange TButtonFrameRules::ResetButtons() {
    registerPending_ = 0;
    TFrameChange change = ButtonStateChange(5);
    change[BtnNew].caption = kAdd;
    change[BtnUpdate].caption = kUpdate;
    change[BtnRemove].caption = kRemove;
    return change;
}

int TopSelectedRow(int rowCount, const TRowSelected& selected) {
    int top = -1;
    for (int row = rowCount - 1; row >= 0; --row) {
        if (selected(row))
            top = row;
    }
    return top;
}

std::vector<int> SelectedRowsBottomUp(int rowCount, const TRowSelected& selected) {
    std::vector<int> rows;
    for (int row = rowCount - 1; row >= 0; --row) {
        if (selected(row))
            rows.push_back(row);
    }
    return rows;
}

TComposedSchedule ComposeScheduleRow(int interval, const TWeekdayChecks& weekdays,
                                     const TDayChecks& days, const std::string& timeText) {
    TComposedSchedule row;
    row.type = interval;
    row.time = timeText;
    if (interval == Weekly) {
        for (int i = 0; i < kWeekdayCount; ++i) {
            if (weekdays[i])
                row.week += std::to_string(i) + ",";
        }
        if (!row.week.empty())
            row.week.pop_back();
    } else if (interval == Monthly) {
        for (int i = 0; i < kDayCount; ++i) {
            if (days[i])
                row.month += (row.month.empty() ? "" : ",") + std::to_string(i + 1);
        }
    }
    return row;
}

void CheckWeekdays(const TStoredSchedule& schedule, const std::function<void(int weekday)>& check) {
    if (schedule.interval != Weekly)
        return;
    // The items as the schedule check reads them, so the dialog shows the days that run.
    for (const TScheduleItem& item : schedule.items) {
        const int weekday = item.Number();
        if (weekday < 0 || weekday >= kWeekdayCount)
            throw EConvertError("List index out of bounds (" + std::to_string(weekday) + ")");
        check(weekday);
    }
}

std::optional<TDayChecks> DaysToCheck(const TStoredSchedule& schedule) {
    if (schedule.interval != Monthly || schedule.listEmpty)
        return std::nullopt;
    // The items as the schedule check reads them ("01" and " 1" are day 1); an item that is no
    // day checks nothing.
    TDayChecks days{};
    for (const TScheduleItem& item : schedule.items) {
        if (item.number && *item.number >= 1 && *item.number <= kDayCount)
            days[*item.number - 1] = true;
    }
    return days;
}

TChoiceVisibility VisibilityOf(TInterval interval) {
    return {interval == Weekly, interval == Monthly};
}

void ApplyScheduleRow(const TScheduleRow& row, const TRegionalSettings& settings,
                      const TScheduleLoadTarget& target) {
    const TStoredSchedule schedule = ReadStoredSchedule(row, settings);
    target.setTime(schedule.time);
    target.selectInterval(schedule.interval);
    CheckWeekdays(schedule, target.checkWeekday);
    if (const std::optional<TDayChecks> days = DaysToCheck(schedule))
        target.setDays(*days);
}

void TScheduleWatch::Loaded(const TScheduleCache& schedule) {
    const bool same = schedule.type == schedule_.type && schedule.week == schedule_.week &&
                      schedule.month == schedule_.month && schedule.time == schedule_.time;
    schedule_ = schedule;
    if (!same)
        failureReported_ = false;
}

bool TScheduleWatch::RunDue(const TLocalDateTime& now, const TRegionalSettings& regional) {
    int runs = 0;
    try {
        runs = ScheduledRunsDue(schedule_, now, regional);
    } catch (const EConvertError&) {
        if (failureReported_)
            return false;
        failureReported_ = true;
        throw;
    }
    // The tick of second 1 comes after a run that ended within second 0 or 1, and a list may
    // name a day twice: neither may start a second run in the same minute.
    const std::array<int, 5> minute{now.year, now.month, now.day, now.hour, now.minute};
    if (runs == 0 || lastRunMinute_ == minute)
        return false;
    lastRunMinute_ = minute;
    return true;
}

TAutoRunLook AutoRunLook(bool on) {
    if (on)
        return {false, true, true, false, "自動実行停止", true, "現在自動実行中です"};
    return {true, false, false, true, "自動実行", false, "自動実行を停止しています"};
}

namespace {

// Pairs and entries named one by one after their count line.
constexpr std::size_t kNamedLines = 3;
const std::string kIndent = "  ";

std::string SkippedPairText(const TSkippedPair& pair) {
    return "コピー元: " + pair.targetFolder + " / コピー先: " + pair.bkupFolder +
           (pair.missing == TSkippedPair::SourceMissing ? " (コピー元がありません)"
                                                        : " (コピー先がありません)");
}

std::string FailureText(const TCopyFailure& failure) {
    return failure.path + ": " + failure.reason;
}

std::string MoreText(std::uint64_t more) {
    return kIndent + "ほか " + std::to_string(more) + " 件";
}

// The count lines, each followed by up to `named` of its items; the log is not among them.
std::vector<std::string> ShortfallLines(const TBackupResult& result, std::size_t named) {
    std::vector<std::string> lines;
    const std::size_t skipped = result.pairsSkipped.size();
    if (skipped != 0) {
        lines.push_back("フォルダが見つからないため実行しなかったバックアップが " +
                        std::to_string(skipped) + " 件あります");
        for (std::size_t i = 0; i < std::min(named, skipped); ++i)
            lines.push_back(kIndent + SkippedPairText(result.pairsSkipped[i]));
        if (named != 0 && skipped > named)
            lines.push_back(MoreText(skipped - named));
    }
    if (result.failures != 0) {
        lines.push_back("コピーできなかった項目が " + std::to_string(result.failures) +
                        " 件あります");
        const std::size_t shown = std::min(named, result.firstFailures.size());
        for (std::size_t i = 0; i < shown; ++i)
            lines.push_back(kIndent + FailureText(result.firstFailures[i]));
        if (shown != 0 && result.failures > shown)
            lines.push_back(MoreText(result.failures - shown));
    }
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
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, text.size() - at);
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
    for (std::size_t back = points.size(); back > front; --back) {
        if (used + points[back - 1].units > keep)
            break;
        used += points[back - 1].units;
        tail.insert(0, points[back - 1].bytes);
    }
    return head + ellipsis + tail;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace

std::string RunFinishedText(const TBackupResult& result) {
    std::vector<std::string> lines{"バックアップ終了"};
    for (const std::string& line : RunShortfallLines(result))
        lines.push_back(line);
    return Joined(lines);
}

std::vector<std::string> RunShortfallLines(const TBackupResult& result) {
    std::vector<std::string> lines = ShortfallLines(result, kNamedLines);
    if (!lines.empty() && !result.runLog.empty())
        lines.push_back("詳しくは実行ログをご覧ください: " + result.runLog);
    return lines;
}

std::string RunShortfallNotice(const TBackupResult& result) {
    const std::vector<std::string> counts = ShortfallLines(result, 0);
    if (counts.empty())
        return {};
    std::string first;
    if (!result.pairsSkipped.empty())
        first = SkippedPairText(result.pairsSkipped.front());
    else if (!result.firstFailures.empty())
        first = FailureText(result.firstFailures.front());
    const std::string log = result.runLog.empty() ? std::string() : "実行ログ: " + result.runLog;
    // The counts come first and are short; the item and the log share what is left.
    std::string text = ElideMiddle(Joined(counts), kNoticeUnits);
    std::size_t left = kNoticeUnits - Utf16Units(text);
    const std::size_t extras = (first.empty() ? 0 : 1) + (log.empty() ? 0 : 1);
    const std::string* const lines[] = {&first, &log};
    for (const std::string* extra : lines) {
        if (extra->empty() || left < 2)
            continue;
        const std::size_t share = extras == 2 && extra == &first ? (left - 1) / 2 : left - 1;
        const std::string line = ElideMiddle(*extra, share);
        text += "\n" + line;
        left -= 1 + Utf16Units(line);
    }
    return text;
}

namespace WindowsPath {

char DriveLetterOf(const std::string& folder) {
    if (folder.size() < 2 || folder[1] != ':')
        return 0;
    const char letter = folder[0];
    if (letter >= 'a' && letter <= 'z')
        return static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

std::string ParentFolderOf(const std::string& folder) {
    const std::size_t last = folder.find_last_of("\\:");
    if (last == std::string::npos)
        return {};
    const bool keepDelimiter =
        folder[last] == ':' || last == 0 || folder[last - 1] == ':' || folder[last - 1] == '\\';
    return folder.substr(0, keepDelimiter ? last + 1 : last);
}

} // namespace WindowsPath
