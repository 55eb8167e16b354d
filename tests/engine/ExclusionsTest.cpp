// The rule of what not to back up, as a table: names and paths, `*`, `?`, `**`, folders only,
// case, Japanese names, and the patterns refused.
#include "engine/Exclusions.h"
#include "engine/BackupRun.h"
#include "engine/CopyFolder.h"
#include "store/ExclusionSettings.h"
#include "store/SettingsDatabase.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(Exclusions, PatternsMatchNamesAtAnyDepthAndPathsFromTheTop) {
    const struct {
        const char* pattern;
        const char* path;
        bool folder;
        bool ignoreCase;
        bool excluded;
    } cases[] = {
        {"*.tmp", "a.tmp", false, false, true},
        {"*.tmp", "作業/深い/b.tmp", false, false, true},
        {"*.tmp", "a.tmp.txt", false, false, false},
        {"~$*", "文書/~$報告書.docx", false, false, true},
        {".~lock.*#", "表/.~lock.売上.ods#", false, false, true},
        {"Thumbs.db", "写真/Thumbs.db", false, false, true},
        {"Thumbs.db", "写真/thumbs.db", false, false, false},
        {"Thumbs.db", "写真/thumbs.db", false, true, true}, // Windows
        {"キャッシュ/", "アプリ/キャッシュ", true, false, true},
        {"キャッシュ/", "アプリ/キャッシュ", false, false, false}, // a file of that name stays
        {"node_modules/", "web/node_modules", true, false, true},
        {"?.log", "a.log", false, false, true},
        {"?.log", "あ.log", false, false, true}, // one character, not one byte
        {"?.log", "ab.log", false, false, false},
        {"docs/*.tmp", "docs/a.tmp", false, false, true},
        {"docs/*.tmp", "src/docs/a.tmp", false, false, false}, // a path is from the top
        {"/build", "build", true, false, true},
        {"/build", "src/build", true, false, false},
        {"**/build", "src/deep/build", true, false, true},
        {"**/build", "build", true, false, true}, // none or more folders
        {"a/**/b.txt", "a/b.txt", false, false, true},
        {"a/**/b.txt", "a/x/y/b.txt", false, false, true},
        {"a/**", "a/x/y", false, false, true},
        {"a/*", "a/x/y", false, false, false}, // `*` stays within a name
        {"写真/2024/*.JPG", "写真/2024/IMG_1.jpg", false, true, true},
        {"写真/2024/*.JPG", "写真/2024/IMG_1.jpg", false, false, false},
        {"ＡＢＣ.txt", "abc.txt", false, true, false},
        {"ＡＢＣ.txt", "ａｂｃ.txt", false, true, true}, // full-width letters fold too
        {"*/", "anything", true, false, true},           // every folder, not the whole source
        {"*/", "file.txt", false, false, false},
#ifdef _WIN32
        {"作業\\*.log", "作業/a.log", false, true, true}, // as Windows users write folders
        {"キャッシュ\\", "アプリ/キャッシュ", true, true, true},
#else
        {"a\\b", "a\\b", false, false, true}, // a name may hold a backslash on Linux
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.path + (c.folder ? " (folder)" : "") +
                     (c.ignoreCase ? " ignoring case" : ""));
        EXPECT_EQ(TExclusionPattern(c.pattern).Matches(c.path, c.folder, c.ignoreCase), c.excluded);
        // As the walk asks, among other patterns that match nothing here.
        const std::string path = c.path;
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
        const TExclusions walked({"*.bak", c.pattern, "desktop.ini", "~~*"}, c.ignoreCase, true);
        EXPECT_EQ(walked.LeftOut(folder, path.substr(slash + 1), c.folder),
                  c.excluded ? TLeftOut::Pattern : TLeftOut::No);
    }
}

TEST(Exclusions, APatternThatIsEmptyOrTakesTheWholeSourceIsRefused) {
    for (const char* whole : {"*", "**", "/*", "**/*", "*/**", "/**"}) {
        try {
            TExclusionPattern pattern(whole);
            ADD_FAILURE() << whole << " was taken";
        } catch (const EPatternError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("このパターンはコピー元のすべてを除外してしまいます: ") + whole);
        }
    }
    for (const char* empty : {"", "/", "a//b", "//"})
        EXPECT_THROW(TExclusionPattern{empty}, EPatternError) << empty;
    EXPECT_NO_THROW(TExclusionPattern{"*.*"});
}

