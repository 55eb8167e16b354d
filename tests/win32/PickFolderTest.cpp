// The folder pair dialog with its drive and folder lists, driven by control id.
#include "WindowDriver.h"

#include "DriveQueries.h"
#include "FolderControls.h"
#include "store/ExclusionSettings.h"
#include "store/SettingsDatabase.h"
#include "system/win32/WideText.h"
#include "uDPickFolder.h"
#include "uFExclusions.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

// Tests the folder pair dialog as its user meets it: boxes are filled, buttons clicked and keys
// pressed, then the settings database is read to see what was stored. The fixture owns temporary
// settings and one dialog, which its tests show again and again. Showing is modal and blocks, so a
// script of steps, prepared beforehand, answers the dialog and the boxes it opens. A step that
// opens a further window waits inside its click while the following steps run. Tests of the drive
// and folder lists mostly work on the controls without showing the dialog.
constexpr wchar_t kPickFolder[] = L"TDlgPickFolder";
// The window class Windows gives to message boxes, so a step under this name answers a message and
// not one of the program's own forms.
constexpr wchar_t kBox[] = L"#32770";
constexpr wchar_t kExclusions[] = L"TfrmExclusions";

HWND Edit(HWND dialog, int id) {
    return Control(dialog, id);
}

// Sets both texts directly, without entering the boxes. Entering one would replace its text with
// the folder of its list, so a test that types and then moves the focus loses what it typed.
void Type(HWND dialog, const std::string& source, const std::string& destination) {
    SetText(Edit(dialog, TDlgPickFolder::IdEditFolder), source);
    SetText(Edit(dialog, TDlgPickFolder::IdEditFile), destination);
}

void PressOK(HWND dialog) {
    Click(Control(dialog, TDlgPickFolder::IdOKBtn));
}

using TPatterns = std::vector<std::string>;

// Reads from the settings database and not from a dialog, so patterns that were merely edited and
// never confirmed do not show up here.
TPatterns StoredExclusions(const TBackupPair& pair) {
    return ExclusionCatalogue::Patterns(*OpenSettingsDatabase(), pair);
}

// The label counts ticked and typed patterns together, as in "3 件" for three. With no pattern at
// all it is the empty text, not a zero.
std::string ExclusionCount(HWND dialog) {
    return TextOf(Control(dialog, TDlgPickFolder::IdLblExclusions));
}

// The click returns once the exclusions dialog has closed. The script must therefore hold the
// steps for that dialog after the step calling this, and a count read after the call already
// reflects them.
void OpenExclusions(HWND dialog) {
    Click(Control(dialog, TDlgPickFolder::IdBtnExclusions));
}

// The user's own patterns as the exclusions dialog lists them.
TPatterns OwnPatterns(HWND exclusions) {
    HWND list = Control(exclusions, TfrmExclusions::IdLbPatterns);
    TPatterns patterns;
    for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
        // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, hence the extra
        // character: "*.bak" has length 5 and gets a buffer of 6.
        std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1,
                          L'\0');
        // LB_GETTEXT returns the length without the null, so this cuts the buffer back to the text
        // itself. Otherwise the comparison with a plain string would fail on the trailing null.
        text.resize(SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data())));
        patterns.push_back(Narrow(text));
    }
    return patterns;
}

// Relies on the check boxes having consecutive ids from IdChkCommon0. CheckDlgButton sets the mark
// without a click notification, so the dialog has to read the marks itself when it is confirmed.
// One item can stand for several patterns: item 0 gives one, item 2 gives three.
void Tick(HWND exclusions, int item) {
    CheckDlgButton(exclusions, TfrmExclusions::IdChkCommon0 + item, BST_CHECKED);
}

bool Ticked(HWND exclusions, int item) {
    return IsDlgButtonChecked(exclusions, TfrmExclusions::IdChkCommon0 + item) == BST_CHECKED;
}

HWND PatternBox(HWND exclusions) {
    return Control(exclusions, TfrmExclusions::IdEdPattern);
}

