/*
 * Runs a file's bytes through xxHash's streaming XXH3-128 state and turns the 128-bit result into
 * text and back. Result reads the state without changing it, so only Reset starts a new hash.
 */
#include "engine/Checksum.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdio>

struct TChecksummer::TState {
    XXH3_state_t hash;
};

TChecksummer::TChecksummer() : state_(std::make_unique<TState>()) {
    XXH3_128bits_reset(&state_->hash);
}

TChecksummer::~TChecksummer() = default;

void TChecksummer::Add(const void* bytes, std::size_t size) {
    XXH3_128bits_update(&state_->hash, bytes, size);
}

void TChecksummer::AddZeros(std::uint64_t count) {
    // Fed in pieces of at most 64 KiB: a hole of 150000 bytes takes two full pieces and one of
    // 18928.
    static const char zeros[64 * 1024] = {};
    while (count > 0) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeros));
        Add(zeros, size);
        count -= size;
    }
}

void TChecksummer::Reset() {
    XXH3_128bits_reset(&state_->hash);
}

TChecksum TChecksummer::Result() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(&state_->hash);
    return {hash.high64, hash.low64};
}

std::string TChecksum::Text() const {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return text;
}

std::optional<TChecksum> TChecksum::FromText(const std::string& text) {
    // Checked before std::stoull, which would throw on text without digits and accept a sign or
    // leading spaces.
    if (text.size() != 32 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return TChecksum{std::stoull(text.substr(0, 16), nullptr, 16),
                     std::stoull(text.substr(16), nullptr, 16)};
}
