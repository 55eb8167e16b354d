// Where the settings database lives. Beside the executable wherever that folder already holds one
// (portable copies, every older install) or is a copy the user may write in; an installed copy
// (its folder holds the marker an installer leaves there) or one in a folder the user cannot write
// to keeps it in the user's own data folder instead, so that every user of the machine has their
// own. One rule, decided here; each system supplies the facts.
#pragma once

#include <string>

extern const char kDatabaseFileName[];
// The empty file an installer puts beside the programs.
extern const char kInstalledMarkerName[];

// What the rule decides on.
struct TLocationFacts {
    std::string programFolder;
    bool databaseBeside = false;  // the program's folder holds kwbackup.db
    bool installedMarker = false; // ... or the installer's marker
    bool programFolderWritable = false;
    std::string dataFolder; // the user's data folder of the program; empty when none is known
    bool dataFolderExists = false;
};

struct TDatabaseLocation {
    std::string folder;      // where kwbackup.db is, or is to be made; empty when none is known
    bool makeFolder = false; // the user's data folder, chosen and not there yet
};

// The rule alone, without asking the system anything.
TDatabaseLocation ChooseDatabaseLocation(const TLocationFacts& facts);

// The rule applied to what the system says now of the program's folder and the user.
TDatabaseLocation FindDatabaseLocation(const std::string& programFolder);

// Implemented once per system.
// The program's folder in the user's data folder ($XDG_DATA_HOME/tovanel, else
// ~/.local/share/tovanel; %LOCALAPPDATA%\Tovanel); empty when the system names none.
std::string UserDataFolder();
// Whether this user can make files in the folder (on Windows by making one: Program Files
// refuses a program that declares its privilege level, whatever its attributes say).
bool CanCreateFilesIn(const std::string& folder);
// Makes the folder and any missing folder above it, for this user alone; the system's error
// code, or 0 (also when it is there already).
unsigned long MakeUserFolder(const std::string& folder);
bool IsExistingFile(const std::string& path);