// Handles the window's messages until the condition holds, for a few seconds at most.
bool PumpUntil(const std::function<bool()>& condition) {
    // The condition is tested before each round, so one that already holds costs no wait. 500
    // rounds of 10 ms give about five seconds before giving up.
    for (int round = 0; round < 500 && !condition(); ++round) {
        MSG message;
        // Empties the whole queue in each round, since results from other threads reach the
        // window's lists only while this thread handles messages.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    // Asked once more, so that a change made by the messages of the last round still counts.
    return condition();
}

// Gives each test its own settings and a dialog that is hidden, not destroyed, between showings.
// Texts, focus and list folders therefore carry over from one Show to the next within a test,
// which several tests depend on.
class PickFolderTest : public ::testing::Test {
protected:
    // Runs after both members are built, so the dialog already exists when the empty list of pairs
    // is stored.
    PickFolderTest() { StorePairs({}); }

    // Shows the dialog modally and answers it, and any message before it, with the steps. True
    // when every step was taken and no other box was shown.
    bool Show(std::vector<TModalScript::TStep> steps) {
        // Must exist before ShowModal, which does not return until the dialog is closed: nothing
        // after that call could answer it.
        TModalScript script(std::move(steps));
        dialog_.ShowModal(nullptr);
        EXPECT_FALSE(IsWindowVisible(dialog_.Handle()));
        // Boxes that no step expected are reported here as a failure of their own. This is also
        // how a test proves that something happened silently: it lists no box step.
        EXPECT_EQ(script.UnexpectedBoxes(), std::vector<std::string>{});
        return script.Finished();
    }
    // A folder below the temporary folder, created.
    std::string Folder(const std::string& relative) {
        // Missing parents are created too, and a folder that already exists is no error, so a test
        // may name nested folders in any order.
        const std::string path = settings_.Path() + "\\" + relative;
        std::filesystem::create_directories(PathOf(path));
        return path;
    }
    // Finds the control through the dialog's handle, which exists before any showing, so the lists
    // can be tested without ShowModal.
    HWND FolderListControl(int id) { return Control(dialog_.Handle(), id); }

    // Declared before the dialog so that the settings are in place when it is built and outlive it
    // when the fixture is taken down.
    TemporarySettings settings_;
    TDlgPickFolder dialog_;
};

TEST_F(PickFolderTest, OkStoresExactlyTheTwoTextsAndNothingWhenOneIsEmpty) {
    // Starting from "unset" tells a box that was read as empty from a step that never ran.
    std::string firstSource = "unset", firstDestination = "unset";
    EXPECT_TRUE(Show({{kPickFolder, [&](HWND d) {
                           firstSource = TextOf(Edit(d, TDlgPickFolder::IdEditFolder));
                           firstDestination = TextOf(Edit(d, TDlgPickFolder::IdEditFile));
                           PressOK(d);
                       }}}));
    EXPECT_EQ(firstSource, "");
    EXPECT_EQ(firstDestination, "");
    EXPECT_EQ(StoredPairs(), TPairs{});

    // The texts must reach the database unchanged: quotes that would end an SQL string, spaces at
    // both ends and a relative path are kept as typed. The last two cases lack one side.
    const TPairs cases = {
        {"C:\\データ\\O'Brien's 写真", "D:\\バックアップ先"},
        {" C:\\not trimmed\\ ", "relative\\path"},
        {"C:\\only source", ""},
        {"", "D:\\only destination"},
    };
    for (const TBackupPair& pair : cases) {
        SCOPED_TRACE(pair.targetFolder + " | " + pair.bkupFolder);
        // Removes the pair of the case before, so that the comparison below sees the rows of this
        // case alone.
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        EXPECT_TRUE(Show({{kPickFolder, [&](HWND d) {
                               Type(d, pair.targetFolder, pair.bkupFolder);
                               PressOK(d);
                           }}}));
        // OK stores a pair only when neither text is empty. "C:\only source" with no destination
        // is dropped without a message, and the dialog closes all the same.
        const bool complete = !pair.targetFolder.empty() && !pair.bkupFolder.empty();
        EXPECT_EQ(StoredPairs(), complete ? TPairs{pair} : TPairs{});
    }
}

TEST_F(PickFolderTest, PathThatCodePage932CannotHoldIsRefusedAndTheDialogStaysOpen) {
    for (const bool inSource : {true, false}) {
        SCOPED_TRACE(inSource ? "source" : "destination");
        // The emoji lies outside code page 932 and takes two UTF-16 units. The message is expected
        // to quote it whole, not half of it.
        const std::string refused = "C:\\data\\😀";
        std::string message;
        bool stayedOpen = false;
        // Three steps for one press of OK: the press itself, which waits in the message box, the
        // answer to that box, and the pair dialog found open again. Had the dialog closed, the
        // last step would never run and Show would return false.
        EXPECT_TRUE(Show({{kPickFolder,
                           [&](HWND d) {
                               Type(d, inSource ? refused : "C:\\ok",
                                    inSource ? "D:\\ok" : refused);
                               PressOK(d);
                           }},
                          {kBox,
                           [&](HWND box) {
                               message = BoxText(box);
                               AnswerBox(box);
                           }},
                          {kPickFolder, [&](HWND d) {
                               stayedOpen = true;
                               Click(Control(d, TDlgPickFolder::IdCancelBtn));
                           }}}));
        EXPECT_TRUE(stayedOpen);
        EXPECT_NE(message.find("「😀」"), std::string::npos) << message;
        EXPECT_EQ(StoredPairs(), TPairs{});
    }
}

TEST_F(PickFolderTest, EditPresentsThePairInTheListsAndBoxes) {
    // The drive letters written in either case; the destination's parent is all that must exist.
    const std::string source = Folder("元 データ\\O'Brien");
    // Needs a drive Z with a folder tmp. The folder below it does not exist, and the destination
    // list is to show its parent instead.
    const std::string destination = "z:\\tmp\\コピー";
    dialog_.PrepareEdit(source, destination);
    EXPECT_TRUE(
        Show({{kPickFolder, [&](HWND d) {
                   // The drive is reported as a capital letter however the path writes it, while
                   // the folder list keeps the path's own spelling: "z:\tmp" gives drive 'Z' and
                   // folder "z:\tmp".
                   EXPECT_EQ(dialog_.DriveList(TDlgPickFolder::IdDriveComboBox1).Drive(), 'C');
                   EXPECT_EQ(dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox1).Directory(),
                             source);
                   EXPECT_EQ(dialog_.DriveList(TDlgPickFolder::IdDriveComboBox2).Drive(), 'Z');
                   EXPECT_EQ(dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox2).Directory(),
                             "z:\\tmp");
                   EXPECT_EQ(TextOf(Edit(d, TDlgPickFolder::IdEditFolder)), source);
                   EXPECT_EQ(TextOf(Edit(d, TDlgPickFolder::IdEditFile)), destination);
                   Click(Control(d, TDlgPickFolder::IdCancelBtn));
               }}}));
}

