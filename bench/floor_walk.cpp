// The least an incremental copy of an unchanged tree must do: list every source folder and
// read the attributes of each entry on both sides. It copies nothing and decides nothing.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned long long entriesSeen = 0;

void Walk(int source, int target) {
    DIR* dir = fdopendir(source);
    if (dir == nullptr) {
        close(source);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        struct stat sourceAttributes;
        struct stat targetAttributes;
        if (fstatat(dirfd(dir), name, &sourceAttributes, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const bool targetExists =
            fstatat(target, name, &targetAttributes, AT_SYMLINK_NOFOLLOW) == 0;
        ++entriesSeen;
        if (S_ISDIR(sourceAttributes.st_mode) && targetExists) {
            const int subTarget = openat(target, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int subSource = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (subTarget >= 0 && subSource >= 0) {
                Walk(subSource, subTarget);
            } else if (subSource >= 0) {
                close(subSource);
            }
            if (subTarget >= 0) {
                close(subTarget);
            }
        }
    }
    closedir(dir);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1];
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string target = std::string(argv[2]) + "/" + name;
    const int sourceFd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int targetFd = open(target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (sourceFd < 0 || targetFd < 0) {
        std::perror("open");
        return 1;
    }
    Walk(sourceFd, targetFd);
    close(targetFd);
    std::printf("entries %llu\n", entriesSeen);
    return 0;
}
