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
// The index's own name or the journal SQLite keeps beside it while it writes.
bool IsChecksumIndexName(const std::string& name);

struct TIndexedCopy {
    std::string path; // below the destination, names joined by "/"
    std::uint64_t size = 0;
    std::int64_t modified = 0; // the copy's time as the copy set it, in seconds since 1970
    TChecksum checksum;
    // Taken from the copy at a verification, not while a run wrote it: it vouches only that the
    // copy has not changed since.
    bool firstSeen = false;
    // The verification round that last read the copy and found it so; 0: none since it was
    // written.
    std::int64_t checked = 0;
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
    // Marks the copies as read back in that round and found as their rows say.
    void Checked(const std::vector<std::string>& paths, std::int64_t round);
    // A verification round reads every copy once: the open round's number, or a new one's when
    // none is open. A round stopped part way is gone on with by the next verification.
    std::int64_t StartRound();
    // The round read every copy; `now` in seconds since 1970.
    void EndRound(std::int64_t now);
    struct TRoundState {
        bool open = false;
        std::int64_t ended = 0; // when the last complete round ended; 0: none yet
    };
    TRoundState Round();
    // The rows of these paths and of everything below them, in one transaction.
    void Forget(const std::vector<std::string>& paths);
    std::optional<TIndexedCopy> Find(const std::string& path);
    // Every row, by path.
    std::vector<TIndexedCopy> All();

private:
    explicit TChecksumIndex(std::unique_ptr<TSQLiteDatabase> db);
    std::unique_ptr<TSQLiteDatabase> db_;
};

// How a copy keeps the index in step with what it puts on the drive. A row waits until a later
// sync has put its copy's rename on stable storage, so that the index never vouches for a copy
// a power cut could still take; rows of entries about to be moved away go before they move.
// Once the index fails, nothing more is recorded for the pair and the reason is kept.
class TChecksumRecorder {
public:
    explicit TChecksumRecorder(const std::string& destination);
    ~TChecksumRecorder();
    bool Recording() const { return index_ != nullptr; }
    // Why nothing, or not everything, was recorded; empty when all was.
    const std::string& Problem() const { return problem_; }
    // A copy just put in place: recorded after the next Durable.
    void PutInPlace(TIndexedCopy copy);
    // Everything put in place before this call is on stable storage. Rows are written in
    // batches, at the latest when `last`.
    void Durable(bool last);
    void Forget(const std::vector<std::string>& paths);

private:
    template <typename F> void Write(F write);

    std::string problem_; // before index_, which Open is given it for
    std::unique_ptr<TChecksumIndex> index_;
    std::vector<TIndexedCopy> waiting_; // not yet known durable
    std::vector<TIndexedCopy> durable_; // known durable, not yet written
};
