// What Windows tells the location rule: the local application data folder, whether a folder
// takes a new file, and the installed marker beside a program.
#include "system/DatabaseLocation.h"
#include "system/System.h"
#include "system/win32/WideText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <windows.h>

namespace {

std::string EnvironmentText(const wchar_t* name) {
    wchar_t value[MAX_PATH] = L"";
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? Narrow(value) : "";
}

void Touch(const std::string& path) {
    std::ofstream(PathOf(path)).put('\0');
}

TEST(DatabaseLocationFacts, DataFolderIsInTheUsersLocalApplicationData) {
    const std::string local = EnvironmentText(L"LOCALAPPDATA");
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(UserDataFolder(), local + "\\Tovanel");
}

// The probe leaves nothing behind; a folder that is not there takes nothing.
TEST(DatabaseLocationFacts, WritableFolderIsFoundByMakingAFile) {
    const TemporaryDirectory root;
    EXPECT_TRUE(CanCreateFilesIn(root.Path()));
    EXPECT_TRUE(NamesIn(root.Path()).empty());
    EXPECT_FALSE(CanCreateFilesIn(root.Path("missing")));
}

TEST(DatabaseLocationFacts, InstalledCopyGetsTheDataFolder) {
    const TemporaryDirectory root;
    Touch(root.Path(kInstalledMarkerName));
    EXPECT_EQ(FindDatabaseLocation(root.Path()).folder, UserDataFolder());
    Touch(root.Path(kDatabaseFileName));
    EXPECT_EQ(FindDatabaseLocation(root.Path()).folder, root.Path());
}

TEST(DatabaseLocationFacts, MissingLevelsAreMade) {
    const TemporaryDirectory root;
    const std::string folder = root.Path("a") + "\\b\\Tovanel";
    EXPECT_EQ(MakeUserFolder(folder), 0u);
    EXPECT_TRUE(IsExistingDirectory(folder));
    EXPECT_EQ(MakeUserFolder(folder), 0u) << "made again";
    Touch(root.Path("file"));
    EXPECT_NE(MakeUserFolder(root.Path("file") + "\\Tovanel"), 0u);
}

} // namespace
