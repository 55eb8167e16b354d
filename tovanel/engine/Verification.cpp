/*
 * Reads a copy back and compares each file with the size, time and checksum its index row holds,
 * as a numbered round that can be stopped and taken up again. VerifyCopy opens the index and runs
 * a verifier, which loads the rows, walks the copy, sorts each file into a match, a first sight or
 * a finding, and then names the rows whose file is gone. Marks and new rows gather in memory and
 * are written to the index, and the round is ended only after a walk nobody stopped.
 * VerificationDue consults the same index for the round's state.
 */
#include "engine/Verification.h"

#include "engine/ChecksumIndex.h"
#include "engine/CopyFolder.h"
#include "engine/LocalTime.h"
#include "engine/Staging.h"
#include "system/System.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadSize = 1 << 20;
// Copies found as recorded are marked in batches: a verification killed loses at most these.
constexpr std::size_t kMarksPerWrite = 4096;

// A file as read whole: its size, its time before the reading began, its checksum.
struct TReadFile {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    TChecksum checksum;
};

class TVerifier {
public:
    TVerifier(TChecksumIndex& index, const fs::path& destination, const fs::path& source,
              TVerifyProgress* progress, const TVerifyOptions& options, TVerifyResult& result)
        : index_(index), destination_(destination), source_(source), progress_(progress),
          options_(options), result_(result), round_(index.StartRound()) {
        // An estimate from the index alone: rows already checked in this round are left out, and
        // files without a row are not counted.
        std::uint64_t toRead = 0;
        for (TIndexedCopy& row : index_.All()) {
            if (row.checked != round_)
                toRead += row.size;
            rows_.emplace(row.path, std::move(row));
        }
        if (progress_ != nullptr)
            progress_->bytesToRead = toRead;
    }

    void Run(const fs::path& copy, bool destinationTop) {
        copy_ = copy;
        std::error_code error;
        // The iterator does not follow folder links. An error on opening or advancing ends the
        // walk and is named once, against the copy's top folder.
        fs::recursive_directory_iterator it(copy, error), end;
        for (; !error && it != end && !Stopped(); it.increment(error)) {
            const std::string name = it->path().filename().u8string();
            if (destinationTop && it.depth() == 0 && TStaging::IsOwnName(name)) {
                // Without this the iterator would still descend into a skipped folder. Deeper
                // down, a name of this kind is verified like any other.
                it.disable_recursion_pending();
                continue;
            }
            // is_regular_file follows links, so a link to a file has to be excluded separately.
            if (it->is_regular_file(error) && !it->is_symlink(error))
                Look(it->path());
            error.clear();
        }
        if (error)
            Name(TVerifyFinding::Unreadable, copy, error.message());
        // After a stop, unseen rows are merely unreached, so none may be called missing.
        if (!result_.stopped)
            NameMissing();
        // Writes the last, partial batch even after a stop, so that files already read can be
        // passed over when the round goes on.
        index_.Checked(checked_, round_);
        if (!toRecord_.empty())
            index_.Record(toRecord_);
        if (!result_.stopped)
            index_.EndRound(std::time(nullptr));
    }

private:
    // Rows whose copy is not there at all; one the walk could not reach is not missing.
    void NameMissing() {
        for (const auto& [path, row] : rows_) {
            if (seen_.count(path) != 0)
                continue;
            const fs::path file = destination_ / fs::u8path(path);
            std::error_code error;
            // symlink_status does not follow links, so a dangling link in the copy's place counts
            // as present.
            if (fs::symlink_status(file, error).type() == fs::file_type::not_found)
                Name(TVerifyFinding::Missing, file, {});
        }
    }

