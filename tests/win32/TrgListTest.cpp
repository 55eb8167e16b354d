// The backup target list, its button frame and its confirmation dialog, driven by control id.
#include "WindowDriver.h"

#include "ListView.h"
#include "store/SettingsDatabase.h"
#include "system/win32/WideText.h"
#include "uDPickFolder.h"
#include "uFSchedule.h"
#include "uFTrgList.h"
#include "uFmain.h"
#include "uFrmBtn2.h"
#include "uOKRightDlg2.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace {

// The pairs hold Japanese text and apostrophes, so a path put unquoted into a statement or passed
// through the wrong encoding would not come back equal.
const TBackupPair kData{"C:\\データ\\O'Brien", "D:\\バックアップ"};
const TBackupPair kMail{"C:\\Users\\user\\メール", "E:\\backup\\mail"};
const TBackupPair kPhotos{"C:\\Users\\user\\写真", "E:\\backup\\写真's"};
// Folders that exist, so that an update opens without a message.
const TBackupPair kSystem{"C:\\windows", "C:\\windows\\temp"};

TBackupPair Pair(const std::string& number) {
    return {"C:\\source\\" + number, "E:\\backup\\" + number};
}

TPairs Listed(HWND view) {
    TPairs pairs;
    // Reads the cells as shown, source in column 0 and backup in column 1, in row order, so
    // comparisons also check the order.
    for (int row = 0; row < RowCount(view); ++row)
        pairs.push_back({CellText(view, row, 0), CellText(view, row, 1)});
    return pairs;
}

// Each frame button's caption, marked "-" when disabled.
std::string ButtonLooks(HWND window) {
    std::string looks;
    // The order is fixed as new, update, remove. While a new pair is being entered the result is
    // "登録 更新- 削除-".
    for (const int id : {TFrmBtn2::IdBtnnew, TFrmBtn2::IdBtnupdate, TFrmBtn2::IdBtnremove}) {
        HWND button = Control(window, id);
        looks += (looks.empty() ? "" : " ") + TextOf(button) + (IsWindowEnabled(button) ? "" : "-");
    }
    return looks;
}

// Window class names, by which the steps of a script name the dialog they are for.
constexpr wchar_t kTrgList[] = L"TfrmTrgList";
constexpr wchar_t kPickFolder[] = L"TDlgPickFolder";
constexpr wchar_t kConfirm[] = L"TOKRightDlg2";

class TrgListTest : public ::testing::Test {
protected:
    TrgListTest() { StorePairs({}); }

    // Shows the target list as the settings menu does; the action runs inside it, then it closes.
    // True when every dialog step was taken.
    bool WithListShown(const std::function<void(HWND window, HWND view)>& inside,
                       std::vector<TModalScript::TStep> dialogs = {}) {
        // The list's own step comes first and the dialogs' steps follow. They run while the list's
        // step is still busy, because a click made in it returns only when the dialog it opened
        // has closed.
        std::vector<TModalScript::TStep> steps{{kTrgList, [&](HWND window) {
                                                    inside(window, window_.ListView());
                                                    // Posted, not sent, so that this step ends before
                                                    // the window begins to close.
                                                    PostMessageW(window, WM_CLOSE, 0, 0);
                                                }}};
        steps.insert(steps.end(), dialogs.begin(), dialogs.end());
        // The script has to be in place before ShowModal, which does not return until the window
        // is closed.
        TModalScript script(std::move(steps));
        window_.ShowModal(nullptr);
        EXPECT_EQ(script.UnexpectedBoxes(), std::vector<std::string>{});
        return script.Finished();
    }

    TemporarySettings settings_;
    TDlgPickFolder pickFolder_;
    TfrmSchedule schedule_;
    TOKRightDlg2 confirm_;
    // Declared last because it is built from the three dialogs above; it is also destroyed before
    // them.
    TfrmTrgList window_{pickFolder_, schedule_, confirm_};
};

