/*
 * Reduces the locale's date and time pictures to the few facts the program formats with.
 * SystemRegionalSettings fetches the four texts through LocaleText and hands them to
 * RegionalSettingsFromFormats, which reads no system state itself. There each picture is cut into
 * tokens, and the separators, the hour's form and the designator's place are found from the order
 * of those tokens.
 */
#include "system/win32/RegionalSettings.h"

#include "system/win32/WideText.h"

#include <vector>
#include <windows.h>

namespace {

// A run of one picture letter, or literal text (quotes already removed).
struct TPictureToken {
    wchar_t letter = 0; // 0 for literal text
    std::size_t length = 0;
    std::wstring literal;
};

bool IsPictureLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// "tt h:mm" becomes t twice, a literal space, h once, a literal ":" and m twice.
std::vector<TPictureToken> Tokenize(const std::wstring& picture) {
    std::vector<TPictureToken> tokens;
    // Adjoining literal characters, quoted or not, grow one token. SeparatorBetweenFields relies
    // on this, as it looks for exactly one literal between two fields.
    const auto appendLiteral = [&tokens](wchar_t c) {
        if (tokens.empty() || tokens.back().letter != 0)
            tokens.push_back({});
        tokens.back().literal += c;
    };
    for (std::size_t i = 0; i < picture.size();) {
        const wchar_t c = picture[i];
        if (c == L'\'') {
            // Quoted text; two quotes stand for one.
            for (++i; i < picture.size(); ++i) {
                if (picture[i] == L'\'') {
                    if (i + 1 >= picture.size() || picture[i + 1] != L'\'')
                        break;
                    ++i;
                }
                appendLiteral(picture[i]);
            }
            // Steps over the closing quote. Without one, the text ran to the picture's end and the
            // outer loop stops as well.
            ++i;
        } else if (IsPictureLetter(c)) {
            std::size_t end = i;
            while (end < picture.size() && picture[end] == c)
                ++end;
            tokens.push_back({c, end - i, {}});
            i = end;
        } else {
            appendLiteral(c);
            ++i;
        }
    }
    return tokens;
}

bool IsField(const TPictureToken& token, const std::wstring& letters) {
    return token.letter != 0 && letters.find(token.letter) != std::wstring::npos;
}

// The first literal standing between two of the given fields, e.g. "/" in "yyyy/MM/dd".
std::string SeparatorBetweenFields(const std::vector<TPictureToken>& tokens,
                                   const std::wstring& letters) {
    // Written as i + 2 < size so that fewer than three tokens cannot wrap an unsigned subtraction.
    // In "tt h:mm" the space is passed over, because t is not among the time letters, and ":" is
    // returned.
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (IsField(tokens[i], letters) && tokens[i + 1].letter == 0 &&
            IsField(tokens[i + 2], letters))
            return Narrow(tokens[i + 1].literal);
    }
    return {};
}

int FindField(const std::vector<TPictureToken>& tokens, const std::wstring& letters) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (IsField(tokens[i], letters))
            return static_cast<int>(i);
    }
    return -1;
}

// Empty on failure, which leaves the default separators in place.
std::wstring LocaleText(LCTYPE item) {
    wchar_t text[128] = L"";
    return GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, text, 128) > 0 ? text : L"";
}

} // namespace

TRegionalSettings RegionalSettingsFromFormats(const std::wstring& shortDate,
                                              const std::wstring& shortTime, const std::wstring& am,
                                              const std::wstring& pm) {
    TRegionalSettings settings;
    const std::string dateSeparator = SeparatorBetweenFields(Tokenize(shortDate), L"yMd");
    if (!dateSeparator.empty())
        settings.dateSeparator = dateSeparator;
    const auto time = Tokenize(shortTime);
    const std::string timeSeparator = SeparatorBetweenFields(time, L"hHms");
    if (!timeSeparator.empty())
        settings.timeSeparator = timeSeparator;
    settings.amDesignator = Narrow(am);
    settings.pmDesignator = Narrow(pm);
    const int hour = FindField(time, L"hH");
    const int designator = FindField(time, L"t");
    if (hour < 0)
        return settings;
    settings.hourLeadingZero = time[hour].length >= 2;
    // A designator beside H does not make a twelve-hour clock. "tt h:mm" has the designator at
    // token 0 and the hour at 2: twelve-hour, designator before, no leading zero. "HH:mm" gives a
    // leading zero and neither of the others.
    settings.twelveHour = designator >= 0 && time[hour].letter == L'h';
    // A missing designator is -1, which is also less than hour, so twelveHour has to be tested
    // first.
    settings.designatorBefore = settings.twelveHour && designator < hour;
    return settings;
}

TRegionalSettings SystemRegionalSettings() {
    return RegionalSettingsFromFormats(LocaleText(LOCALE_SSHORTDATE), LocaleText(LOCALE_SSHORTTIME),
                                       LocaleText(LOCALE_S1159), LocaleText(LOCALE_S2359));
}
