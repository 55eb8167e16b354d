/*
 * Turns the text columns of a schedule row into a typed schedule. The type code picks the
 * interval, the interval picks the week or month list, and that list is split into items which get
 * a number where they convert. The lenient reader keeps items that do not convert; the strict one
 * calls it and then raises at the first of them. The splitting helpers advance one shared pointer
 * through null-terminated text and leave it on the first character they did not consume.
 */
#include "engine/StoredSchedule.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <utility>

namespace {

constexpr char kDelimiter = ',';
constexpr char kQuote = '"';

// Codes 1 to 32; code 0 ends the text, as it does for the platform's splitter.
bool IsBlank(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

void SkipBlanks(const char*& p) {
    while (IsBlank(*p)) {
        ++p;
    }
}

// Reads a quoted item from its opening quote; a doubled quote stands for one. An item without
// its closing quote runs to the end of the text.
std::string ExtractQuoted(const char*& p) {
    std::string item;
    ++p;
    while (*p != '\0') {
        if (*p == kQuote) {
            // Looking one character ahead stays inside the text, since p is on a quote and at
            // worst the terminator follows. The text "a""b" in quotes yields a"b.
            if (p[1] != kQuote) {
                ++p;
                return item;
            }
            ++p;
        }
        item += *p++;
    }
    return item;
}

// May return an empty item without advancing when p is already on a comma; the caller then steps
// over that comma, so its loop still moves on. A quote inside the item is an ordinary character.
std::string ExtractUnquoted(const char*& p) {
    const char* start = p;
    while (*p != '\0' && !IsBlank(*p) && *p != kDelimiter) {
        ++p;
    }
    return std::string(start, p);
}

int DigitValue(char c) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
        return c - '0';
    }
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

// Writes value only on success. The whole text must be consumed, so "12 " or "1a" fails.
bool TryStrToInt(const std::string& text, int& value) {
    std::size_t pos = 0;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        ++pos;
    }
    int base = 10;
    // After a lone sign pos equals the text's length, which compare still accepts; it throws only
    // beyond that.
    if (text.compare(pos, 1, "$") == 0) {
        base = 16;
        pos += 1;
    } else if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0) {
        base = 16;
        pos += 2;
    }
    // Rejects an empty text, a bare sign and a prefix without digits, such as "$".
    if (pos == text.size()) {
        return false;
    }
    // The negative side reaches one further: "-2147483648" converts, "2147483648" does not.
    // Testing after each digit also keeps magnitude far from overflowing.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = DigitValue(text[pos]);
        if (digit < 0 || digit >= base) {
            return false;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            return false;
        }
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

[[noreturn]] void RaiseNotAnInteger(const std::string& text) {
    throw EConvertError("'" + text + "' is not a valid integer value");
}

std::vector<TScheduleItem> ReadItems(const std::string& list) {
    std::vector<TScheduleItem> items;
    for (std::string& text : SplitCommaText(list)) {
        int number = 0;
        const bool converts = TryStrToInt(text, number);
        items.push_back({std::move(text), converts ? std::optional<int>(number) : std::nullopt});
    }
    return items;
}

} // namespace

int TScheduleItem::Number() const {
    if (!number)
        RaiseNotAnInteger(text);
    return *number;
}

bool TStoredSchedule::InStartingSeconds(const TLocalDateTime& now) const {
    return time.hour == now.hour && time.minute == now.minute && now.second < kStartingSeconds;
}

int TStoredSchedule::TimesNamed(const TLocalDateTime& date) const {
    if (interval == Daily)
        return 1;
    // Item 0 of a weekly list is Sunday, weekday number 1.
    const int named = interval == Weekly ? date.dayOfWeek - 1 : date.day;
    // An item without a number equals no weekday or day, so it is never counted. The list "1,1" on
    // a Monday (dayOfWeek 2, named 1) gives 2.
    return static_cast<int>(
        std::count_if(items.begin(), items.end(),
                      [&](const TScheduleItem& item) { return item.number == named; }));
}

TInterval IntervalOfType(const std::string& type) {
    if (type == "0")
        return Daily;
    if (type == "1")
        return Weekly;
    return Monthly;
}

TStoredSchedule ReadStoredSchedule(const TScheduleRow& row, const TRegionalSettings& settings) {
    TStoredSchedule schedule;
    schedule.time = ParseTime(settings, row.time);
    schedule.interval = IntervalOfType(row.type);
    // A daily row leaves items empty and listEmpty true, whatever its two lists hold.
    if (schedule.interval != Daily) {
        const std::string& list = schedule.interval == Weekly ? row.week : row.month;
        schedule.items = ReadItems(list);
        schedule.listEmpty = list.empty();
    }
    return schedule;
}

TStoredSchedule ReadRunSchedule(const TScheduleRow& row, const TRegionalSettings& settings) {
    TStoredSchedule schedule = ReadStoredSchedule(row, settings);
    for (const TScheduleItem& item : schedule.items) {
        if (!item.number)
            RaiseNotAnInteger(item.text);
    }
    return schedule;
}

std::vector<std::string> SplitCommaText(const std::string& text) {
    std::vector<std::string> items;
    const char* p = text.c_str();
    SkipBlanks(p);
    while (*p != '\0') {
        items.push_back(*p == kQuote ? ExtractQuoted(p) : ExtractUnquoted(p));
        SkipBlanks(p);
        if (*p == kDelimiter) {
            // The loop would end at the terminator and lose the empty item after a final comma:
            // "1," gives "1" and "". With a blank after that comma, as in "1, ", no such item is
            // added.
            if (p[1] == '\0') {
                items.emplace_back();
            }
            ++p;
            SkipBlanks(p);
        }
    }
    return items;
}

int StrToInt(const std::string& text) {
    int value = 0;
    if (!TryStrToInt(text, value)) {
        RaiseNotAnInteger(text);
    }
    return value;
}