// The system's folders at a drive's top go without a pattern, only there and only as folders.
TEST(Exclusions, TheSystemsFoldersAtADrivesTopAreNeverData) {
    const struct {
        const char* folder;
        const char* name;
        bool isFolder;
        bool driveTop;
        TLeftOut leftOut;
    } cases[] = {
        {"", "System Volume Information", true, true, TLeftOut::SystemFolder},
        {"", "$RECYCLE.BIN", true, true, TLeftOut::SystemFolder},
        {"", "$Recycle.Bin", true, true, TLeftOut::SystemFolder},
        {"", "lost+found", true, true, TLeftOut::SystemFolder},
        {"", ".Trash-1000", true, true, TLeftOut::SystemFolder},
        {"", ".Trash-", true, true, TLeftOut::No},
        {"", ".Trash-abc", true, true, TLeftOut::No},
        {"", "lost+found", false, true, TLeftOut::No},    // a file of that name is data
        {"写真", "lost+found", true, true, TLeftOut::No}, // below the top it is a user's
        {"", "$RECYCLE.BIN", true, false, TLeftOut::No},  // the source is not a drive's top
        {"", "System Volume Information", true, false, TLeftOut::No},
    };
    for (const auto& c : cases) {
        const TExclusions rules({}, false, c.driveTop);
        EXPECT_EQ(rules.LeftOut(c.folder, c.name, c.isFolder), c.leftOut)
            << c.folder << "/" << c.name << (c.driveTop ? " at a drive's top" : "");
    }
    EXPECT_TRUE(TExclusions({}, false, false).Empty());
    EXPECT_FALSE(TExclusions({}, false, true).Empty());
}

class TNoIndicator : public IIndicator {
public:
    void Start() override {}
    void Close() override {}
};

// A run with a pair's stored patterns: what they match is neither copied nor a failure, and the
// log counts it; a pattern stored by hand that the rule refuses is named and not applied.
TEST(ExcludedCopy, WhatThePatternsMatchIsNotCopiedNotFailedAndCounted) {
    TemporarySettings settings{TemporarySettings::WithTables};
    const std::string source = settings.Path() + "/文書";
    const std::string backup = settings.Path() + "/控え";
    for (const char* folder : {"/web/node_modules/lib", "/web/src"})
        std::filesystem::create_directories(PathOf(source + folder));
    std::filesystem::create_directories(PathOf(backup));
    for (const char* file : {"/報告.docx", "/~$報告.docx", "/.~lock.売上.ods#",
                             "/web/node_modules/lib/a.js", "/web/src/main.js", "/web/a.tmp"})
        std::ofstream(PathOf(source + file)) << file;
    const TBackupPair pair{source, backup};
    {
        const auto db = OpenSettingsDatabase();
        SettingsCatalogue::InsertPair(*db, pair);
        for (const char* pattern : {"~$*", ".~lock.*#", "node_modules/", "*.tmp"})
            ExclusionCatalogue::Add(*db, pair, pattern);
        // Refused by the rule: stored by another program, never applied.
        db->RunStatement("insert into m_exclude values (?, ?, '**')", {source, backup});
    }
    TNoIndicator indicator;
    TBackupCollaborators with{indicator, nullptr, CurrentLocalDateTime, {}};
    const TBackupResult result = RunBackup(with);
    EXPECT_EQ(result.failures, 0u);
    EXPECT_EQ(result.filesCopied, 2u);
    for (const char* copied : {"/報告.docx", "/web/src/main.js"})
        EXPECT_TRUE(std::filesystem::exists(PathOf(backup + "/文書" + copied))) << copied;
    for (const char* left :
         {"/~$報告.docx", "/.~lock.売上.ods#", "/web/node_modules", "/web/a.tmp"})
        EXPECT_FALSE(std::filesystem::exists(PathOf(backup + "/文書" + left))) << left;
    std::ifstream log(PathOf(result.runLog));
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("  除外した項目 4 件"), std::string::npos) << text;
    EXPECT_NE(text.find("  使えない除外パターンのため適用しませんでした: **"), std::string::npos)
        << text;
}

// At a drive's top the system's folders go without a word; below it they are a user's.
TEST(ExcludedCopy, TheSystemsFoldersAtADrivesTopAreLeftOutWithoutAFailure) {
    TemporarySettings settings;
    const std::string drive = settings.Path() + "/drive";
    const std::string backup = settings.Path() + "/backup";
    for (const char* folder :
         {"/$RECYCLE.BIN/S-1-5", "/System Volume Information", "/lost+found", "/写真/lost+found"})
        std::filesystem::create_directories(PathOf(drive + folder));
    std::ofstream(PathOf(drive + "/$RECYCLE.BIN/S-1-5/$I1.txt")) << "x";
    std::ofstream(PathOf(drive + "/写真/lost+found/a.jpg")) << "a";
    std::filesystem::create_directories(PathOf(backup));
    TCopyStats stats;
    CopyFolder(drive, backup, stats, {}, {}, nullptr, {}, TExclusions({}, false, true));
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(stats.systemFoldersLeftOut, 3u);
    EXPECT_FALSE(std::filesystem::exists(PathOf(backup + "/drive/$RECYCLE.BIN")));
    EXPECT_FALSE(std::filesystem::exists(PathOf(backup + "/drive/lost+found")));
    EXPECT_EQ(ReadFileBytes(backup + "/drive/写真/lost+found/a.jpg"), "a");
}

} // namespace