TEST_F(TrgListTest, ShowingListsEveryStoredPairInTwoColumnsSharingTheWidth) {
    StorePairs({kData, kMail, kData});
    EXPECT_TRUE(WithListShown([](HWND, HWND view) {
        EXPECT_EQ(Listed(view), (TPairs{kData, kMail, kData}));
        RECT client;
        GetClientRect(view, &client);
        const int first = ListView_GetColumnWidth(view, 0);
        EXPECT_EQ(first + ListView_GetColumnWidth(view, 1), client.right);
        // An odd width cannot be halved exactly: of 301 pixels the first column may get 150 or
        // 151, and either is 1 off when doubled.
        EXPECT_LE(std::abs(2 * first - client.right), 1);
        EXPECT_NE(GetWindowLongW(view, GWL_STYLE) & LVS_REPORT, 0);
        // Several rows can be selected at once, which the removal tests depend on.
        EXPECT_EQ(GetWindowLongW(view, GWL_STYLE) & LVS_SINGLESEL, 0);
    }));
    // Each showing reads the pairs afresh.
    StorePairs({kPhotos});
    // StorePairs adds to what is stored, so the three earlier pairs are still there in front of
    // the new one.
    EXPECT_TRUE(WithListShown([](HWND, HWND view) {
        EXPECT_EQ(Listed(view), (TPairs{kData, kMail, kData, kPhotos}));
    }));
}

// The window has no cancel button: Escape leaves it open, its close box closes it.
TEST_F(TrgListTest, EscapeLeavesTheWindowOpen) {
    bool openAfterEscape = false;
    // Two steps for the same window: the second is reached only if the window is still up after
    // Escape, and it notes that before closing it.
    TModalScript script({{kTrgList, [](HWND) { PressKey(VK_ESCAPE); }},
                         {kTrgList, [&](HWND window) {
                              openAfterEscape = IsWindowVisible(window) != FALSE;
                              PostMessageW(window, WM_CLOSE, 0, 0);
                          }}});
    window_.ShowModal(nullptr);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(openAfterEscape);
    EXPECT_FALSE(IsWindowVisible(window_.Handle()));
}

TEST_F(TrgListTest, TheScheduleButtonShowsTheScheduleDialogOverTheList) {
    HWND owner = nullptr;
    EXPECT_TRUE(
        WithListShown([](HWND window, HWND) { Click(Control(window, TfrmTrgList::IdCxBtnsc)); },
                      {{L"TfrmSchedule", [&](HWND dialog) {
                            // Read while the dialog is open and compared after the showing.
                            owner = GetWindow(dialog, GW_OWNER);
                            Click(Control(dialog, TfrmSchedule::IdCancelBtn));
                        }}}));
    EXPECT_EQ(owner, window_.Handle());
}

TEST_F(TrgListTest, ButtonFrameShowsRegisterWhileThePairDialogIsOpen) {
    StorePairs({kSystem});
    const struct {
        int button;
        const char* whileOpen;
    } cases[] = {{TFrmBtn2::IdBtnnew, "登録 更新- 削除-"},
                 {TFrmBtn2::IdBtnupdate, "追加- 登録 削除-"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whileOpen);
        std::string looksWhileOpen;
        EXPECT_TRUE(WithListShown(
            [&](HWND window, HWND view) {
                EXPECT_EQ(ButtonLooks(window), "追加 更新 削除");
                // Updating needs a selected row; adding takes no notice of it.
                SelectRows(view, {0});
                Click(Control(window, c.button));
                // The click has returned, so the pair dialog is closed and the buttons must be
                // back to their usual look.
                EXPECT_EQ(ButtonLooks(window), "追加 更新 削除");
            },
            {{kPickFolder, [&](HWND dialog) {
                  // The buttons are in the list window, which is reached here as the owner of the
                  // pair dialog.
                  looksWhileOpen = ButtonLooks(GetWindow(dialog, GW_OWNER));
                  Click(Control(dialog, TDlgPickFolder::IdCancelBtn));
              }}}));
        EXPECT_EQ(looksWhileOpen, c.whileOpen);
        EXPECT_EQ(StoredPairs(), TPairs{kSystem});
    }
}

