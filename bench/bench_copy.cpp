// Runs one folder copy, as a backup run does for one pair, and prints what it did.
#include "engine/CopyFolder.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION\n", argv[0]);
        return 2;
    }
    TCopyStats stats;
    const auto start = std::chrono::steady_clock::now();
    CopyFolder(argv[1], argv[2], stats);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("files copied %llu, failures %llu, %.3f s\n",
                static_cast<unsigned long long>(stats.filesCopied),
                static_cast<unsigned long long>(stats.failures), elapsed.count());
    return stats.failures == 0 ? 0 : 1;
}
