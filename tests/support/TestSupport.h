// Helpers the test suites share, on every system.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, or under `base`, removed with everything
// in it (RemoveTree).
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& base = {});
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // In UTF-8, as the program passes paths around.
    const std::string& Path() const { return path_; }
    std::string Path(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// A temporary folder that holds the settings database while it lives; WithTables makes the
// database as start-up makes it.
class TemporarySettings {
public:
    enum TStart { Empty, WithTables };
    explicit TemporarySettings(TStart start = Empty);
    ~TemporarySettings();
    TemporarySettings(const TemporarySettings&) = delete;
    TemporarySettings& operator=(const TemporarySettings&) = delete;

    const std::string& Path() const { return directory_.Path(); }
    // Makes every later open fail (the folder it names does not exist), and mends that.
    void Break();
    void Mend();

private:
    TemporaryDirectory directory_;
};

// A UTF-8 path text as a path, and back.
std::filesystem::path PathOf(const std::string& utf8);
std::string TextOf(const std::filesystem::path& path);

// The whole content of a file; raises when it cannot be read, so that a missing file cannot
// pass for an empty one.
std::string ReadFileBytes(const std::string& utf8Path);

// The path as the system opens it at any length (on Windows, in its \\?\ form).
std::filesystem::path OpenablePath(const std::string& utf8Path);
// The time an entry was last written, in whole seconds since 1970 (UTC), set and read with the
// system's own calls; a link's own time, not its target's. Both raise when the entry is missing.
void SetModifiedTime(const std::string& utf8Path, std::int64_t seconds);
std::int64_t ModifiedTime(const std::string& utf8Path);
// Removes a file, or a folder with everything below it however deep and whatever its
// permissions; nothing when there is none.
void RemoveTree(const std::string& utf8Path);

// The message of the exception of type E that the action raises; a test failure when none.
template <typename E, typename Action> std::string MessageOf(Action&& action) {
    try {
        action();
    } catch (const E& error) {
        return error.what();
    }
    ADD_FAILURE() << "the expected exception was not raised";
    return {};
}
