#include "SftpShare.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr const char* kServer = "/usr/sbin/sshd";
constexpr auto kServerStart = 5s;
constexpr auto kMountStart = 5s;
constexpr auto kToolRun = 10s;
constexpr auto kEnd = 5s;

// A program's path found along PATH; empty when it is nowhere.
std::string Find(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string Unmounter() {
    const std::string found = Find("fusermount");
    return found.empty() ? Find("fusermount3") : found;
}

// Starts a program with its output appended to `log`, in a process group of its own when
// `ownGroup`, so that whatever it starts can be ended with it.
pid_t Spawn(const std::vector<std::string>& command, const std::string& log, bool ownGroup) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t child = -1;
    const int error = posix_spawn(&child, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0)
        throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(error));
    return child;
}

// True once the child has ended, without reaping it: its id stays its own until Reap.
bool HasEnded(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

// Waits at most `bound` for `ready`; true when it came.
template <typename Ready> bool WaitFor(TClock::duration bound, Ready&& ready) {
    const auto deadline = TClock::now() + bound;
    while (!ready()) {
        if (TClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The exit status of a child that has ended; -1 when it was killed by a signal.
int Reap(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a child that has not ended within `bound`, and reaps it: with its whole group when it
// leads one.
int EndWithin(pid_t child, TClock::duration bound, bool group) {
    if (child <= 0)
        return -1; // never a signal to -1 or 0: that would reach every process, or this one
    if (!WaitFor(bound, [&] { return HasEnded(child); }))
        kill(group ? -child : child, SIGKILL);
    else if (group)
        kill(-child, SIGKILL); // what it started and left behind
    return Reap(child);
}

// Runs a program to its end, killed when it takes longer than kToolRun; true when it exits 0.
// Never raises: the share's destructor runs it.
bool Run(const std::vector<std::string>& command, const std::string& log) {
    pid_t child = -1;
    try {
        child = Spawn(command, log, true);
    } catch (const std::runtime_error&) {
        return false;
    }
    return EndWithin(child, kToolRun, true) == 0;
}

int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = probe >= 0 &&
                       bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0)
        close(probe);
    if (!bound)
        throw std::runtime_error(std::string("no free port on the loopback: ") +
                                 std::strerror(errno));
    return ntohs(address.sin_port);
}

bool Listening(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0)
        close(probe);
    return connected;
}

// mountinfo writes a space, tab, newline or backslash in a path as three octal digits.
std::string Unescaped(const std::string& field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size()) {
            text += static_cast<char>(std::stoi(field.substr(at + 1, 3), nullptr, 8));
            at += 3;
        } else {
            text += field[at];
        }
    }
    return text;
}

// True while an sshfs mount is on `point`; read from the table, so a dead mount cannot hang it.
bool MountedOn(const std::string& point) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        const std::size_t separator = line.find(" - ");
        if (Unescaped(mountPoint) == point && separator != std::string::npos &&
            line.compare(separator + 3, 11, "fuse.sshfs ") == 0)
            return true;
    }
    return false;
}

// Every process below `root`, read from /proc: sshd's sessions are its children and theirs.
std::vector<pid_t> Descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;
    if (DIR* processes = opendir("/proc")) {
        while (const dirent* entry = readdir(processes)) {
            const pid_t id = static_cast<pid_t>(std::atoi(entry->d_name));
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            if (id <= 0 || !std::getline(stat, line))
                continue;
            // The command name may hold spaces and parentheses: the fields follow its last ')'.
            const std::size_t end = line.rfind(')');
            char state = 0;
            int parent = 0;
            if (end != std::string::npos &&
                std::sscanf(line.c_str() + end + 1, " %c %d", &state, &parent) == 2)
                parents.emplace_back(id, static_cast<pid_t>(parent));
        }
        closedir(processes);
    }
    std::vector<pid_t> found = {root};
    for (std::size_t next = 0; next < found.size(); ++next) {
        for (const auto& [id, parent] : parents) {
            if (parent == found[next])
                found.push_back(id);
        }
    }
    found.erase(found.begin());
    return found;
}

std::string Tail(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(file), {});
    return text.size() > 1500 ? "..." + text.substr(text.size() - 1500) : text;
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.good())
        throw std::runtime_error("cannot write " + path);
}

} // namespace

std::string TSftpShare::Missing() {
    if (geteuid() != 0)
        return "the SFTP share needs root (sshd logs in as root, sshfs mounts)";
    if (access(kServer, X_OK) != 0)
        return std::string("no ") + kServer + " (Debian: openssh-server)";
    for (const char* client : {"ssh", "ssh-keygen"}) {
        if (Find(client).empty())
            return std::string("no ") + client + " (Debian: openssh-client)";
    }
    if (Find("sshfs").empty())
        return "no sshfs (Debian: sshfs)";
    if (Unmounter().empty())
        return "no fusermount (Debian: fuse3)";
    struct stat fuse;
    if (stat("/dev/fuse", &fuse) != 0 || !S_ISCHR(fuse.st_mode))
        return "no /dev/fuse: this machine cannot mount FUSE file systems";
    return {};
}

