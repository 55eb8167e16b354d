// What tovanel-run needs of its console, in UTF-8 on both systems.
#pragma once

#include "system/RegionalSettings.h"

#include <string>
#include <vector>

// The program's arguments, its own name left out.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes the text to standard output: a Windows console takes UTF-16, so that Japanese shows
// whatever its code page; anywhere else (a pipe, a file, a Linux terminal) the UTF-8 bytes go.
void WriteStandardOutput(const std::string& utf8);
