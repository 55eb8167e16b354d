// One backup run at a time per settings database, across processes: Tovanel's runs and
// tovanel-run take the same lock, held on a file beside the database. The system frees it when
// its holder ends, however it ends, so a killed run never leaves a stale lock behind.
#pragma once

#include <memory>
#include <string>

// Held for the length of one run; destroying it lets the next run in.
class TRunLock {
public:
    TRunLock() = default;
    virtual ~TRunLock() = default;
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;
};

// The lock file of a database: "kwbackup.db" has "kwbackup.db.run-lock".
inline std::string RunLockPath(const std::string& databasePath) {
    return databasePath + ".run-lock";
}

// Takes the run lock of the database without waiting. nullptr when another run holds it. When
// the lock file can neither be made nor opened (a folder that cannot be written), returns a
// lock that holds nothing: no other run could hold it either, and the run goes ahead.
std::unique_ptr<TRunLock> TakeRunLock(const std::string& databasePath);
