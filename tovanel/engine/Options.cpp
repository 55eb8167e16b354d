/*
 * Turns the options' texts into values and back, and guards the combinations that may be stored.
 * Reading lays the stored texts over the defaults; setting a value runs the same parsers first, so
 * what is written can be read again. Catch-up goes its own way through engine/CatchUp.h, both when
 * read and when set. Following the source is tied to keeping versions, and the tie is checked from
 * both sides whenever one of the two is set.
 */
#include "engine/Options.h"

#include "engine/CatchUp.h"
#include "store/OptionSettings.h"
#include "store/SettingsDatabase.h"

#include <map>
#include <optional>

namespace {

// These texts are both the names a user gives and the keys in the store: changing one would leave
// the value stored under the old key unread. The key for the days below is not in the catalogue,
// so SetOption refuses it as a name.
const char* const kKeepVersions = "keep-versions";
const char* const kFollowSource = "follow-source";
const char* const kCatchUp = "catch-up";
const char* const kVerifyEvery = "verify-every";
// The days last chosen, kept while versions are kept always or not at all, so that switching
// back offers them again.
const char* const kKeepDays = "keep-versions-days";

std::optional<bool> Switch(const std::string& value) {
    if (value == "on")
        return true;
    if (value == "off")
        return false;
    return std::nullopt;
}

// "off", "always" or a number of days within the range; nothing for any other text.
std::optional<TBackupOptions> WithKeep(TBackupOptions options, const std::string& value) {
    if (value == "off" || value == "always") {
        options.keepVersions =
            value == "off" ? TBackupOptions::TKeep::Off : TBackupOptions::TKeep::Always;
        return options;
    }
    // The length is checked before std::stoi, which would throw on a number too large for int.
    // Digits alone are taken, so a sign or a space is refused; "00030" passes as 30.
    if (value.empty() || value.size() > 5 ||
        value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int days = std::stoi(value);
    if (days < 1 || days > kMostKeepDays)
        return std::nullopt;
    options.keepVersions = TBackupOptions::TKeep::Days;
    options.keepDays = days;
    return options;
}

// "off" or a number of days within the range (0 for off); nothing for any other text.
std::optional<int> VerifyDays(const std::string& value) {
    if (value == "off")
        return 0;
    if (value.empty() || value.size() > 4 ||
        value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int days = std::stoi(value);
    if (days < 1 || days > kMostVerifyDays)
        return std::nullopt;
    return days;
}

// The stored options over the defaults; a stored text that does not read keeps the default.
TBackupOptions StoredOptions(const std::map<std::string, std::string>& stored) {
    TBackupOptions options;
    // Only the number is taken from this key, since WithKeep also switches the keeping to Days. It
    // is read before keep-versions, which may override it: with "90" here and "always" there,
    // versions are kept always and keepDays stays 90; with "14" there it becomes 14.
    if (const auto days = stored.find(kKeepDays); days != stored.end())
        options.keepDays = WithKeep(options, days->second).value_or(options).keepDays;
    if (const auto keep = stored.find(kKeepVersions); keep != stored.end())
        options = WithKeep(options, keep->second).value_or(options);
    // A text that is neither "on" nor "off" counts as off, so nothing is moved out of the copy on
    // the strength of an unreadable setting.
    if (const auto follow = stored.find(kFollowSource); follow != stored.end())
        options.followSource = Switch(follow->second).value_or(false);
    if (const auto verify = stored.find(kVerifyEvery); verify != stored.end())
        options.verifyEveryDays = VerifyDays(verify->second).value_or(0);
    return options;
}

// The reference points into the static catalogue and stays valid after the call.
const TOptionInfo& InfoOf(const std::string& name) {
    for (const TOptionInfo& info : OptionCatalogue()) {
        if (name == info.name)
            return info;
    }
    throw EOptionError("そのような設定はありません: " + name);
}

// Only builds the exception; the caller throws it.
EOptionError WrongValue(const TOptionInfo& info, const std::string& value) {
    return EOptionError(std::string(info.name) + " に指定できる値ではありません: " + value + " (" +
                        info.values + ")");
}

} // namespace

const std::vector<TOptionInfo>& OptionCatalogue() {
    static const std::vector<TOptionInfo> catalogue{
        {kKeepVersions, "off | always | 日数 (1-36500)",
         "置き換えるコピーの古い版を、コピー先のフォルダー .tovanel-versions に残す日数"},
        {kFollowSource, "on | off",
         "コピー元から消えたファイルとフォルダーを、コピー先から古い版へ移す "
         "(keep-versions が必要)"},
        {kCatchUp, "on | off", "予定を逃したら後で実行"},
        {kVerifyEvery, "off | 日数 (1-3650)",
         "予定の実行と tovanel-run の実行のあと、この日数ごとにバックアップを読み戻して確かめる "
         "(1 回の実行で最長 10 分、残りは次の実行で)"},
    };
    return catalogue;
}

// StoredOptions leaves catchUp at its default, so it has to be filled in here from its own
// setting.
TBackupOptions ReadBackupOptions() {
    TBackupOptions options = StoredOptions(StoredOptionCatalogue::Read(*OpenSettingsDatabase()));
    options.catchUp = ReadCatchUpSetting().on;
    return options;
}

// Every check comes before the write of the option itself, and a refused value leaves by an
// exception without reaching the commit.
void SetOption(const std::string& name, const std::string& value, const TLocalDateTime& now) {
    const TOptionInfo& info = InfoOf(name);
    if (name == kCatchUp) {
        const auto on = Switch(value);
        if (!on)
            throw WrongValue(info, value);
        SwitchCatchUp(*on, now);
        return;
    }
    // The options are read inside the transaction that writes, so the combination is checked
    // against the state being changed.
    const auto db = OpenSettingsDatabase();
    db->StartTransaction();
    TBackupOptions options = StoredOptions(StoredOptionCatalogue::Read(*db));
    if (name == kVerifyEvery) {
        if (!VerifyDays(value))
            throw WrongValue(info, value);
    } else if (name == kKeepVersions) {
        const auto changed = WithKeep(options, value);
        if (!changed)
            throw WrongValue(info, value);
        // Follow-source moves what is gone into the versions, so it has to be switched off before
        // they are.
        if (changed->keepVersions == TBackupOptions::TKeep::Off && options.followSource)
            throw EOptionError("follow-source が on の間は keep-versions を off にできません "
                               "(消えたファイルの移し先がなくなります)");
        // A number is stored under both keys: after "60" and then "always", only keep-versions is
        // overwritten and the 60 remains to be offered again.
        if (changed->keepVersions == TBackupOptions::TKeep::Days)
            StoredOptionCatalogue::Write(*db, kKeepDays, value);
    } else {
        // Just follow-source is left for this branch: InfoOf has refused unknown names, and
        // catch-up has returned. A new catalogue entry would land here too unless it gets a branch
        // of its own.
        const auto on = Switch(value);
        if (!on)
            throw WrongValue(info, value);
        // Switching off is allowed in any state; switching on needs versions kept already, so the
        // order of two settings matters.
        if (*on && options.keepVersions == TBackupOptions::TKeep::Off)
            throw EOptionError("follow-source を on にするには、先に keep-versions を有効にして"
                               "ください (消えたファイルは古い版に移します)");
    }
    // The text is stored as given, not the parsed value; StoredOptions parses it again at each
    // read.
    StoredOptionCatalogue::Write(*db, name, value);
    db->CommitTransaction();
}

// Gives a text that SetOption accepts for the same name. The remembered days are shown only while
// the keeping is by days, and zero days of verifying read "off", as VerifyDays refuses "0".
std::string OptionValueText(const TBackupOptions& options, const std::string& name) {
    if (name == kKeepVersions) {
        switch (options.keepVersions) {
        case TBackupOptions::TKeep::Off:
            return "off";
        case TBackupOptions::TKeep::Always:
            return "always";
        case TBackupOptions::TKeep::Days:
            break;
        }
        return std::to_string(options.keepDays);
    }
    if (name == kFollowSource)
        return options.followSource ? "on" : "off";
    if (name == kCatchUp)
        return options.catchUp ? "on" : "off";
    if (name == kVerifyEvery)
        return options.verifyEveryDays == 0 ? "off" : std::to_string(options.verifyEveryDays);
    throw EOptionError("そのような設定はありません: " + name);
}