TEST_F(PickFolderTest, EditOfAMissingFolderIsReportedAndTheBoxesStillGetThePair) {
    // Built by hand and not through Folder, which would create it.
    const std::string missing = settings_.Path() + "\\gone";
    // Both lists already on the pair's drive, so that selecting it moves neither.
    const std::string sourceListBefore = Folder("one");
    const std::string destinationListBefore = Folder("two");
    dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox1).SetDirectory(sourceListBefore);
    dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox2).SetDirectory(destinationListBefore);
    std::string message;
    dialog_.PrepareEdit(missing, missing + "\\copy");
    // The box step comes first because the failure is reported while the dialog is being prepared
    // for showing, before the user can act in it.
    EXPECT_TRUE(
        Show({{kBox,
               [&](HWND box) {
                   message = BoxText(box);
                   AnswerBox(box);
               }},
              {kPickFolder, [&](HWND d) {
                   EXPECT_EQ(TextOf(Edit(d, TDlgPickFolder::IdEditFolder)), missing);
                   EXPECT_EQ(TextOf(Edit(d, TDlgPickFolder::IdEditFile)), missing + "\\copy");
                   // The source list failed; it and the steps after it were left alone.
                   EXPECT_EQ(dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox1).Directory(),
                             sourceListBefore);
                   EXPECT_EQ(dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox2).Directory(),
                             destinationListBefore);
                   Click(Control(d, TDlgPickFolder::IdCancelBtn));
               }}}));
    EXPECT_NE(message.find(missing), std::string::npos) << message;
}

TEST_F(PickFolderTest, EditConfirmedUnchangedLeavesOneRowOfAPairStoredTwice) {
    const TBackupPair pair{Folder("a"), Folder("b")};
    // Two equal rows stand around a different one. Confirming the edit replaces both by a single
    // row, which then comes after the other pair.
    StorePairs({pair, {"C:\\other", "D:\\x"}, pair});
    dialog_.PrepareEdit(pair.targetFolder, pair.bkupFolder);
    EXPECT_TRUE(Show({{kPickFolder, PressOK}}));
    EXPECT_EQ(StoredPairs(), (TPairs{{"C:\\other", "D:\\x"}, pair}));
}

