#include "system/posix/LocaleSettings.h"

#include <QLocale>
#include <QString>

#include <vector>

namespace {

// One element of a Qt date or time format: a run of one pattern letter, or literal text
// (quotes already removed).
struct TFormatToken {
    QChar letter; // null for literal text
    int length = 0;
    QString literal;
};

bool IsPatternLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

std::vector<TFormatToken> Tokenize(const QString& format) {
    std::vector<TFormatToken> tokens;
    const auto appendLiteral = [&tokens](QChar c) {
        if (tokens.empty() || !tokens.back().letter.isNull()) {
            tokens.push_back({});
        }
        tokens.back().literal += c;
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            // Quoted text; two quotes stand for one.
            for (++i; i < format.size(); ++i) {
                if (format[i] == u'\'') {
                    if (i + 1 >= format.size() || format[i + 1] != u'\'') {
                        break;
                    }
                    ++i;
                }
                appendLiteral(format[i]);
            }
            ++i;
        } else if (IsPatternLetter(c)) {
            qsizetype end = i;
            while (end < format.size() && format[end] == c) {
                ++end;
            }
            tokens.push_back({c, static_cast<int>(end - i), {}});
            i = end;
        } else {
            appendLiteral(c);
            ++i;
        }
    }
    return tokens;
}

// The first literal run standing between two of the given fields, e.g. "/" in "yyyy/MM/dd".
std::string SeparatorBetweenFields(const std::vector<TFormatToken>& tokens,
                                   const QString& fieldLetters) {
    const auto isField = [&fieldLetters](const TFormatToken& token) {
        return !token.letter.isNull() && fieldLetters.contains(token.letter);
    };
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (isField(tokens[i]) && tokens[i + 1].letter.isNull() && isField(tokens[i + 2])) {
            return tokens[i + 1].literal.toStdString();
        }
    }
    return {};
}

// Index of the first token whose letter is one of the given ones, or -1.
int FindField(const std::vector<TFormatToken>& tokens, const QString& letters) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].letter.isNull() && letters.contains(tokens[i].letter)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ApplyTimeFormat(const QLocale& locale, TRegionalSettings& settings) {
    const QString timeLetters = QStringLiteral("hHms");
    const auto shortTokens = Tokenize(locale.timeFormat(QLocale::ShortFormat));
    settings.timeSeparator = SeparatorBetweenFields(shortTokens, timeLetters);
    if (settings.timeSeparator.empty()) {
        settings.timeSeparator =
            SeparatorBetweenFields(Tokenize(locale.timeFormat(QLocale::LongFormat)), timeLetters);
    }
    if (settings.timeSeparator.empty()) {
        settings.timeSeparator = ":";
    }

    const int hour = FindField(shortTokens, QStringLiteral("hH"));
    const int designator = FindField(shortTokens, QStringLiteral("Aa"));
    if (hour < 0) {
        return;
    }
    settings.hourLeadingZero = shortTokens[hour].length >= 2;
    // "H" is the 24-hour clock even beside a designator.
    settings.twelveHour = designator >= 0 && shortTokens[hour].letter == u'h';
    settings.designatorBefore = settings.twelveHour && designator < hour;
}

} // namespace

TRegionalSettings RegionalSettingsFromLocale(const QLocale& locale) {
    TRegionalSettings settings;
    // No locale chosen (C/POSIX): its "d MMM yyyy" would give a blank as the date separator.
    if (locale.language() == QLocale::C) {
        return settings;
    }
    settings.dateSeparator = SeparatorBetweenFields(
        Tokenize(locale.dateFormat(QLocale::ShortFormat)), QStringLiteral("yMd"));
    if (settings.dateSeparator.empty()) {
        settings.dateSeparator = "/";
    }
    ApplyTimeFormat(locale, settings);
    settings.amDesignator = locale.amText().toStdString();
    settings.pmDesignator = locale.pmText().toStdString();
    return settings;
}

TRegionalSettings SystemRegionalSettings() {
    return RegionalSettingsFromLocale(QLocale::system());
}
