// Code page 932 (Shift_JIS as Windows writes it) at the settings-database boundary.
#pragma once

#include <stdexcept>
#include <string>

// Raised for a text that code page 932 cannot hold, or bytes that are not code page 932.
class ECodePageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// UTF-8 to code page 932 bytes; raises ECodePageError naming the first character it cannot hold.
std::string ToCp932(const std::string& utf8);
// Code page 932 bytes to UTF-8; raises ECodePageError for bytes that are not code page 932.
std::string FromCp932(const std::string& cp932);
// The first character of a UTF-8 text that code page 932 cannot hold, or empty when none.
std::string FirstCharacterNotInCp932(const std::string& utf8);