TEST_F(PickFolderTest, EditModeLastsOneShowingHoweverItEnds) {
    const TBackupPair pair{Folder("a"), Folder("b")};
    // Each ending leaves the dialog without OK. WM_CLOSE is posted, not sent, so the step returns
    // before the window begins to close.
    const std::pair<const char*, TModalScript::TAction> endings[] = {
        {"cancel", [](HWND d) { Click(Control(d, TDlgPickFolder::IdCancelBtn)); }},
        {"Escape", [](HWND) { PressKey(VK_ESCAPE); }},
        {"title bar", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        StorePairs({pair});
        dialog_.PrepareEdit(pair.targetFolder, pair.bkupFolder);
        EXPECT_TRUE(Show({{kPickFolder, ending}}));
        EXPECT_EQ(StoredPairs(), TPairs{pair});
        // The add after it keeps the edit's texts and stores them as a new pair.
        EXPECT_TRUE(Show({{kPickFolder, PressOK}}));
        // Two equal rows prove that the second showing added a pair. Had edit mode survived the
        // ending, OK would have replaced the stored row and left one.
        EXPECT_EQ(StoredPairs(), (TPairs{pair, pair}));
    }
}

// The source box follows its list; the destination box takes its list's folder only when the
// user enters it. Focus that the dialog puts back by itself, when shown again, enters nothing.
TEST_F(PickFolderTest, BoxesTakeTheirListsFolderOnlyWhenTheUserEntersThem) {
    const TBackupPair pair{Folder("src"), Folder("dst\\copy")};
    const std::string otherSource = Folder("other\\source");
    const std::string otherDestination = Folder("other\\destination");
    StorePairs({pair});
    dialog_.PrepareEdit(pair.targetFolder, pair.bkupFolder);
    // In this showing the source box changes as soon as its list moves, while the destination box
    // keeps the pair's text until it receives the focus. Typed text gives way in both when they
    // are entered. Escape at the end leaves the stored pair as it was.
    EXPECT_TRUE(Show(
        {{kPickFolder, [&](HWND d) {
              HWND source = Edit(d, TDlgPickFolder::IdEditFolder);
              HWND destination = Edit(d, TDlgPickFolder::IdEditFile);
              dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox1).SetDirectory(otherSource);
              dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox2)
                  .SetDirectory(otherDestination);
              EXPECT_EQ(TextOf(source), otherSource);
              EXPECT_EQ(TextOf(destination), pair.bkupFolder);
              Type(d, "typed 1", "typed 2");
              SetFocus(source);
              EXPECT_EQ(TextOf(source), otherSource);
              SetFocus(destination);
              EXPECT_EQ(TextOf(destination), otherDestination);
              PressKey(VK_ESCAPE);
          }}}));
    EXPECT_EQ(StoredPairs(), TPairs{pair});
    // Shown again with the focus coming back to the destination box: the pair stays in it.
    dialog_.PrepareEdit(pair.targetFolder, pair.bkupFolder);
    // The focus was in the destination box when the dialog was last closed, so it returns there
    // now. The list beside it shows the parent, "dst", so treating this focus as the user's would
    // turn "dst\copy" into "dst" and Enter would store the wrong pair.
    EXPECT_TRUE(Show({{kPickFolder, [&](HWND d) {
                           EXPECT_EQ(GetFocus(), Edit(d, TDlgPickFolder::IdEditFile));
                           EXPECT_EQ(TextOf(Edit(d, TDlgPickFolder::IdEditFolder)),
                                     pair.targetFolder);
                           EXPECT_EQ(TextOf(Edit(d, TDlgPickFolder::IdEditFile)), pair.bkupFolder);
                           PressKey(VK_RETURN);
                       }}}));
    EXPECT_EQ(StoredPairs(), TPairs{pair});
}

TEST_F(PickFolderTest, FailedStoreIsRolledBackSilently) {
    const TBackupPair pair{Folder("a"), Folder("b")};
    StorePairs({pair});
    // The trigger refuses inserts but not deletions, so the old row can be removed and the new one
    // then fails. Finding the old pair afterwards shows that both changes were undone together. It
    // is created after StorePairs, whose own insert it would refuse.
    OpenSettingsDatabase()->RunStatement(
        "create trigger refuse before insert on m_bkup begin select raise(abort, 'no'); end");
    dialog_.PrepareEdit(pair.targetFolder, pair.bkupFolder);
    EXPECT_TRUE(Show({{kPickFolder, [](HWND d) {
                           Type(d, "C:\\new\\source", "D:\\new\\destination");
                           PressOK(d);
                       }}}));
    EXPECT_EQ(StoredPairs(), TPairs{pair});
}

