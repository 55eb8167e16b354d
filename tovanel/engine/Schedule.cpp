#include "engine/Schedule.h"

#include <cctype>
#include <climits>
#include <functional>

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

bool TryStrToInt(const std::string& text, int& value) {
    std::size_t pos = 0;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        ++pos;
    }
    int base = 10;
    if (text.compare(pos, 1, "$") == 0) {
        base = 16;
        pos += 1;
    } else if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0) {
        base = 16;
        pos += 2;
    }
    if (pos == text.size()) {
        return false;
    }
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

// Converts every item first, so that a bad item fails the tick whatever the date and time.
int CountMatchingItems(const std::string& list, const std::function<bool(int)>& matches,
                       bool timeMatches) {
    if (list.empty()) {
        return 0;
    }
    int runs = 0;
    for (const std::string& item : SplitCommaText(list)) {
        const int n = StrToInt(item);
        if (timeMatches && matches(n)) {
            ++runs;
        }
    }
    return runs;
}

} // namespace

std::vector<std::string> SplitCommaText(const std::string& text) {
    std::vector<std::string> items;
    const char* p = text.c_str();
    SkipBlanks(p);
    while (*p != '\0') {
        items.push_back(*p == kQuote ? ExtractQuoted(p) : ExtractUnquoted(p));
        SkipBlanks(p);
        if (*p == kDelimiter) {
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
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return value;
}

int ScheduledRunsDue(const TScheduleCache& cache, const TLocalDateTime& now,
                     const TRegionalSettings& settings) {
    const TTimeOfDay scheduled = ParseTime(settings, cache.time);
    const bool timeMatches =
        scheduled.hour == now.hour && scheduled.minute == now.minute && now.second < 2;
    if (cache.type == "0") {
        return timeMatches ? 1 : 0;
    }
    if (cache.type == "1") {
        // Item 0 is Sunday, weekday number 1.
        return CountMatchingItems(
            cache.week, [&](int n) { return n == now.dayOfWeek - 1; }, timeMatches);
    }
    return CountMatchingItems(
        cache.month, [&](int n) { return n == now.day; }, timeMatches);
}
