// A folder shared over SSH as a NAS is reached from a desktop: an OpenSSH server of the test's
// own on the loopback address, with keys and a configuration of its own, and the folder it
// exports mounted with sshfs. Tests write through the mount and look at the exported folder to
// see what the server really holds. Every wait is bounded; nothing is left running or mounted.
#pragma once

#include "TestSupport.h"

#include <string>
#include <sys/types.h>
#include <vector>

class TSftpShare {
public:
    // Why no share can be made on this machine, in one line (empty when one can): the share
    // needs root, sshd, ssh-keygen, sshfs, fusermount and /dev/fuse.
    static std::string Missing();

    // Starts the server and mounts its folder; `options` are added to sshfs's own ("name" or
    // "name=value"). Raises, with the server's and sshfs's output, when the share does not come.
    explicit TSftpShare(const std::vector<std::string>& options = {});
    ~TSftpShare();
    TSftpShare(const TSftpShare&) = delete;
    TSftpShare& operator=(const TSftpShare&) = delete;

    // Where the copy writes.
    const std::string& Mount() const { return mount_; }
    // The same folder on the server's side.
    const std::string& Exported() const { return exported_; }

    // Kills the server and every session of it, as a link to a NAS drops: the mount stays, and
    // each call through it fails until Reconnect.
    void DropConnection();
    // Starts the server again on its port and mounts the share anew; raises as the constructor.
    void Reconnect();

private:
    void StartServer();
    void StopServer();
    void MountShare();
    void Unmount();
    std::string Logs() const;

    TemporaryDirectory folder_;
    std::string exported_;
    std::string mount_;
    std::string mountedAt_; // as the mount table names it
    std::vector<std::string> options_;
    int port_ = 0;
    pid_t server_ = -1;
    pid_t sshfs_ = -1;
};

// Skips the test, saying what is missing, on a machine that cannot serve a share.
#define SKIP_WITHOUT_SFTP_SHARE()                                                                  \
    do {                                                                                           \
        const std::string missing = TSftpShare::Missing();                                         \
        if (!missing.empty())                                                                      \
            GTEST_SKIP() << missing;                                                               \
    } while (false)