TEST_F(PickFolderTest, ATickedItemAndAddedPatternsAreStoredWithTheNewPairOnOk) {
    const TBackupPair pair{"C:\\データ\\写真", "D:\\控え"};
    std::string count;
    // The steps nest: the first one waits in OpenExclusions while the two exclusions steps run,
    // then reads the count and presses OK.
    EXPECT_TRUE(Show({{kPickFolder,
                       [&](HWND d) {
                           Type(d, pair.targetFolder, pair.bkupFolder);
                           OpenExclusions(d);
                           count = ExclusionCount(d);
                           PressOK(d);
                       }},
                      {kExclusions,
                       [](HWND x) {
                           EXPECT_EQ(TextOf(x), "除外するもの");
                           Tick(x, 0);
                           // Enter in the pattern box adds the pattern; the next step finds
                           // the dialog still open.
                           SetFocus(PatternBox(x));
                           SetText(PatternBox(x), "作業/**/*.log");
                           PressKey(VK_RETURN);
                       }},
                      {kExclusions, [](HWND x) {
                           SetText(PatternBox(x), "*.bak");
                           Click(Control(x, TfrmExclusions::IdBtnAdd));
                           // A ticked item is not listed among the user's own patterns, so two
                           // entries stand here although three patterns will be counted.
                           EXPECT_EQ(OwnPatterns(x), (TPatterns{"作業/**/*.log", "*.bak"}));
                           EXPECT_EQ(TextOf(PatternBox(x)), "");
                           Click(Control(x, TfrmExclusions::IdBtnOK));
                       }}}));
    EXPECT_EQ(count, "3 件");
    EXPECT_EQ(StoredPairs(), TPairs{pair});
    // The pattern of the ticked item comes first, then the typed ones in the order they were
    // added: 1 + 2 = 3, matching the count.
    EXPECT_EQ(StoredExclusions(pair), (TPatterns{"~$*", "作業/**/*.log", "*.bak"}));
}

TEST_F(PickFolderTest, ARefusedPatternIsSaidAndNothingIsAdded) {
    const TBackupPair pair{"C:\\データ", "D:\\控え"};
    std::string message;
    // The box step is listed last but runs in the middle of the exclusions step: the click on Add
    // waits until the message is answered, and the checks after it see the dialog once more.
    EXPECT_TRUE(Show({{kPickFolder,
                       [&](HWND d) {
                           Type(d, pair.targetFolder, pair.bkupFolder);
                           OpenExclusions(d);
                           EXPECT_EQ(ExclusionCount(d), "");
                           PressOK(d);
                       }},
                      {kExclusions,
                       [](HWND x) {
                           SetText(PatternBox(x), "**");
                           Click(Control(x, TfrmExclusions::IdBtnAdd));
                           EXPECT_TRUE(IsWindowVisible(x));
                           EXPECT_EQ(OwnPatterns(x), TPatterns{});
                           // Left in the box to be mended.
                           EXPECT_EQ(TextOf(PatternBox(x)), "**");
                           Click(Control(x, TfrmExclusions::IdBtnOK));
                       }},
                      {kBox, [&](HWND box) {
                           message = BoxText(box);
                           AnswerBox(box);
                       }}}));
    EXPECT_EQ(message, "このパターンはコピー元のすべてを除外してしまいます: **");
    EXPECT_EQ(StoredPairs(), TPairs{pair});
    EXPECT_EQ(StoredExclusions(pair), TPatterns{});
}

