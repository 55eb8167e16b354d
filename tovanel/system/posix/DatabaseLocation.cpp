// The facts of the database's location on Linux: the XDG data folder, access(2), folders made
// for the user alone.
#include "system/DatabaseLocation.h"

#include "system/System.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A relative or empty value in the environment names no folder (the XDG rule).
std::string AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

std::string HomeFolder() {
    if (std::string home = AbsoluteFromEnvironment("HOME"); !home.empty())
        return home;
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

// Readable by the user alone, as the XDG rule asks of every level it makes.
unsigned long MakeOneFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) == 0)
        return 0;
    const int error = errno;
    if (error == EEXIST)
        return IsExistingDirectory(folder) ? 0 : ENOTDIR;
    return static_cast<unsigned long>(error);
}

} // namespace

std::string UserDataFolder() {
    if (const std::string data = AbsoluteFromEnvironment("XDG_DATA_HOME"); !data.empty())
        return JoinPath(data, "tovanel");
    const std::string home = HomeFolder();
    return home.empty() ? "" : JoinPath(home, ".local/share/tovanel");
}

bool CanCreateFilesIn(const std::string& folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

unsigned long MakeUserFolder(const std::string& folder) {
    const unsigned long error = MakeOneFolder(folder);
    const std::size_t above = folder.find_last_of('/');
    if (error != ENOENT || above == 0 || above == std::string::npos)
        return error;
    if (const unsigned long aboveError = MakeUserFolder(folder.substr(0, above)))
        return aboveError;
    return MakeOneFolder(folder);
}

bool IsExistingFile(const std::string& path) {
    struct stat attributes;
    return stat(path.c_str(), &attributes) == 0 && S_ISREG(attributes.st_mode);
}