TSftpShare::TSftpShare(const std::vector<std::string>& options)
    : exported_(folder_.Path("exported")), mount_(folder_.Path("mount")), options_(options) {
    for (const std::string& made : {exported_, mount_}) {
        if (mkdir(made.c_str(), 0755) != 0)
            throw std::runtime_error("cannot make " + made + ": " + std::strerror(errno));
    }
    // The mount table names the folder without the links on its way (TMPDIR may hold some).
    char* resolved = realpath(mount_.c_str(), nullptr);
    mountedAt_ = resolved != nullptr ? resolved : mount_;
    std::free(resolved);
    const std::string log = folder_.Path("tools.log");
    for (const char* key : {"host_key", "user_key"}) {
        if (!Run({Find("ssh-keygen"), "-q", "-N", "", "-t", "ed25519", "-f", folder_.Path(key)},
                 log))
            throw std::runtime_error("ssh-keygen failed: " + Tail(log));
    }
    Write(folder_.Path("authorized_keys"), ReadFileBytes(folder_.Path("user_key.pub")));
    port_ = FreePort();
    const std::string settings[] = {
        "ListenAddress 127.0.0.1",
        "Port " + std::to_string(port_),
        "HostKey " + folder_.Path("host_key"),
        "AuthorizedKeysFile " + folder_.Path("authorized_keys"),
        "PubkeyAuthentication yes",
        "PasswordAuthentication no",
        "KbdInteractiveAuthentication no",
        "PermitRootLogin prohibit-password",
        "StrictModes no",
        "UsePAM no",
        "PidFile " + folder_.Path("sshd.pid"),
        "Subsystem sftp internal-sftp",
    };
    std::string config;
    for (const std::string& setting : settings)
        config += setting + "\n";
    Write(folder_.Path("sshd_config"), config);
    // sshd refuses to start without its privilege separation folder, which only its service
    // makes.
    if (mkdir("/run/sshd", 0755) != 0 && errno != EEXIST)
        throw std::runtime_error(std::string("cannot make /run/sshd: ") + std::strerror(errno));
    try {
        StartServer();
        MountShare();
    } catch (...) {
        Unmount();
        StopServer();
        throw;
    }
}

TSftpShare::~TSftpShare() {
    Unmount();
    StopServer();
}

void TSftpShare::DropConnection() {
    StopServer();
}

void TSftpShare::Reconnect() {
    Unmount();
    StopServer();
    StartServer();
    MountShare();
}

void TSftpShare::StartServer() {
    server_ = Spawn({kServer, "-D", "-e", "-f", folder_.Path("sshd_config")},
                    folder_.Path("sshd.log"), false);
    if (!WaitFor(kServerStart, [&] { return Listening(port_) || HasEnded(server_); }) ||
        HasEnded(server_))
        throw std::runtime_error("sshd does not listen on port " + std::to_string(port_) + ": " +
                                 Logs());
}

void TSftpShare::StopServer() {
    if (server_ <= 0)
        return;
    // Stopped first, so that no session starts between the listing and the kill.
    kill(server_, SIGSTOP);
    const std::vector<pid_t> sessions = Descendants(server_);
    kill(server_, SIGKILL);
    for (const pid_t session : sessions)
        kill(session, SIGKILL);
    EndWithin(server_, kEnd, false);
    server_ = -1;
}

void TSftpShare::MountShare() {
    std::vector<std::string> command = {
        Find("sshfs"), "-f", "-o",
        "IdentityFile=" + folder_.Path("user_key") +
            ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,port=" + std::to_string(port_) +
            ",reconnect,ServerAliveInterval=5,BatchMode=yes,ConnectTimeout=5,LogLevel=ERROR"};
    for (const std::string& option : options_) {
        command.push_back("-o");
        command.push_back(option);
    }
    command.push_back("root@127.0.0.1:" + exported_);
    command.push_back(mount_);
    sshfs_ = Spawn(command, folder_.Path("sshfs.log"), true);
    if (!WaitFor(kMountStart, [&] { return MountedOn(mountedAt_) || HasEnded(sshfs_); }) ||
        !MountedOn(mountedAt_))
        throw std::runtime_error("sshfs does not mount the share: " + Logs());
}

void TSftpShare::Unmount() {
    const std::string log = folder_.Path("tools.log");
    if (MountedOn(mountedAt_) && !Run({Unmounter(), "-u", mount_}, log))
        Run({Unmounter(), "-u", "-z", mount_}, log); // busy: it goes once the last file closes
    if (sshfs_ > 0)
        EndWithin(sshfs_, kEnd, true);
    sshfs_ = -1;
}

std::string TSftpShare::Logs() const {
    return "\nsshd:\n" + Tail(folder_.Path("sshd.log")) + "\nsshfs:\n" +
           Tail(folder_.Path("sshfs.log"));
}