// The edited pair keeps the patterns it had, whether the exclusions dialog was opened or not,
// less any the user removed there.
TEST_F(PickFolderTest, AnEditedPairKeepsItsExclusions) {
    const TBackupPair old{Folder("src"), Folder("dst")};
    // Only the destination differs, so the edit gives the patterns a new pair to belong to, and
    // the old pair must end with none.
    const TBackupPair edited{old.targetFolder, old.bkupFolder + "\\新"};
    const TPatterns patterns{"~$*", "キャッシュ/", "*.bak"};
    const struct {
        const char* name;
        TModalScript::TAction inExclusions; // none: the dialog is not opened
        TPatterns stored;
    } cases[] = {
        {"not opened", nullptr, patterns},
        {"confirmed", [](HWND x) { Click(Control(x, TfrmExclusions::IdBtnOK)); }, patterns},
        {"one removed",
         [](HWND x) {
             // Index 1 of the user's own list is "*.bak". "~$*" does not count here because it
             // appears as a ticked item, which leaves "キャッシュ/" at index 0.
             SendMessageW(Control(x, TfrmExclusions::IdLbPatterns), LB_SETCURSEL, 1, 0);
             Click(Control(x, TfrmExclusions::IdBtnRemove));
             Click(Control(x, TfrmExclusions::IdBtnOK));
         },
         {"~$*", "キャッシュ/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        StorePairs({old});
        ExclusionCatalogue::Replace(*OpenSettingsDatabase(), old, patterns);
        dialog_.PrepareEdit(old.targetFolder, old.bkupFolder);
        std::vector<TModalScript::TStep> steps{{kPickFolder, [&](HWND d) {
                                                    EXPECT_EQ(ExclusionCount(d), "3 件");
                                                    SetText(Edit(d, TDlgPickFolder::IdEditFile),
                                                            edited.bkupFolder);
                                                    if (c.inExclusions)
                                                        OpenExclusions(d);
                                                    PressOK(d);
                                                }}};
        // The step is added only when the dialog will be opened, since Show returns false if any
        // step is left over.
        if (c.inExclusions) {
            steps.push_back({kExclusions, [&](HWND x) {
                                 EXPECT_TRUE(Ticked(x, 0));
                                 EXPECT_FALSE(Ticked(x, 3));
                                 EXPECT_EQ(OwnPatterns(x), (TPatterns{"キャッシュ/", "*.bak"}));
                                 c.inExclusions(x);
                             }});
        }
        EXPECT_TRUE(Show(std::move(steps)));
        EXPECT_EQ(StoredPairs(), TPairs{edited});
        EXPECT_EQ(StoredExclusions(edited), c.stored);
        EXPECT_EQ(StoredExclusions(old), TPatterns{});
        // Every case ends with patterns under the same edited pair. They are dropped so that the
        // next case cannot pass on what this one left.
        ExclusionCatalogue::Forget(*OpenSettingsDatabase(), edited);
    }
}

// Patterns that could not be read when the dialog opened are not replaced by an empty list.
TEST_F(PickFolderTest, ExclusionsThatCouldNotBeReadStayAsStored) {
    const TBackupPair old{Folder("src"), Folder("dst")};
    const TBackupPair edited{old.targetFolder, old.bkupFolder + "\\新"};
    StorePairs({old});
    ExclusionCatalogue::Replace(*OpenSettingsDatabase(), old, {"*.bak"});
    // Broken before the edit is prepared, so the stored patterns cannot be read and the message
    // appears ahead of the dialog.
    settings_.Break();
    dialog_.PrepareEdit(old.targetFolder, old.bkupFolder);
    std::string message;
    EXPECT_TRUE(Show({{kBox,
                       [&](HWND box) {
                           message = BoxText(box);
                           AnswerBox(box);
                       }},
                      {kPickFolder, [&](HWND d) {
                           // The database works again before OK, so the pair itself can be stored.
                           // The patterns must then move to the new destination as they are in the
                           // database, although the dialog never had them.
                           settings_.Mend();
                           SetText(Edit(d, TDlgPickFolder::IdEditFile), edited.bkupFolder);
                           PressOK(d);
                       }}}));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(StoredPairs(), TPairs{edited});
    EXPECT_EQ(StoredExclusions(edited), TPatterns{"*.bak"});
}

// Cancelling the exclusions dialog keeps the pair dialog's list; cancelling the pair dialog
// stores neither the pair nor the patterns.
TEST_F(PickFolderTest, CancelStoresNoExclusions) {
    const TBackupPair pair{Folder("src"), Folder("dst")};
    // One pattern is stored and item 2 would add three. Cancelling the exclusions leaves the count
    // at 1, and confirming them makes it 1 + 3 = 4. In both cases the database must still hold the
    // one pattern, the second time because the pair dialog is cancelled.
    const struct {
        const char* name;
        int closesExclusions;
        int closesPair;
        const char* count;
    } cases[] = {
        {"exclusions cancelled", TfrmExclusions::IdBtnCancel, TDlgPickFolder::IdOKBtn, "1 件"},
        {"pair dialog cancelled", TfrmExclusions::IdBtnOK, TDlgPickFolder::IdCancelBtn, "4 件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        StorePairs({pair});
        ExclusionCatalogue::Replace(*OpenSettingsDatabase(), pair, {"*.bak"});
        dialog_.PrepareEdit(pair.targetFolder, pair.bkupFolder);
        std::string count;
        EXPECT_TRUE(Show({{kPickFolder,
                           [&](HWND d) {
                               OpenExclusions(d);
                               count = ExclusionCount(d);
                               Click(Control(d, c.closesPair));
                           }},
                          {kExclusions, [&](HWND x) {
                               Tick(x, 2);
                               Click(Control(x, c.closesExclusions));
                           }}}));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(StoredPairs(), TPairs{pair});
        EXPECT_EQ(StoredExclusions(pair), TPatterns{"*.bak"});
    }
    // The next new pair starts with none.
    EXPECT_TRUE(Show({{kPickFolder, [](HWND d) {
                           // The patterns belonged to the edit just ended and must not be carried
                           // into a new pair.
                           EXPECT_EQ(ExclusionCount(d), "");
                           Click(Control(d, TDlgPickFolder::IdCancelBtn));
                       }}}));
}

TEST_F(PickFolderTest, FolderListShowsAncestorsAndSubfoldersAndOpensAnEntry) {
    const std::string top = Folder("top");
    // Created in the reverse of the expected order, so the comparison also shows that the list
    // sorts its subfolders.
    Folder("top\\b 二");
    Folder("top\\a");
    SetFileAttributesW(Widen(Folder("top\\.hidden")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    TDirectoryListBox& list = dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox1);
    HWND control = FolderListControl(TDlgPickFolder::IdDirectoryListBox1);
    // The trailing backslash is accepted and does not become part of the folder's name in the
    // list.
    list.SetDirectory(top + "\\");
    std::vector<std::string> expected;
    // Cuts the path at each backslash to get its ancestors. At position 2, right after the drive's
    // colon, three characters are kept so that the root reads "C:\" and not "C:". For "C:\x\top"
    // this gives "C:\" and "C:\x", and the folder itself is added after the loop.
    for (std::size_t at = top.find('\\'); at != std::string::npos; at = top.find('\\', at + 1))
        expected.push_back(top.substr(0, at == 2 ? 3 : at));
    expected.push_back(top);
    const int current = static_cast<int>(expected.size()) - 1;
    expected.push_back(top + "\\a");
    expected.push_back(top + "\\b 二");
    // Ancestors, the folder itself, then its subfolders. The hidden one is left out.
    EXPECT_EQ(list.EntryFolders(), expected);
    EXPECT_EQ(SendMessageW(control, LB_GETCURSEL, 0, 0), current);

    // Enter and a double-click open the entry under them.
    std::vector<std::string> changes;
    list.AddChangeListener([&](const std::string& folder) { changes.push_back(folder); });
    SendMessageW(control, LB_SETCURSEL, current + 1, 0);
    // The key is sent straight to the list, because setting the selection by message does not open
    // the entry.
    SendMessageW(control, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(list.Directory(), top + "\\a");
    const int parent = current; // "top", now above "a"
    RECT entry;
    SendMessageW(control, LB_GETITEMRECT, parent, reinterpret_cast<LPARAM>(&entry));
    // A point a little inside the entry's rectangle, in the list's own coordinates as
    // LB_GETITEMRECT gives them.
    const LPARAM at = MAKELPARAM(entry.left + 30, entry.top + 4);
    // The four messages Windows produces for a double-click. The button is no longer held at each
    // release, hence the zero there.
    for (const UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        SendMessageW(control, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
    EXPECT_EQ(list.Directory(), top);
    EXPECT_EQ(changes, (std::vector<std::string>{top + "\\a", top}));

    // A missing folder is refused with an exception, and the list stays on the folder it had.
    EXPECT_THROW(list.SetDirectory(top + "\\none"), EFolderNotFound);
    EXPECT_EQ(list.Directory(), top);
}

// Choosing a drive moves the list to the folder it last showed there; moving the list to
// another drive selects that drive.
TEST_F(PickFolderTest, ChoosingADriveMovesTheListThereAndBack) {
    const std::string folder = Folder("here");
    TDirectoryListBox& list = dialog_.FolderList(TDlgPickFolder::IdDirectoryListBox2);
    TDriveComboBox& drives = dialog_.DriveList(TDlgPickFolder::IdDriveComboBox2);
    HWND combo = Control(dialog_.Handle(), TDlgPickFolder::IdDriveComboBox2);
    list.SetDirectory("Z:\\tmp");
    EXPECT_EQ(drives.Drive(), 'Z');
    list.SetDirectory(folder);
    EXPECT_EQ(drives.Drive(), 'C');
    // CB_SETCURSEL does not notify the parent window, so the notification a user's choice would
    // cause is sent by hand. Entries are found by their item data, which holds the capital drive
    // letter.
    const auto choose = [&](char letter) {
        for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
            if (SendMessageW(combo, CB_GETITEMDATA, i, 0) == letter)
                SendMessageW(combo, CB_SETCURSEL, i, 0);
        }
        SendMessageW(dialog_.Handle(), WM_COMMAND,
                     MAKEWPARAM(TDlgPickFolder::IdDriveComboBox2, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
    };
    // No folder is given here: the list has to remember "Z:\tmp" from before it was moved to the
    // other drive.
    choose('Z');
    EXPECT_EQ(list.Directory(), "Z:\\tmp");
    choose('C');
    EXPECT_EQ(list.Directory(), folder);
}

// A drive that never answers (a dead network share) holds nothing: it is listed by its letter
// alone, and choosing it says that it does not answer instead of waiting for it.
TEST_F(PickFolderTest, ADriveThatDoesNotAnswerIsNotWaitedFor) {
    std::promise<void> release;
    // Shared, because both the label and the folder contents of drive Q wait on it, and each
    // function keeps its own copy.
    const std::shared_future<void> released = release.get_future().share();
    SetDriveSourcesForTesting(
        {[] {
             return std::vector<TDrive>{{'C', DRIVE_FIXED}, {'Q', DRIVE_REMOTE}};
         },
         [released](const TDrive& drive) -> std::wstring {
             if (drive.letter != 'Q')
                 return L"ローカル";
             // Blocks until the test releases it. The release comes later from the test's own
             // thread, so asking for the label on that thread would hang the test.
             released.wait();
             return L"\\\\server\\share";
         },
         [released](const std::wstring& folder) {
             // Folders on other drives are read for real, which keeps the list usable on C while Q
             // is silent.
             if (folder.rfind(L"Q:", 0) != 0)
                 return FolderContentsNow(folder);
             released.wait();
             return TFolderContents{true, {L"共有"}};
         }});
    // A dialog of its own, built after the sources were replaced; the fixture's was built before.
    TDlgPickFolder dialog;
    TDriveComboBox& drives = dialog.DriveList(TDlgPickFolder::IdDriveComboBox1);
    TDirectoryListBox& list = dialog.FolderList(TDlgPickFolder::IdDirectoryListBox1);
    HWND combo = Control(dialog.Handle(), TDlgPickFolder::IdDriveComboBox1);
    list.SetDirectory(settings_.Path());
    // The label arrives some time after the entry, so messages are handled until it shows. Q is
    // checked next and still has its letter alone.
    EXPECT_TRUE(PumpUntil([&] { return drives.EntryTexts().at(0) == L"c: [ローカル]"; }));
    EXPECT_EQ(drives.EntryTexts().at(1), L"q:");

    std::vector<std::string> messages;
    TModalScript boxes({{kBox,
                         [&](HWND box) {
                             messages.push_back(BoxText(box));
                             AnswerBox(box);
                         }},
                        {kBox, [&](HWND box) {
                             messages.push_back(BoxText(box));
                             AnswerBox(box);
                         }}});
    // Chosen twice, since a second attempt must also be answered with the message and neither wait
    // nor move anything. This is why the script holds two box steps.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SendMessageW(combo, CB_SETCURSEL, 1, 0);
        SendMessageW(dialog.Handle(), WM_COMMAND,
                     MAKEWPARAM(TDlgPickFolder::IdDriveComboBox1, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        // The list stays where it was, and so does the drive shown.
        EXPECT_EQ(list.Directory(), settings_.Path());
        EXPECT_EQ(drives.Drive(), 'C');
    }
    EXPECT_TRUE(boxes.Finished());
    ASSERT_EQ(messages.size(), 2u);
    for (const std::string& message : messages)
        EXPECT_EQ(message, "ドライブが応答しません: \"Q:\\\"");

    // Lets the waiting calls return. The late label must still reach the list, and the drive can
    // then be chosen, opening at its root because no folder was shown there before.
    release.set_value();
    EXPECT_TRUE(PumpUntil([&] { return drives.EntryTexts().at(1) == L"q: [\\\\server\\share]"; }));
    drives.SetDrive('Q');
    EXPECT_EQ(list.Directory(), "Q:\\");
    // Takes the test's functions out again. They were set without naming a dialog, so dialogs
    // built later could otherwise be given these drives.
    SetDriveSourcesForTesting({});
}

} // namespace
