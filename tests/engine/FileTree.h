// Real file trees for the copy tests (in a TemporaryDirectory): small helpers that raise on
// any failure so that a broken fixture cannot pass a test.
#pragma once

#include "engine/ChecksumIndex.h"
#include "engine/CopyFolder.h"

#include "ReadAheadScope.h"
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline void Check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what + ": " + std::strerror(errno));
    }
}

inline void MakeFolder(const std::string& path) {
    Check(mkdir(path.c_str(), 0755) == 0, "mkdir " + path);
}

inline void SetTimes(const std::string& path, time_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    Check(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimes " + path);
}

inline void WriteFile(const std::string& path, const std::string& content, time_t seconds,
                      mode_t mode = 0644) {
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << content;
        Check(file.good(), "write " + path);
    }
    Check(chmod(path.c_str(), mode) == 0, "chmod " + path);
    SetTimes(path, seconds);
}

inline void MakeLink(const std::string& target, const std::string& path, time_t seconds) {
    Check(symlink(target.c_str(), path.c_str()) == 0, "symlink " + path);
    SetTimes(path, seconds);
}

inline std::string LinkTarget(const std::string& path) {
    char target[4097];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    Check(length >= 0, "readlink " + path);
    return std::string(target, static_cast<std::size_t>(length));
}

inline struct stat Attributes(const std::string& path) {
    struct stat attributes;
    Check(lstat(path.c_str(), &attributes) == 0, "lstat " + path);
    return attributes;
}

inline bool Exists(const std::string& path) {
    struct stat attributes;
    return lstat(path.c_str(), &attributes) == 0;
}

inline bool IsFolder(const std::string& path) {
    struct stat attributes;
    return lstat(path.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode);
}

// The entries of a folder, sorted, without "." and "..".
inline std::vector<std::string> Names(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    Check(dir != nullptr, "opendir " + folder);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The entries at the top of a destination besides the checksum index every run keeps there.
inline std::vector<std::string> NamesBesideTheIndex(const std::string& folder) {
    std::vector<std::string> names = Names(folder);
    names.erase(std::remove_if(names.begin(), names.end(), IsChecksumIndexName), names.end());
    return names;
}

// Every entry below a folder by its path relative to it: a file's content, a link's target
// after "-> ", "/" for a folder and "|" for anything else.
inline std::map<std::string, std::string> TreeContents(const std::string& folder,
                                                       const std::string& under = "") {
    std::map<std::string, std::string> entries;
    for (const std::string& name : Names(folder + "/" + under)) {
        const std::string relative = under.empty() ? name : under + "/" + name;
        const std::string path = folder + "/" + relative;
        const mode_t mode = Attributes(path).st_mode;
        if (S_ISDIR(mode)) {
            entries[relative] = "/";
            entries.merge(TreeContents(folder, relative));
        } else {
            entries[relative] = S_ISREG(mode)   ? ReadFileBytes(path)
                                : S_ISLNK(mode) ? "-> " + LinkTarget(path)
                                                : "|";
        }
    }
    return entries;
}

// Root reads every file whatever its permission bits: as root, the work runs in a child that
// has dropped to "nobody", and its answer comes back through a pipe. Files the child needs must
// belong to nobody (65534).
constexpr uid_t kNobody = 65534;
inline std::string AsUnprivilegedUser(const std::function<std::string()>& work) {
    if (geteuid() != 0)
        return work();
    int channel[2];
    Check(pipe(channel) == 0, "pipe");
    const pid_t child = fork();
    Check(child >= 0, "fork");
    if (child == 0) {
        close(channel[0]);
        if (setgid(kNobody) == 0 && setuid(kNobody) == 0) {
            const std::string answer = work();
            (void)!write(channel[1], answer.data(), answer.size());
        }
        _exit(0);
    }
    close(channel[1]);
    std::string answer;
    char buffer[4096];
    pollfd ready = {channel[0], POLLIN, 0};
    bool ended = false;
    while (!ended && poll(&ready, 1, 60000) == 1) {
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        ended = got <= 0;
        if (got > 0)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    if (!ended)
        kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Check(ended, "unprivileged work");
    return answer;
}

inline void GiveToNobody(const std::string& path) {
    Check(geteuid() != 0 || chown(path.c_str(), kNobody, kNobody) == 0, "chown " + path);
}
