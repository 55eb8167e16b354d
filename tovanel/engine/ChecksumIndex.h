// The checksums of a pair's copies, kept on the backup drive beside them: an SQLite file of the
// program's own at the top of the pair's destination (readable by the user only, hidden on
// Windows, marked by its application id), one row per copy with the size, time and checksum it
// had when it was written. A file of that name that the program did not make, or that others
// may change, is never used: a shared drive's index vouches for nothing.
#pragma once

#include "engine/Checksum.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TSQLiteDatabase;

constexpr const char* kChecksumIndexName = ".tovanel-checksums.db";

struct TIndexedCopy {
    std::string path; // below the destination, names joined by "/"
    std::uint64_t size = 0;
    std::int64_t modified = 0; // the copy's time as the copy set it, in seconds since 1970
    TChecksum checksum;
    // Taken from the copy at a verification, not while a run wrote it: it vouches only that the
    // copy has not changed since.
    bool firstSeen = false;
};

class TChecksumIndex {
public:
    // The destination's index, made where there is none; nullptr with the reason where the file
    // there is not the program's own or cannot be made or read.
    static std::unique_ptr<TChecksumIndex> Open(const std::string& destination, std::string& why);
    ~TChecksumIndex();
    TChecksumIndex(const TChecksumIndex&) = delete;
    TChecksumIndex& operator=(const TChecksumIndex&) = delete;

    // In one transaction, each row replacing the path's earlier one. Called only once the copies
    // are on stable storage, so that a row never stands for a copy a power cut could still take.
    void Record(const std::vector<TIndexedCopy>& copies);
    std::optional<TIndexedCopy> Find(const std::string& path);
    // Every row, by path.
    std::vector<TIndexedCopy> All();

private:
    explicit TChecksumIndex(std::unique_ptr<TSQLiteDatabase> db);
    std::unique_ptr<TSQLiteDatabase> db_;
};