    bool Stopped() {
        if (progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed))
            result_.stopped = true;
        return result_.stopped;
    }

    // Read already in this round, and neither replaced nor changed in size since.
    bool ReadBefore(const fs::path& file, const TIndexedCopy& row) {
        if (row.checked != round_)
            return false;
        std::error_code error;
        // A failed size query returns the largest value, which does not match a real size even if
        // the next call clears the error.
        const std::uintmax_t size = fs::file_size(file, error);
        const auto time = fs::last_write_time(file, error);
        return !error && size == row.size && UnixSeconds(time) == row.modified;
    }

    void Look(const fs::path& file) {
        const std::string path = file.lexically_relative(destination_).generic_u8string();
        // Entered before reading, so an unreadable file is not looked at again as missing.
        seen_.insert(path);
        const auto row = rows_.find(path);
        if (row != rows_.end() && ReadBefore(file, row->second)) {
            ++result_.readBefore;
            return;
        }
        TReadFile now;
        std::string reason;
        if (!Read(file, now, reason, true)) {
            if (!result_.stopped)
                Name(TVerifyFinding::Unreadable, file, reason);
            return;
        }
        ++result_.filesRead;
        // A different time means the file was rewritten, so its present checksum is taken as the
        // new reference. Only an unchanged time with another size or checksum counts as damage:
        // with a row time of 1000, a changed file still at 1000 differs, while one at 1060 is
        // first seen.
        if (row == rows_.end() || row->second.modified != now.modified) {
            ++result_.firstSeen;
            toRecord_.push_back({path, now.size, now.modified, now.checksum, true, round_});
            CompareWithSource(file, now);
        } else if (row->second.size == now.size && row->second.checksum == now.checksum) {
            ++result_.matched;
            Mark(path);
            CompareWithSource(file, now);
        } else {
            // A differing copy is not marked as checked, so it is read again if the round resumes.
            // Name must come first, as the next line fills in the finding it appended.
            Name(TVerifyFinding::Differs, file, {});
            result_.findings.back().copiedAgain = CopiedAgain(file, row->second);
        }
    }

    void Mark(const std::string& path) {
        checked_.push_back(path);
        if (checked_.size() < kMarksPerWrite)
            return;
        index_.Checked(checked_, round_);
        checked_.clear();
    }

    fs::path SourceOf(const fs::path& file) const {
        // Relative to the copy's folder, while index paths are relative to the destination. With
        // destination D and copy D/docs, the file D/docs/a/b.txt is indexed as docs/a/b.txt and
        // its source is a/b.txt under the source folder.
        return source_ / file.lexically_relative(copy_);
    }

    // The source file as the copy rule sees it: as it was (same size, not newer), or newer.
    enum class TSourceState { AsItWas, Newer, Other };
    TSourceState SourceState(const fs::path& file, std::uint64_t size) const {
        const fs::path source = SourceOf(file);
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(source, error)))
            return TSourceState::Other;
        // Tested before the size, so a newer source counts as newer even when its size has changed
        // too.
        if (SourceIsNewer(source.u8string(), file.u8string()))
            return TSourceState::Newer;
        return fs::file_size(source, error) == size && !error ? TSourceState::AsItWas
                                                              : TSourceState::Other;
    }

    // A damaged copy whose source is as it was is dated back a step (its row with it), so that
    // the next run takes it as older than its source; the row keeps the checksum it was written
    // with, so it stays named until then.
    bool CopiedAgain(const fs::path& file, TIndexedCopy row) {
        const TSourceState source = SourceState(file, row.size);
        if (source == TSourceState::Newer)
            return true;
        if (source != TSourceState::AsItWas)
            return false;
        std::error_code error;
        const auto time = fs::last_write_time(file, error);
        if (error)
            return false;
        fs::last_write_time(file, time - std::chrono::seconds(2), error);
        if (error)
            return false;
        // Read back because the file system may round the time it was given. The row must hold the
        // time the next reading sees; otherwise that reading would take the damaged file as first
        // seen and record its bad checksum.
        const auto datedBack = fs::last_write_time(file, error);
        if (error)
            return false; // its row stays: the copy is named again, never vouched for
        row.modified = UnixSeconds(datedBack);
        row.checked = 0;
        toRecord_.push_back(row);
        return true;
    }

    void CompareWithSource(const fs::path& file, const TReadFile& copy) {
        // A source that is newer, resized or gone may rightly differ, so only one that should
        // still equal the copy is read.
        if (!options_.deep || SourceState(file, copy.size) != TSourceState::AsItWas)
            return;
        TReadFile source;
        std::string reason;
        if (!Read(SourceOf(file), source, reason, false))
            return; // unreadable sources are the run's to name
        ++result_.sourcesRead;
        if (source.checksum != copy.checksum)
            Name(TVerifyFinding::SourceDiffers, SourceOf(file), {});
    }

    bool Read(const fs::path& file, TReadFile& read, std::string& reason, bool isCopy) {
        std::error_code error;
        // Taken before the bytes, so a write during the reading normally leaves the recorded time
        // behind the file's, and the next verification takes the file as changed rather than
        // damaged.
        const auto time = fs::last_write_time(file, error);
        std::ifstream input(file, std::ios::binary);
        if (error || !input) {
            reason = error ? error.message() : std::string("開けません");
            return false;
        }
        TChecksummer sum;
        buffer_.resize(kReadSize);
        while (input) {
            // Leaves the reason empty; the caller tells a stop from a failure by result_.stopped.
            // The wait for a stop is at most one block of 1 MiB.
            if (Stopped())
                return false;
            input.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
            // The last read usually comes up short and fails the stream, yet its bytes count: a
            // file of 2.5 MiB takes two full reads and one of 524288 bytes. An empty file adds
            // zero bytes.
            const auto got = static_cast<std::size_t>(input.gcount());
            sum.Add(buffer_.data(), got);
            read.size += got;
            result_.bytesRead += got;
            if (progress_ != nullptr) {
                // Only copies advance the progress, because bytesToRead was summed from their
                // rows; the result's bytesRead includes sources as well.
                if (isCopy)
                    progress_->bytesRead += got;
                if (progress_->read)
                    progress_->read();
            }
        }
        // Reaching the end also sets the fail state, so only bad() tells a real read error apart.
        if (input.bad()) {
            reason = "読み込めません";
            return false;
        }
        read.checksum = sum.Result();
        read.modified = UnixSeconds(time);
        if (progress_ != nullptr && isCopy)
            ++progress_->filesRead;
        return true;
    }

    void Name(TVerifyFinding::TWhat what, const fs::path& path, const std::string& reason) {
        result_.findings.push_back({what, path.lexically_normal().u8string(), reason});
    }

    TChecksumIndex& index_;
    const fs::path destination_;
    const fs::path source_;
    fs::path copy_;
    TVerifyProgress* progress_;
    const TVerifyOptions& options_;
    TVerifyResult& result_;
    const std::int64_t round_;
    std::map<std::string, TIndexedCopy> rows_;
    std::set<std::string> seen_;
    std::vector<std::string> checked_;
    std::vector<TIndexedCopy> toRecord_;
    // Shared by copy and source readings, which works because one ends before the other begins.
    std::vector<char> buffer_;
};

} // namespace

