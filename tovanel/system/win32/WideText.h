// UTF-8, as the program passes text around, to and from the UTF-16 of the Win32 API.
#pragma once

#include <string>

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
