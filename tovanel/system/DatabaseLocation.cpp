/*
 * Gathers facts about the program's folder and the user's data folder, then picks the database's
 * folder from those facts alone.
 */
#include "system/DatabaseLocation.h"

#include "system/System.h"

const char kDatabaseFileName[] = "kwbackup.db";
const char kInstalledMarkerName[] = "tovanel-installed";

TDatabaseLocation ChooseDatabaseLocation(const TLocationFacts& facts) {
    // A database already beside the program stays in use, installed or not.
    if (facts.databaseBeside)
        return {facts.programFolder, false};
    // Being writable is not enough: a marked copy uses the data folder even when its own folder
    // could be written.
    if (!facts.installedMarker && facts.programFolderWritable)
        return {facts.programFolder, false};
    // An unknown data folder gives an empty name and no request to make it;
    // SettingsDirectoryProblem turns that into a message.
    return {facts.dataFolder, !facts.dataFolder.empty() && !facts.dataFolderExists};
}

TDatabaseLocation FindDatabaseLocation(const std::string& programFolder) {
    TLocationFacts facts;
    facts.programFolder = programFolder;
    facts.databaseBeside = IsExistingFile(JoinPath(programFolder, kDatabaseFileName));
    facts.installedMarker = IsExistingFile(JoinPath(programFolder, kInstalledMarkerName));
    facts.programFolderWritable = CanCreateFilesIn(programFolder);
    facts.dataFolder = UserDataFolder();
    facts.dataFolderExists = !facts.dataFolder.empty() && IsExistingDirectory(facts.dataFolder);
    return ChooseDatabaseLocation(facts);
}
