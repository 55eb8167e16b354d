#include "engine/NameCase.h"

#include <algorithm>
#include <map>

namespace {

// A code point's lower-case form in the scripts the folding covers.
char32_t Lower(char32_t c) {
    const bool shifted32 = (c >= U'A' && c <= U'Z') ||
                           (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||    // Latin-1, not ×
                           (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || // Greek
                           (c >= 0x410 && c <= 0x42F) ||               // Cyrillic
                           (c >= 0xFF21 && c <= 0xFF3A);               // full-width Latin
    if (shifted32)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80; // Ѐ-Џ
    return c;
}

// The code point starting at text[at] and its length; 0 when the bytes there are not UTF-8.
char32_t Decode(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return length = 0;
    char32_t c = length == 1 ? first : first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return length = 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    return c;
}

void Encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string CaseFolded(const std::string& name) {
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        std::size_t length = 0;
        const char32_t c = Decode(name, at, length);
        if (length == 0) {
            folded += name[at++];
            continue;
        }
        Encode(Lower(c), folded);
        at += length;
    }
    return folded;
}

std::vector<TCaseClash> CaseClashes(const std::vector<std::string>& names) {
    std::map<std::string, std::vector<std::string>> groups;
    for (const std::string& name : names)
        groups[CaseFolded(name)].push_back(name);
    std::vector<TCaseClash> clashes;
    for (const std::string& name : names) {
        const std::vector<std::string>& group = groups[CaseFolded(name)];
        if (group.size() > 1)
            clashes.push_back({name, group});
    }
    return clashes;
}