TEST_F(TrgListTest, AddStoresTheTypedPairAndTheListShowsItExactly) {
    StorePairs({kMail});
    EXPECT_TRUE(WithListShown(
        [](HWND window, HWND view) {
            // Returns after the step below has filled in the dialog and pressed OK, so the list
            // can be checked at once.
            Click(Control(window, TFrmBtn2::IdBtnnew));
            EXPECT_EQ(Listed(view), (TPairs{kMail, kData}));
        },
        {{kPickFolder, [](HWND dialog) {
              SetText(Control(dialog, TDlgPickFolder::IdEditFolder), kData.targetFolder);
              SetText(Control(dialog, TDlgPickFolder::IdEditFile), kData.bkupFolder);
              Click(Control(dialog, TDlgPickFolder::IdOKBtn));
          }}}));
    EXPECT_EQ(StoredPairs(), (TPairs{kMail, kData}));
}

TEST_F(TrgListTest, UpdateEditsTheSelectedRowNearestTheTop) {
    StorePairs({Pair("1"), Pair("2"), Pair("3"), Pair("4"), Pair("5")});
    std::string shownSource, shownBackup;
    // The edited pair does not keep its place: pair 2 leaves the second row and comes back at the
    // end, in the view and in the store alike.
    const TPairs expected{Pair("1"), Pair("3"), Pair("4"), Pair("5"), {"C:\\source\\2", "F:\\新"}};
    EXPECT_TRUE(WithListShown(
        [&](HWND window, HWND view) {
            // Row 4 is named first, yet row 1 is the one edited: the position counts, not the
            // order of selecting.
            SelectRows(view, {4, 1});
            Click(Control(window, TFrmBtn2::IdBtnupdate));
            EXPECT_EQ(Listed(view), expected);
            EXPECT_EQ(ButtonLooks(window), "追加 更新 削除");
        },
        // The pair's folders do not exist: the dialog says so and opens all the same.
        {{L"#32770",
          [](HWND box) {
              EXPECT_NE(BoxText(box).find("C:\\source\\2"), std::string::npos) << BoxText(box);
              AnswerBox(box);
          }},
         {kPickFolder, [&](HWND dialog) {
              shownSource = TextOf(Control(dialog, TDlgPickFolder::IdEditFolder));
              shownBackup = TextOf(Control(dialog, TDlgPickFolder::IdEditFile));
              SetText(Control(dialog, TDlgPickFolder::IdEditFile), "F:\\新");
              Click(Control(dialog, TDlgPickFolder::IdOKBtn));
          }}}));
    EXPECT_EQ(shownSource, "C:\\source\\2");
    EXPECT_EQ(shownBackup, "E:\\backup\\2");
    EXPECT_EQ(StoredPairs(), expected);
}

TEST_F(TrgListTest, UpdateWithNothingSelectedOpensNothing) {
    StorePairs({kData, kMail});
    bool opened = false;
    // False is the good result here: the script still has its dialog step left because no dialog
    // opened.
    EXPECT_FALSE(WithListShown(
        [](HWND window, HWND) {
            Click(Control(window, TFrmBtn2::IdBtnupdate));
            EXPECT_EQ(ButtonLooks(window), "追加 更新 削除");
        },
        {{kPickFolder, [&](HWND dialog) {
              opened = true;
              // Only there so that a dialog opened by mistake is closed and the test fails without
              // hanging.
              Click(Control(dialog, TDlgPickFolder::IdCancelBtn));
          }}}));
    EXPECT_FALSE(opened);
    EXPECT_EQ(StoredPairs(), (TPairs{kData, kMail}));
}

