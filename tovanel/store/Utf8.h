// UTF-8 read and written by code point, for the few places that need more than bytes.
#pragma once

#include <cstddef>
#include <string>

// The length of the valid UTF-8 sequence at text[at] (1-4), or 0 where it is not one: a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate, or past U+10FFFF.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);

// The code point of the valid sequence of the given length at text[at].
char32_t DecodeUtf8(const std::string& text, std::size_t at, std::size_t length);

void AppendUtf8(std::string& out, char32_t code);
