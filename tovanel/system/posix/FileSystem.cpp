/*
 * Carries out the program's file and folder calls directly on POSIX system calls. Failures come
 * back as errno values, false or an empty result rather than as exceptions of its own. A new
 * file's descriptor passes from CreateNewFile to the returned object, which writes through it and
 * closes it when destroyed. Writing does not force the data to disk; that is a separate step,
 * which opens the path again.
 */
#include "system/System.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TPosixWrittenFile : public IWrittenFile {
public:
    explicit TPosixWrittenFile(int fd) : fd_(fd) {}
    ~TPosixWrittenFile() override { close(fd_); }
    TPosixWrittenFile(const TPosixWrittenFile&) = delete;
    TPosixWrittenFile& operator=(const TPosixWrittenFile&) = delete;

    unsigned long Append(const std::string& bytes) override {
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        // write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
        // byte 4096 with 5904 left. A signal before anything was written only repeats the call.
        while (left > 0) {
            const ssize_t written = write(fd_, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return static_cast<unsigned long>(errno);
            // No progress without an error is reported as a full disk; otherwise the loop could
            // spin forever.
            if (written == 0)
                return ENOSPC;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        return 0;
    }

private:
    int fd_;
};

} // namespace

bool IsExistingDirectory(const std::string& path) {
    struct stat attributes;
    return stat(path.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode);
}

std::string SystemErrorText(unsigned long code) {
    char buffer[256];
    // The GNU form: it returns the text, which need not be in the buffer.
    return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

std::unique_ptr<IWrittenFile> CreateNewFile(const std::string& path, unsigned long& error) {
    // O_EXCL makes the check for an existing name and the creation one step, so two programs
    // cannot both create the file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = static_cast<unsigned long>(errno);
        return nullptr;
    }
    error = 0;
    return std::make_unique<TPosixWrittenFile>(fd);
}

unsigned long EnsureFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0)
        return 0;
    // EEXIST also comes back when the name belongs to something other than a folder, so the path
    // is looked at again and ENOTDIR returned in that case.
    const int error = errno;
    if (error != EEXIST)
        return static_cast<unsigned long>(error);
    return IsExistingDirectory(path) ? 0 : ENOTDIR;
}

// The names come in the order the system lists them, unsorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool FlushToDisk(const std::string& path) {
    // Read-only access is enough for fsync on Linux, and it lets a folder be opened here too.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + '/' + name;
}

const char kTextFileStart[] = "";
const char kTextLineEnd[] = "\n";
