/*
 * Copies a file by walking its data regions and handing each to a copier that tries
 * copy_file_range first and falls back to read and write. Input and output are always at the same
 * offset, so the fallback can take over wherever the kernel left off. A failure comes back as
 * false with errno and the side set, and a stop request takes the same way out. Skipped holes are
 * never written, so the output must hold no old data there.
 */
#include "CopyData.h"

#include "engine/posix/NativeCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr off_t kLargeFile = 1 << 20;
constexpr std::size_t kBufferSize = 256 * 1024;
// Asked in the kernel at most this much at a time, so that a stop is seen between the calls.
constexpr off_t kStopCheckBytes = 32 << 20;

// Which side a failed in-kernel copy is on: the errors only writing gives, or reading.
bool IsFullOrReadOnly(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS;
}

bool IsCopyRangeUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

class TCopier {
public:
    TCopier(int input, int output, std::vector<char>& buffer, TSide& failedSide,
            const std::atomic<bool>* stop, TChecksummer* sum)
        : input_(input), output_(output), buffer_(buffer), failedSide_(failedSide), stop_(stop),
          sum_(sum) {}

    bool Range(off_t from, off_t to) {
        if (sum_ != nullptr)
            return ByReadWrite(from, to); // the checksum needs the bytes here
        // Passing offsets leaves the descriptors' own positions alone. Both advance together, so
        // `in` alone tells how far the copy got.
        off_t in = from;
        off_t out = from;
        while (in < to) {
            if (StopAsked())
                return Stopped();
            const ssize_t copied =
                copy_file_range(input_, &in, output_, &out,
                                static_cast<std::size_t>(std::min(to - in, kStopCheckBytes)), 0);
            if (copied > 0)
                continue;
            // The 0 is tested first because errno means nothing after a call that did not fail.
            if (copied == 0 || IsCopyRangeUnsupported(errno)) {
                // Some file systems report 0 before the end: only read() tells a file that shrank.
                return ByReadWrite(in, to);
            }
            if (errno != EINTR)
                return Failed(IsFullOrReadOnly(errno) ? TSide::Destination : TSide::Source);
        }
        return true;
    }

    // Leaves errno as the failed call set it, for the caller to read.
    bool Failed(TSide side) {
        failedSide_ = side;
        return false;
    }

private:
    bool StopAsked() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

    // ECANCELED is what tells a stop from a real read error, since both name the source side.
    bool Stopped() {
        errno = ECANCELED;
        return Failed(TSide::Source);
    }

    bool ByReadWrite(off_t from, off_t to) {
        buffer_.resize(kBufferSize);
        // read() and the writes go by the descriptors' positions, which the in-kernel copy did not
        // move.
        if (lseek(input_, from, SEEK_SET) != from)
            return Failed(TSide::Source);
        if (lseek(output_, from, SEEK_SET) != from)
            return Failed(TSide::Destination);
        // Starts at the limit so that a stop is seen before the first read, then again every 128
        // turns (32 MiB / 256 KiB); a short read counts as a full buffer.
        for (off_t sinceCheck = kStopCheckBytes; from < to; sinceCheck += kBufferSize) {
            if (sinceCheck >= kStopCheckBytes) {
                if (StopAsked())
                    return Stopped();
                sinceCheck = 0;
            }
            const std::size_t want =
                static_cast<std::size_t>(std::min<off_t>(to - from, buffer_.size()));
            const ssize_t got = read(input_, buffer_.data(), want);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return Failed(TSide::Source);
            if (got == 0)
                return true;
            // Takes `got`, not `want`: after a short read the rest of the buffer holds stale
            // bytes.
            if (sum_ != nullptr)
                sum_->Add(buffer_.data(), static_cast<std::size_t>(got));
            if (!native::WriteAll(output_, buffer_.data(), static_cast<std::size_t>(got)))
                return Failed(TSide::Destination);
            from += got;
        }
        return true;
    }

    const int input_;
    const int output_;
    std::vector<char>& buffer_;
    TSide& failedSide_;
    const std::atomic<bool>* stop_;
    TChecksummer* const sum_;
};

} // namespace

bool CopyData(int input, int output, const struct stat& attributes, std::vector<char>& buffer,
              TSide& failedSide, const std::atomic<bool>* stop, TChecksummer* sum) {
    TCopier copier(input, output, buffer, failedSide, stop, sum);
    const off_t size = attributes.st_size;
    if (size > kLargeFile)
        posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL); // a wider read-ahead
    // st_blocks counts units of 512 bytes: a 1 MiB file with 8 blocks takes up 4096 bytes, less
    // than its size, so it has holes.
    const bool sparse = static_cast<off_t>(attributes.st_blocks) * 512 < size;
    if (!sparse)
        return copier.Range(0, size);
    off_t position = 0;
    while (position < size) {
        const off_t data = lseek(input, position, SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            if (sum != nullptr)
                sum->AddZeros(static_cast<std::uint64_t>(size - position));
            break; // only a hole is left
        }
        // Where holes cannot be asked for, the rest is copied as plain data up to `size`, so the
        // length needs no setting afterwards.
        if (data < 0)
            return copier.Range(position, size);
        // In a file that has grown, the next data may lie past `size`; the zeros then stop at
        // `size` and Range gets an empty span.
        if (sum != nullptr)
            sum->AddZeros(static_cast<std::uint64_t>(std::min(data, size) - position));
        const off_t hole = lseek(input, data, SEEK_HOLE);
        const off_t end = hole < 0 ? size : std::min(hole, size);
        if (!copier.Range(data, end))
            return false;
        position = end;
    }
    // A hole at the end was never written, so the length is set here: with data only in the first
    // 4096 bytes of 1 MiB, the output would otherwise end at 4096.
    return ftruncate(output, size) == 0 || copier.Failed(TSide::Destination);
}