// Escape presses nothing there; Enter presses the focused button, OK when it opens.
TEST_F(TrgListTest, RemoveDeletesTheSelectedRowsOnlyWhenConfirmed) {
    // Makes a step's action out of a button id.
    const auto press = [](int id) { return [id](HWND dialog) { Click(Control(dialog, id)); }; };
    const struct {
        const char* answer;
        std::vector<TModalScript::TStep> steps;
        TPairs remaining;
    } cases[] = {
        {"cancel", {{kConfirm, press(TOKRightDlg2::IdBtncancel)}}, {kData, kMail, kPhotos}},
        {"title bar",
         {{kConfirm, [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }}},
         {kData, kMail, kPhotos}},
        {"Tab then Enter",
         {{kConfirm, [](HWND) { PressKey(VK_TAB); }},
          {kConfirm, [](HWND) { PressKey(VK_RETURN); }}},
         {kData, kMail, kPhotos}},
        {"OK", {{kConfirm, press(TOKRightDlg2::IdOKBtn)}}, {kMail}},
        {"Escape, then Enter",
         {{kConfirm, [](HWND) { PressKey(VK_ESCAPE); }},
          {kConfirm, [](HWND) { PressKey(VK_RETURN); }}},
         {kMail}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The cases share one database and StorePairs only adds, so what the case before left is
        // deleted first.
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        StorePairs({kData, kMail, kPhotos});
        std::string question;
        std::vector<TModalScript::TStep> steps = c.steps;
        // A copy of the action, captured by value below. The wrapper takes the action's place in
        // steps, so calling it through there would call the wrapper itself without end.
        const TModalScript::TAction first = steps.front().action;
        steps.front().action = [&, first](HWND dialog) {
            // Read before the action runs, since the action may close the dialog.
            question = TextOf(Control(dialog, TOKRightDlg2::IdLabel1));
            first(dialog);
        };
        EXPECT_TRUE(WithListShown(
            [&](HWND window, HWND view) {
                // The first and last rows, so that a confirmed removal leaves the one between them
                // and shifted indexes would be noticed.
                SelectRows(view, {0, 2});
                Click(Control(window, TFrmBtn2::IdBtnremove));
                // The keyboard is back with the list, whichever way the question closed.
                EXPECT_EQ(GetActiveWindow(), window);
                EXPECT_EQ(Listed(view), c.remaining);
                EXPECT_EQ(ButtonLooks(window), "追加 更新 削除");
            },
            steps));
        EXPECT_EQ(question, "削除しますか？");
        EXPECT_EQ(StoredPairs(), c.remaining);
        // All three pairs remain exactly when the question was not confirmed, and that is when
        // Cancelled must be 1.
        EXPECT_EQ(confirm_.Cancelled(), c.remaining.size() == 3 ? 1 : 0);
    }
}

TEST_F(TrgListTest, RemovingOneOfTwoEqualPairsDeletesBothButDropsOnlyTheSelectedRow) {
    StorePairs({kData, kData, kMail});
    EXPECT_TRUE(WithListShown(
        [](HWND window, HWND view) {
            // Only the second row is selected. The store deletes by the pair's text, so both equal
            // pairs go there, while the view drops the one row; the two differ until the list is
            // next shown.
            SelectRows(view, {1});
            Click(Control(window, TFrmBtn2::IdBtnremove));
            EXPECT_EQ(Listed(view), (TPairs{kData, kMail}));
        },
        {{kConfirm, [](HWND d) { Click(Control(d, TOKRightDlg2::IdOKBtn)); }}}));
    EXPECT_EQ(StoredPairs(), TPairs{kMail});
}

TEST_F(TrgListTest, FailedRemoveCommitsNothingAndTheVisitedRowsStayDropped) {
    StorePairs({kData, kMail});
    EXPECT_TRUE(WithListShown(
        [](HWND window, HWND view) {
            // A row the store cannot encode, at the top, makes the walk's last delete fail.
            std::wstring source = L"C:\\😀", destination = L"D:\\b";
            // The zeroed item has index 0, so the row goes in at the top. It exists only in the
            // view and was never stored.
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.pszText = source.data();
            ListView_InsertItem(view, &item);
            ListView_SetItemText(view, 0, 1, destination.data());
            SelectRows(view, {0, 1, 2});
            Click(Control(window, TFrmBtn2::IdBtnremove));
            // The view has dropped all three rows although the deletes were not kept.
            EXPECT_EQ(Listed(view), TPairs{});
        },
        {{kConfirm, [](HWND d) { Click(Control(d, TOKRightDlg2::IdOKBtn)); }},
         {L"#32770", [](HWND box) {
              EXPECT_NE(BoxText(box).find("😀"), std::string::npos) << BoxText(box);
              AnswerBox(box);
          }}}));
    EXPECT_EQ(StoredPairs(), (TPairs{kData, kMail}));
    // Showing the list again reads the store and brings the two pairs back.
    EXPECT_TRUE(WithListShown([](HWND, HWND view) {
        EXPECT_EQ(Listed(view), (TPairs{kData, kMail}));
    }));
}

TEST(FrmBtn2Test, EachStateSetsOnlyWhatItsRowNames) {
    // From all three disabled with blank captions, a state shows what it changes.
    const std::vector<std::string> looks = {
        "登録- x- x-", "追加- x x", "x- 登録- x-", "x 更新- x", "x- x- x-", "x x x", "x- x- x-",
    };
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    // The index into looks is the state itself, and each state gets a new frame so that nothing
    // carries over from the one before.
    for (unsigned state = 0; state < looks.size(); ++state) {
        SCOPED_TRACE(state);
        TFrmBtn2 frame(parent, 0, 0, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
        for (HWND button : {frame.btnnew, frame.btnupdate, frame.btnremove}) {
            // An "x" that is still there afterwards means the state left the caption alone. For
            // state 1, "追加- x x" says that it names the first button without enabling it and
            // enables the other two. As all three begin disabled, a state that disables a button
            // looks the same as one that does not touch it.
            SetText(button, "x");
            EnableWindow(button, FALSE);
        }
        frame.SetButtonState(state);
        EXPECT_EQ(ButtonLooks(parent), looks[state]);
    }
    DestroyWindow(parent);
}

// The settings menu item and the tray's settings item open the target list modally; the first
// opening after a first start empties the status line's set-up prompt.
TEST(MainWindowSettingsTest, MenuAndTrayItemOpenTheTargetList) {
    for (const UINT item : {TfrmMain::IdS1Settings, TfrmMain::IdN5Settings}) {
        // New for each item, because the status line's prompt is there to be emptied only on a
        // first start.
        TemporarySettings settings; // a first start
        auto frmMain = std::make_unique<TfrmMain>();
        SendMessageW(frmMain->Handle(), WM_COMMAND, TfrmMain::IdN6Show, 0);
        bool modal = false;
        std::string status;
        TModalScript script(
            {{kTrgList, [&](HWND list) {
                  // A modal window disables its owner, so this is read while the list is still
                  // open.
                  modal = !IsWindowEnabled(frmMain->Handle());
                  wchar_t text[128] = L"";
                  // The status bar is found by its class among the main window's children, and
                  // part 0 holds the prompt. The text is read with the list open, so it must
                  // already have been emptied by then.
                  SendMessageW(FindWindowExW(frmMain->Handle(), nullptr, STATUSCLASSNAMEW, nullptr),
                               SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
                  status = Narrow(text);
                  PostMessageW(list, WM_CLOSE, 0, 0);
              }}});
        // Does not return until the script has closed the list, so the results can be checked
        // straight after.
        SendMessageW(frmMain->Handle(), WM_COMMAND, item, 0);
        EXPECT_TRUE(script.Finished()) << item;
        EXPECT_TRUE(modal) << item;
        EXPECT_EQ(status, "") << item;
        // Closing the main window ends the message loop: the next showing needs a loop again.
        frmMain.reset();
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
}

} // namespace
