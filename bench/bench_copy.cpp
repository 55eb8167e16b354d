// Runs one folder copy, as a backup run does for one pair, and prints what it did. A third
// argument sets when threads read ahead of the walk: auto (as the program does), always, never.
// BENCH_PATTERNS in the environment, patterns one per line, are the pair's exclusions.
#include "engine/CopyFolder.h"
#include "system/System.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* start = argc == 4 ? argv[3] : "auto";
    if (argc < 3 || argc > 4 ||
        (std::strcmp(start, "auto") != 0 && std::strcmp(start, "always") != 0 &&
         std::strcmp(start, "never") != 0)) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION [auto|always|never]\n", argv[0]);
        return 2;
    }
    if (std::strcmp(start, "always") == 0)
        SetReadAheadStartForTesting(TReadAheadStart::FromTheStart);
    if (std::strcmp(start, "never") == 0)
        SetReadAheadStartForTesting(TReadAheadStart::Never);
    RaiseOpenFileLimit(); // as the programs do
    std::vector<std::string> patterns;
    if (const char* listed = std::getenv("BENCH_PATTERNS")) {
        std::istringstream lines(listed);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                patterns.push_back(line);
    }
    const TExclusions exclusions(patterns, false, false);
    TCopyStats stats;
    const auto started = std::chrono::steady_clock::now();
    CopyFolder(argv[1], argv[2], stats, {}, {}, nullptr, {}, exclusions);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    std::printf("files copied %llu, failures %llu, %.3f s\n",
                static_cast<unsigned long long>(stats.filesCopied),
                static_cast<unsigned long long>(stats.failures), elapsed.count());
    return stats.failures == 0 ? 0 : 1;
}
