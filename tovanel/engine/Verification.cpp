#include "engine/Verification.h"

#include "engine/ChecksumIndex.h"
#include "engine/CopyFolder.h"
#include "engine/LocalTime.h"
#include "engine/Staging.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadSize = 1 << 20;

class TVerifier {
public:
    TVerifier(TChecksumIndex& index, const fs::path& destination, TVerifyProgress* progress,
              TVerifyResult& result)
        : index_(index), destination_(destination), progress_(progress), result_(result) {
        for (TIndexedCopy& row : index_.All())
            rows_.emplace(row.path, std::move(row));
    }

    void Run(const fs::path& copy, bool destinationTop) {
        std::error_code error;
        fs::recursive_directory_iterator it(copy, error), end;
        for (; !error && it != end; it.increment(error)) {
            if (Stopped())
                return;
            const std::string name = it->path().filename().u8string();
            if (destinationTop && it.depth() == 0 && TStaging::IsOwnName(name)) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file(error) && !it->is_symlink(error))
                Look(it->path());
            error.clear();
        }
        if (error)
            Name(TVerifyFinding::Unreadable, copy, error.message());
        if (!result_.stopped)
            NameMissing();
        if (!firstSeen_.empty())
            index_.Record(firstSeen_);
    }

private:
    // Rows whose copy is not there at all; one the walk could not reach is not missing.
    void NameMissing() {
        for (const auto& [path, row] : rows_) {
            if (seen_.count(path) != 0)
                continue;
            const fs::path file = destination_ / fs::u8path(path);
            std::error_code error;
            if (fs::symlink_status(file, error).type() == fs::file_type::not_found)
                Name(TVerifyFinding::Missing, file, {});
        }
    }

    bool Stopped() {
        if (progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed))
            result_.stopped = true;
        return result_.stopped;
    }

    void Look(const fs::path& file) {
        const std::string path = file.lexically_relative(destination_).generic_u8string();
        seen_.insert({path, true});
        TIndexedCopy now{path, 0, 0, {}, true};
        std::string reason;
        if (!Read(file, now, reason)) {
            if (!result_.stopped)
                Name(TVerifyFinding::Unreadable, file, reason);
            return;
        }
        const auto row = rows_.find(path);
        // A copy first seen and dated anew since was replaced: a drive losing bits or cutting a
        // file short leaves its time as it was.
        if (row == rows_.end() || (row->second.firstSeen && row->second.modified != now.modified)) {
            ++result_.firstSeen;
            firstSeen_.push_back(now);
        } else if (row->second.size == now.size && row->second.modified == now.modified &&
                   row->second.checksum == now.checksum) {
            ++result_.matched;
        } else {
            Name(TVerifyFinding::Differs, file, {});
        }
    }

    bool Read(const fs::path& file, TIndexedCopy& copy, std::string& reason) {
        std::error_code error;
        const auto time = fs::last_write_time(file, error);
        std::ifstream input(file, std::ios::binary);
        if (error || !input) {
            reason = error ? error.message() : std::string("開けません");
            return false;
        }
        TChecksummer sum;
        std::vector<char> buffer(kReadSize);
        while (input) {
            if (Stopped())
                return false;
            input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(input.gcount());
            sum.Add(buffer.data(), got);
            copy.size += got;
            result_.bytesRead += got;
            if (progress_ != nullptr)
                progress_->bytesRead += got;
        }
        if (input.bad()) {
            reason = "読み込めません";
            return false;
        }
        copy.checksum = sum.Result();
        copy.modified = UnixSeconds(time);
        ++result_.filesRead;
        if (progress_ != nullptr)
            ++progress_->filesRead;
        return true;
    }

    void Name(TVerifyFinding::TWhat what, const fs::path& path, const std::string& reason) {
        result_.findings.push_back({what, path.lexically_normal().u8string(), reason});
    }

    TChecksumIndex& index_;
    const fs::path destination_;
    TVerifyProgress* progress_;
    TVerifyResult& result_;
    std::map<std::string, TIndexedCopy> rows_;
    std::map<std::string, bool> seen_;
    std::vector<TIndexedCopy> firstSeen_;
};

} // namespace

TVerifyResult VerifyCopy(const std::string& source, const std::string& destination,
                         TVerifyProgress* progress) {
    TVerifyResult result;
    const std::unique_ptr<TChecksumIndex> index =
        TChecksumIndex::Open(destination, result.notVerified);
    if (!index)
        return result;
    const std::string name = CopyFolderName(source);
    const fs::path top = fs::u8path(destination);
    TVerifier(*index, top, progress, result).Run(top / fs::u8path(name), name.empty());
    return result;
}
