// Helpers the test suites share, on every system.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // In UTF-8, as the program passes paths around.
    const std::string& Path() const { return path_; }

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

// The whole content of a file, or empty when it cannot be read.
std::string ReadFileBytes(const std::string& utf8Path);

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
