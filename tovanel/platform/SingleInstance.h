// One running program per settings database. The first start claims the database's folder (the
// executable's, or the user's data folder for an installed copy); a later start on the same
// folder asks the holder to bring its main window forward and ends. Programs of different
// databases run side by side.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Held for the program's lifetime; destroying it gives the folder up.
class TInstanceClaim {
public:
    TInstanceClaim() = default;
    virtual ~TInstanceClaim() = default;
    TInstanceClaim(const TInstanceClaim&) = delete;
    TInstanceClaim& operator=(const TInstanceClaim&) = delete;
};

// Claims the folder for this program. While the claim lives, every later start on the same folder
// calls bringForward on this thread, from its event loop. Returns nullptr when another program
// already holds the folder: it has been asked to bring its window forward, and this start ends.
// When the claim cannot be made for any other reason, returns a claim that holds nothing, so that
// the program still starts.
std::unique_ptr<TInstanceClaim> ClaimInstance(const std::string& folder,
                                              std::function<void()> bringForward);

// The name both systems derive their claim's objects from: 64-bit FNV-1a of the key, in hex. It
// must stay the same from one build to the next, so that a newer program finds an older one.
inline std::string InstanceKeyHash(const std::string& key) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const unsigned char byte : key) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}
