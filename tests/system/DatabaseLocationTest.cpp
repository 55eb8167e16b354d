// The rule of where the settings database lives, case by case, without asking the system.
#include "system/DatabaseLocation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kProgram = "/opt/program";
const std::string kData = "/home/user/.local/share/tovanel";

// One row of the rule's table: four facts, and the folder and flag they must lead to. The two
// folder paths are the same in every row.
struct TLocationCase {
    const char* name;
    bool databaseBeside;
    bool installedMarker;
    bool writable;
    bool dataFolderExists;
    std::string expectedFolder;
    bool expectedMake;
};

class DatabaseLocationRule : public ::testing::TestWithParam<TLocationCase> {};

TEST_P(DatabaseLocationRule, ChoosesTheFolder) {
    const TLocationCase& given = GetParam();
    // The facts are plain values, so neither path has to exist on the machine.
    TLocationFacts facts;
    facts.programFolder = kProgram;
    facts.databaseBeside = given.databaseBeside;
    facts.installedMarker = given.installedMarker;
    facts.programFolderWritable = given.writable;
    facts.dataFolder = kData;
    facts.dataFolderExists = given.dataFolderExists;
    const TDatabaseLocation chosen = ChooseDatabaseLocation(facts);
    EXPECT_EQ(chosen.folder, given.expectedFolder);
    EXPECT_EQ(chosen.makeFolder, given.expectedMake);
}

// A database beside the program wins over everything, even a read-only folder or the installed
// marker. Without one, the marker or a folder that cannot be written sends the database to the
// data folder. A folder is to be made only when the data folder is chosen and missing:
// BesideWritable has no data folder either, yet expects false because the program's folder is
// taken.
INSTANTIATE_TEST_SUITE_P(
    EveryCase, DatabaseLocationRule,
    ::testing::Values(
        // name, beside, marker, writable, data folder there -> folder, made
        TLocationCase{"BesideWritable", false, false, true, false, kProgram, false},
        TLocationCase{"BesidePresentReadOnly", true, false, false, true, kProgram, false},
        TLocationCase{"BesideNotWritable", false, false, false, true, kData, false},
        TLocationCase{"DataFolderMissing", false, false, false, false, kData, true},
        TLocationCase{"BothPresent", true, false, true, true, kProgram, false},
        TLocationCase{"InstalledWithDatabaseBeside", true, true, true, true, kProgram, false},
        TLocationCase{"InstalledWritable", false, true, true, true, kData, false},
        TLocationCase{"InstalledDataFolderMissing", false, true, false, false, kData, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the system names no data folder, none is made up, nor the program's folder taken.
TEST(DatabaseLocationRule, NoDataFolderKnownGivesNone) {
    // dataFolder is not filled in. The program's folder is writable, but the marker still rules it
    // out.
    TLocationFacts facts;
    facts.programFolder = kProgram;
    facts.installedMarker = true;
    facts.programFolderWritable = true;
    const TDatabaseLocation chosen = ChooseDatabaseLocation(facts);
    EXPECT_EQ(chosen.folder, "");
    EXPECT_FALSE(chosen.makeFolder);
}

} // namespace