bool VerificationDue(const std::string& destination, int everyDays, std::int64_t now) {
    std::string why;
    const std::unique_ptr<TChecksumIndex> index = TChecksumIndex::Open(destination, why);
    // An index that cannot be opened or read makes nothing due.
    if (!index)
        return false;
    try {
        const TChecksumIndex::TRoundState round = index->Round();
        // An open round is due at once, whatever its age. Otherwise 7 days means 604800 seconds
        // since the last round ended, computed in 64 bits.
        return round.open || now - round.ended >= std::int64_t{everyDays} * 24 * 60 * 60;
    } catch (const std::exception&) {
        return false;
    }
}

TVerifyResult VerifyCopy(const std::string& source, const std::string& destination,
                         TVerifyProgress* progress, const TVerifyOptions& options) {
    TVerifyResult result;
    const std::unique_ptr<TChecksumIndex> index =
        TChecksumIndex::Open(destination, result.notVerified);
    if (!index)
        return result;
    const TBackgroundReading background;
    const std::string name = CopyFolderName(source);
    const fs::path top = fs::u8path(destination);
    try {
        // An empty name means the copy fills the destination itself, where the program's own
        // entries lie among the copied files. The verifier fills result by reference, so counts
        // and findings survive an exception.
        TVerifier(*index, top, fs::u8path(source), progress, options, result)
            .Run(top / fs::u8path(name), name.empty());
    } catch (const std::exception& error) {
        // The index failed part way (a full or pulled drive): what was read is said.
        result.notVerified = std::string("チェックサムの索引に書き込めません: ") + error.what();
    }
    return result;
}
