// The options beyond the Parts, in one catalogue of names, texts and values that the options
// window and `tovanel-run --set NAME=VALUE` share. Each is off until the user switches it on;
// with all of them off every run behaves as it always has.
#pragma once

#include "system/RegionalSettings.h"

#include <stdexcept>
#include <string>
#include <vector>

// A name that is no option, or a value the option does not take; what() says so in Japanese.
class EOptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TBackupOptions {
    enum class TKeep { Off, Days, Always };
    // Replaced and removed copies kept as versions in the destination, and for how long.
    TKeep keepVersions = TKeep::Off;
    int keepDays = 30;
    // Files and folders gone from the source move into the run's versions (needs versions kept).
    bool followSource = false;
    // A scheduled run missed while the program was not running is made up at its start.
    bool catchUp = false;
    // Every this many days an unattended run reads the copies it made back (0: never).
    int verifyEveryDays = 0;
};

struct TOptionInfo {
    const char* name;   // as tovanel-run takes it
    const char* values; // what it takes, for the help and the messages
    const char* text;   // what it does, in Japanese
};
const std::vector<TOptionInfo>& OptionCatalogue();
constexpr int kMostKeepDays = 36500;
constexpr int kMostVerifyDays = 3650;

// Raise ESQLiteException when the settings database cannot be read or written.
TBackupOptions ReadBackupOptions();
// Checks the value against the catalogue, then stores it; EOptionError for a wrong name or
// value, or a combination that could lose data (following the source without versions).
void SetOption(const std::string& name, const std::string& value, const TLocalDateTime& now);
// The option's value as --set takes it: "off", "always", "30", "on".
std::string OptionValueText(const TBackupOptions& options, const std::string& name);
