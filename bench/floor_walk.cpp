// The least an incremental copy of an unchanged tree must do: list every source folder and
// read the attributes of each entry on both sides. It copies nothing and decides nothing.
// With a thread count above one, that many threads share the folders (depth first), as the
// engine's reading ahead does.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Atomic because the shared walk runs ReadFolder on several threads at once. main reads the total
// only after the walk has returned, when the workers are joined.
std::atomic<unsigned long long> entriesSeen{0};

// Two open descriptors for the same folder, one on each side. Whoever takes a pair hands it to
// ReadFolder, which closes both on every path.
struct TPair {
    int source;
    int target;
};

// A stack of folders shared by the workers. busy_ counts the folders taken but not yet reported
// done. Each successful Pop needs one Done, called after the subfolders are pushed.
class TFolders {
public:
    void Push(TPair pair) {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(pair);
        wake_.notify_one();
    }
    // False once nothing is left and nobody can add more.
    bool Pop(TPair& pair) {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty stack alone is not the end: a busy thread may still push subfolders, so a
        // waiter sleeps until there is work or busy_ is 0.
        wake_.wait(lock, [this] { return !pending_.empty() || busy_ == 0; });
        if (pending_.empty()) {
            wake_.notify_all();
            return false;
        }
        // Taking from the back makes the walk depth first, which keeps down the number of waiting
        // pairs and so of open descriptors.
        pair = pending_.back();
        pending_.pop_back();
        ++busy_;
        return true;
    }
    void Done() {
        const std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
        // Wakes all, since the last Done lets every waiting thread leave its loop.
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<TPair> pending_;
    unsigned busy_ = 0;
};

// Reads one folder; its subfolders go to found, first one last.
void ReadFolder(TPair pair, std::vector<TPair>& found) {
    // On success the stream owns pair.source and closedir closes it; on failure the descriptor is
    // still ours to close.
    DIR* dir = fdopendir(pair.source);
    if (dir == nullptr) {
        close(pair.source);
        close(pair.target);
        return;
    }
    // found may already hold waiting folders, as WalkInTurn passes its whole stack, so only the
    // part added from here on is reversed.
    const std::size_t first = found.size();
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
            fstatat(pair.target, name, &targetAttributes, AT_SYMLINK_NOFOLLOW) == 0;
        ++entriesSeen;
        if (S_ISDIR(sourceAttributes.st_mode) && targetExists) {
            // O_PATH is enough here, as the target folder is only a base for fstatat and openat
            // and is never listed.
            const int subTarget = openat(pair.target, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int subSource = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (subTarget >= 0 && subSource >= 0) {
                found.push_back({subSource, subTarget});
            } else {
                if (subSource >= 0) {
                    close(subSource);
                }
                if (subTarget >= 0) {
                    close(subTarget);
                }
            }
        }
    }
    closedir(dir);
    close(pair.target);
    // Subfolders read as a, b, c end up as c, b, a, so taking from the back visits a first.
    std::reverse(found.begin() + static_cast<std::ptrdiff_t>(first), found.end());
}

void WalkInTurn(TPair top) {
    std::vector<TPair> stack{top};
    while (!stack.empty()) {
        // Copied out before the pop, because ReadFolder appends to this same vector.
        const TPair pair = stack.back();
        stack.pop_back();
        ReadFolder(pair, stack);
    }
}

void WalkShared(TPair top, unsigned threads) {
    TFolders folders;
    folders.Push(top);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back([&folders] {
            TPair pair{};
            std::vector<TPair> found;
            while (folders.Pop(pair)) {
                found.clear();
                ReadFolder(pair, found);
                // The children go in before Done. The other way round, busy_ could reach 0 with an
                // empty stack and the other threads would leave early.
                for (const TPair& child : found) {
                    folders.Push(child);
                }
                folders.Done();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION [THREADS]\n", argv[0]);
        return 2;
    }
    // Text that is not a number gives 0, which like 1 walks on this thread alone.
    const unsigned threads = argc == 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
    const std::string source = argv[1];
    // The source's last name is looked up below the destination: /data/photos and /backup compare
    // with /backup/photos. Without a slash, npos + 1 wraps to 0 and the whole name is used.
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string target = std::string(argv[2]) + "/" + name;
    const int sourceFd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int targetFd = open(target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (sourceFd < 0 || targetFd < 0) {
        std::perror("open");
        return 1;
    }
    if (threads > 1) {
        WalkShared({sourceFd, targetFd}, threads);
    } else {
        WalkInTurn({sourceFd, targetFd});
    }
    std::printf("entries %llu\n", entriesSeen.load());
    return 0;
}
