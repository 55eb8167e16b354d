/*
 * Gives tests a folder of their own, a settings database inside such a folder, and whole-file
 * reads that raise on failure. TemporarySettings owns a TemporaryDirectory and points the
 * program's one settings folder at it, so two alive at once would overwrite each other's choice.
 * Its destructor body clears that choice first; the folder goes afterwards, when the member is
 * destroyed.
 */
#include "TestSupport.h"

#include "store/SettingsDatabase.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

std::string RandomName() {
    std::random_device source;
    std::ostringstream name;
    name << "tovanel-test-" << std::hex << source() << source();
    return name.str();
}

} // namespace

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::u8path(utf8);
}

std::string TextOf(const std::filesystem::path& path) {
    return path.u8string();
}

TemporaryDirectory::TemporaryDirectory(const std::string& base) {
    const std::filesystem::path folder =
        base.empty() ? std::filesystem::temp_directory_path() : PathOf(base);
    // A name already taken costs one attempt; an error, such as a missing base folder, raises from
    // create_directory at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = folder / RandomName();
        // create_directory is false for a folder that was already there: never share one.
        if (std::filesystem::create_directory(candidate)) {
            path_ = TextOf(candidate);
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be created");
}

TemporaryDirectory::~TemporaryDirectory() {
    RemoveTree(path_);
}

TemporarySettings::TemporarySettings(TStart start) {
    SetSettingsDirectoryForTesting(directory_.Path());
    if (start == WithTables)
        SettingsCatalogue::CreateMissingTables(*OpenSettingsDatabase());
}

TemporarySettings::~TemporarySettings() {
    SetSettingsDirectoryForTesting({});
}

void TemporarySettings::Break() {
    SetSettingsDirectoryForTesting(directory_.Path() + "/missing");
}

void TemporarySettings::Mend() {
    SetSettingsDirectoryForTesting(directory_.Path());
}

std::string ReadFileBytes(const std::string& utf8Path) {
    std::ifstream file(OpenablePath(utf8Path), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(file), {});
    // An empty file opens and gives an empty text; a failed open raises.
    if (!file.is_open() || file.bad())
        throw std::runtime_error("cannot read " + utf8Path);
    return bytes;
}
