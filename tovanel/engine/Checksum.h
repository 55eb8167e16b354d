// What a copy's content was when it was written: a fast 128-bit checksum (XXH3-128, not
// cryptographic), taken from the bytes as they pass, enough to tell a copy that changed on the
// drive since from the one written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct TChecksum {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const TChecksum& other) const { return high == other.high && low == other.low; }
    bool operator!=(const TChecksum& other) const { return !(*this == other); }
    // 32 hexadecimal digits, the high half first, as xxhsum -H2 writes it.
    std::string Text() const;
    // None for any other text.
    static std::optional<TChecksum> FromText(const std::string& text);
};

// Takes the bytes of one file in the order they are read or written.
class TChecksummer {
public:
    TChecksummer();
    ~TChecksummer();
    TChecksummer(const TChecksummer&) = delete;
    TChecksummer& operator=(const TChecksummer&) = delete;

    void Add(const void* bytes, std::size_t size);
    // As many zero bytes: a sparse file's holes read as zeros.
    void AddZeros(std::uint64_t count);
    // Ready for the next file.
    void Reset();
    // Of everything added so far; more may be added after.
    TChecksum Result() const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};
