// What Linux tells the location rule: the user's data folder from the environment, the installed
// marker beside a program, and the data folder made for the user alone.
#include "system/DatabaseLocation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets (or, for nullopt, removes) a variable of the environment while it lives.
class TEnvironmentScope {
public:
    TEnvironmentScope(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~TEnvironmentScope() { Set(old_); }
    TEnvironmentScope(const TEnvironmentScope&) = delete;
    TEnvironmentScope& operator=(const TEnvironmentScope&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

std::string PasswordHome() {
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_dir : "";
}

struct TEnvironmentCase {
    const char* name;
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::string expected; // "" stands for the password entry's home
};

class UserDataFolderFromEnvironment : public ::testing::TestWithParam<TEnvironmentCase> {};

TEST_P(UserDataFolderFromEnvironment, FollowsTheXdgRule) {
    const TEnvironmentScope dataHome("XDG_DATA_HOME", GetParam().dataHome);
    const TEnvironmentScope home("HOME", GetParam().home);
    const std::string expected = GetParam().expected.empty()
                                     ? PasswordHome() + "/.local/share/tovanel"
                                     : GetParam().expected;
    EXPECT_EQ(UserDataFolder(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCase, UserDataFolderFromEnvironment,
    ::testing::Values(
        TEnvironmentCase{"DataHomeSet", "/srv/data", "/home/a", "/srv/data/tovanel"},
        TEnvironmentCase{"DataHomeWithSeparator", "/srv/data/", "/home/a", "/srv/data/tovanel"},
        TEnvironmentCase{"DataHomeUnset", std::nullopt, "/home/a", "/home/a/.local/share/tovanel"},
        TEnvironmentCase{"DataHomeEmpty", "", "/home/a", "/home/a/.local/share/tovanel"},
        TEnvironmentCase{"DataHomeRelative", "data", "/home/a", "/home/a/.local/share/tovanel"},
        TEnvironmentCase{"NoHome", std::nullopt, std::nullopt, ""},
        TEnvironmentCase{"HomeRelative", std::nullopt, "a", ""}),
    [](const auto& info) { return std::string(info.param.name); });

void Touch(const std::string& path) {
    std::ofstream(path).put('\0');
}

mode_t ModeOf(const std::string& path) {
    struct stat attributes {};
    EXPECT_EQ(stat(path.c_str(), &attributes), 0) << path;
    return attributes.st_mode & 07777;
}

// An installed copy's folder is writable here (the tests may run as root): the marker alone sends
// the database to the data folder, which is made with every missing level for the user alone.
TEST(DatabaseLocationFacts, InstalledCopyGetsTheDataFolderMadeForTheUser) {
    const TemporaryDirectory root;
    Touch(root.Path(kInstalledMarkerName));
    const TEnvironmentScope dataHome("XDG_DATA_HOME", root.Path("home/share"));

    const TDatabaseLocation location = FindDatabaseLocation(root.Path());
    ASSERT_EQ(location.folder, root.Path("home/share/tovanel"));
    ASSERT_TRUE(location.makeFolder);
    EXPECT_EQ(MakeUserFolder(location.folder), 0u);
    EXPECT_EQ(ModeOf(root.Path("home")), 0700u);
    EXPECT_EQ(ModeOf(root.Path("home/share/tovanel")), 0700u);
    EXPECT_EQ(MakeUserFolder(location.folder), 0u) << "made again";
    EXPECT_FALSE(FindDatabaseLocation(root.Path()).makeFolder);

    Touch(root.Path(kDatabaseFileName));
    EXPECT_EQ(FindDatabaseLocation(root.Path()).folder, root.Path());
}

TEST(DatabaseLocationFacts, WritableFolderKeepsTheDatabaseBeside) {
    const TemporaryDirectory root;
    const TEnvironmentScope dataHome("XDG_DATA_HOME", root.Path("data"));
    const TDatabaseLocation location = FindDatabaseLocation(root.Path());
    EXPECT_EQ(location.folder, root.Path());
    EXPECT_FALSE(location.makeFolder);
}

// Whatever the user's rights, no folder can be made below a file.
TEST(DatabaseLocationFacts, DataFolderThatCannotBeMadeGivesTheReason) {
    const TemporaryDirectory root;
    Touch(root.Path("file"));
    EXPECT_EQ(MakeUserFolder(root.Path("file/share/tovanel")), static_cast<unsigned long>(ENOTDIR));
    EXPECT_EQ(MakeUserFolder(root.Path("file")), static_cast<unsigned long>(ENOTDIR));
}

} // namespace
