/*
 * Formats times and history dates by the regional settings, and reads a typed time back. Parsing
 * moves one scanner through an optional designator, the clock, a designator if none came before,
 * and the end of the text; ranges are checked last. The scanner's position is the only state the
 * steps share, and a step that fails to match may still have passed blanks.
 */
#include "system/RegionalSettings.h"

#include <cctype>
#include <cstdio>

namespace {

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// A left-to-right reader in the manner of the platform's time scanner: blanks may stand before
// every element, designators are compared without regard to letter case.
class TTimeScanner {
public:
    explicit TTimeScanner(const std::string& text) : text_(text) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') {
            ++pos_;
        }
    }

    bool AtEnd() {
        SkipBlanks();
        return pos_ == text_.size();
    }

    bool Number(int& value) {
        SkipBlanks();
        const std::size_t start = pos_;
        value = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            // Later digits are consumed but not added, so the value cannot overflow: 123456 leaves
            // 1234, which the range checks refuse.
            if (value < 1000) { // anything this large is out of range anyway
                value = value * 10 + (text_[pos_] - '0');
            }
            ++pos_;
        }
        return pos_ > start;
    }

    // A separator made only of blanks is matched by the blanks themselves.
    bool Separator(const std::string& separator) {
        const std::size_t start = pos_;
        SkipBlanks();
        const std::string core = TrimBlanks(separator);
        // An empty separator matches nothing, while one made of blanks needs at least one blank in
        // the text.
        if (core.empty()) {
            return !separator.empty() && pos_ > start;
        }
        if (text_.compare(pos_, core.size(), core) != 0) {
            return false;
        }
        pos_ += core.size();
        return true;
    }

    bool Word(const std::string& word) {
        SkipBlanks();
        // An empty designator must not match, or every text would read as AM.
        if (word.empty() || text_.size() - pos_ < word.size()) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(text_[pos_ + i])) !=
                std::tolower(static_cast<unsigned char>(word[i]))) {
                return false;
            }
        }
        pos_ += word.size();
        return true;
    }

private:
    static std::string TrimBlanks(const std::string& text) {
        const std::size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) {
            return {};
        }
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    }

    // Held by reference, so the scanned string must outlive the scanner.
    const std::string& text_;
    std::size_t pos_ = 0;
};

constexpr int kNoDesignator = -1;

// Returns the hour offset of a designator (0 for AM, 12 for PM), or kNoDesignator.
int ScanDesignator(TTimeScanner& scanner, const TRegionalSettings& settings) {
    // A failed Word passes only blanks, so the local and English forms can be tried in turn at the
    // same place.
    if (scanner.Word(settings.amDesignator) || scanner.Word("AM")) {
        return 0;
    }
    if (scanner.Word(settings.pmDesignator) || scanner.Word("PM")) {
        return 12;
    }
    return kNoDesignator;
}

bool ScanClock(TTimeScanner& scanner, const TRegionalSettings& settings, TTimeOfDay& time) {
    if (!scanner.Number(time.hour) || !scanner.Separator(settings.timeSeparator) ||
        !scanner.Number(time.minute)) {
        return false;
    }
    time.second = 0;
    // Seconds may be left out, but a second separator must be followed by digits: "7:30" is
    // accepted and "7:30:" is not.
    if (scanner.Separator(settings.timeSeparator)) {
        return scanner.Number(time.second);
    }
    return true;
}

// The time may be partly filled when this returns false, so its value counts only on success.
bool TryParseTime(const TRegionalSettings& settings, const std::string& text, TTimeOfDay& time) {
    TTimeScanner scanner(text);
    int baseHour = ScanDesignator(scanner, settings);
    if (!ScanClock(scanner, settings, time)) {
        return false;
    }
    // Only one designator is read. In "AM 7:30 PM" the second stays unread and the end check
    // refuses the text.
    if (baseHour == kNoDesignator) {
        baseHour = ScanDesignator(scanner, settings);
    }
    if (!scanner.AtEnd()) {
        return false;
    }
    if (baseHour != kNoDesignator) {
        // With a designator the hour must be on the twelve-hour clock, so "0:30 AM" and "13:00 PM"
        // are refused.
        if (time.hour < 1 || time.hour > 12) {
            return false;
        }
        // The remainder turns 12 into 0 before the offset is added: 12 AM gives 0, 12 PM gives 12
        // and 7 PM gives 19.
        time.hour = time.hour % 12 + baseHour;
    }
    // Number yields no negative values, so upper limits are enough.
    return time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}

} // namespace

std::string FormatLongTime(const TRegionalSettings& settings, const TTimeOfDay& time) {
    int hour = time.hour;
    if (settings.twelveHour) {
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    const std::string& sep = settings.timeSeparator;
    const std::string clock = (settings.hourLeadingZero ? TwoDigits(hour) : std::to_string(hour)) +
                              sep + TwoDigits(time.minute) + sep + TwoDigits(time.second);
    if (!settings.twelveHour) {
        return clock;
    }
    // Chosen from the original hour, since the reduced one no longer tells morning from afternoon.
    const std::string& designator = time.hour < 12 ? settings.amDesignator : settings.pmDesignator;
    return settings.designatorBefore ? designator + " " + clock : clock + " " + designator;
}

TTimeOfDay ParseTime(const TRegionalSettings& settings, const std::string& text) {
    TTimeOfDay time;
    if (!TryParseTime(settings, text, time)) {
        throw EConvertError("'" + text + "' is not a valid time");
    }
    return time;
}

// Hours stay on the 24-hour clock with two digits, whatever twelveHour and hourLeadingZero say,
// and seconds are dropped.
std::string FormatHistoryDate(const TRegionalSettings& settings, const TLocalDateTime& when) {
    const std::string& ds = settings.dateSeparator;
    const std::string& ts = settings.timeSeparator;
    char year[16];
    std::snprintf(year, sizeof year, "%04d", when.year);
    return year + ds + TwoDigits(when.month) + ds + TwoDigits(when.day) + " " +
           TwoDigits(when.hour) + ts + TwoDigits(when.minute);
}
