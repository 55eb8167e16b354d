// The Win32 restore window, driven through its controls' ids over a backup made by hand: a
// current copy and one run's versions. What it lists at each moment and folder, what a restore
// writes and asks, the refusal while a backup runs, and both menus that open it.
#include "ListView.h"
#include "engine/FilePrimitives.h"
#include "engine/VersionsFolder.h"
#include "system/RunLock.h"
#include "system/win32/WideText.h"
#include "uFRestore.h"
#include "uFmain.h"
#include "ui/RestoreRules.h"

#include "TestSupport.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using TId = TfrmRestore::TControlId;
using TTexts = std::vector<std::string>;

constexpr wchar_t kRestore[] = L"TfrmRestore";
constexpr wchar_t kBox[] = L"#32770";
constexpr char kCopy[] = "仕事の書類";
constexpr char kRunFolder[] = "2026-03-02_090000";
constexpr char kBeforeRun[] = "2026-03-02 09:00:00 の実行の前";
constexpr char kKeptByRun[] = "2026-03-02 09:00:00 の実行で保存";
// Noon UTC of 2026-01-15, 02-01, 03-05 and 03-10: the same days in any time zone.
constexpr std::int64_t kJanuary15 = 1768478400;
constexpr std::int64_t kFebruary1 = 1769947200;
constexpr std::int64_t kMarch5 = 1772712000;
constexpr std::int64_t kMarch10 = 1773144000;

void WriteFile(const std::string& path, const std::string& content, std::int64_t modified) {
    fs::create_directories(PathOf(path).parent_path());
    std::ofstream(PathOf(path), std::ios::binary) << content;
    SetModifiedTime(path, modified);
}

TTexts ComboTexts(HWND combo) {
    TTexts texts;
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::wstring text(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) + 1, L'\0');
        text.resize(SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data())));
        texts.push_back(Narrow(text));
    }
    return texts;
}

// A choice in a drop-down, as the user makes it: the combo tells the window.
void Choose(HWND window, int id, int index) {
    const HWND combo = Control(window, id);
    SendMessageW(combo, CB_SETCURSEL, index, 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

// The list's rows as "name|size|kept by" (the times follow the zone the test runs in).
TTexts Rows(HWND window) {
    const HWND view = Control(window, TId::IdLvEntries);
    TTexts rows;
    for (int row = 0; row < RowCount(view); ++row)
        rows.push_back(CellText(view, row, 0) + "|" + CellText(view, row, 2) + "|" +
                       CellText(view, row, 3));
    return rows;
}

// The row selected and focused, as a click leaves it.
void ClickRow(HWND window, int row) {
    const HWND view = Control(window, TId::IdLvEntries);
    ListView_SetItemState(view, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(view);
}

std::string Folder(HWND window) {
    return TextOf(Control(window, TId::IdLblFolder));
}

bool Enabled(HWND window, int id) {
    return IsWindowEnabled(Control(window, id)) != FALSE;
}

// The icon a message box shows: "information", "warning" or another.
std::string BoxIcon(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
            continue;
        const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        if (icon == LoadIconW(nullptr, IDI_INFORMATION))
            return "information";
        if (icon == LoadIconW(nullptr, IDI_WARNING))
            return "warning";
        return "other";
    }
    return "none";
}

struct TSaid {
    std::string text;
    std::string icon;
};

// A step that reads the box and answers it with the button.
TModalScript::TStep Answer(TSaid& said, int button = IDOK) {
    return {kBox, [&said, button](HWND box) {
                said = {BoxText(box), BoxIcon(box)};
                SendMessageW(box, WM_COMMAND, button, 0);
            }};
}

TModalScript::TStep CloseWindow() {
    return {kRestore, [](HWND window) { Click(Control(window, TId::IdBtnClose)); }};
}

class RestoreWindowTest : public ::testing::Test {
protected:
    // A source with a newer file than the backup's, its current copy, and the versions one run
    // at 2026-03-02 09:00 kept: the report as it was before it and a photo folder older still.
    RestoreWindowTest() {
        WriteFile(Source("報告書.txt"), "newest!", kMarch10);
        WriteFile(Copy("報告書.txt"), "current", kMarch5);
        WriteFile(Copy("写真/海.jpg"), "sea", kJanuary15);
        EXPECT_TRUE(PrepareVersionsFolder(files::OpenFolderPath(destination_)));
        WriteFile(Versions() + "/" + kRunFolder + "/" + kCopy + "/報告書.txt", "old", kFebruary1);
        StorePairs({pair_, {root_.Path("外したドライブ"), root_.Path("無い控え")}});
        form_.SetFolderPicker([this](HWND owner) {
            EXPECT_EQ(owner, form_.Handle());
            ++picks_;
            return picked_;
        });
    }

    std::string Source(const std::string& relative) const {
        return pair_.targetFolder + "/" + relative;
    }
    std::string Copy(const std::string& relative) const {
        return destination_ + "/" + kCopy + "/" + relative;
    }
    std::string Versions() const { return destination_ + "/.tovanel-versions"; }

    // Shows the window with the steps answering it; false unless all ran.
    bool Show(std::vector<TModalScript::TStep> steps) {
        TModalScript script(std::move(steps));
        form_.ShowModal(nullptr);
        EXPECT_EQ(script.UnexpectedBoxes(), TTexts{});
        return script.Finished();
    }

    TemporarySettings settings_{TemporarySettings::WithTables};
    TemporaryDirectory root_;
    const std::string destination_ = root_.Path("控え");
    const TBackupPair pair_{root_.Path(kCopy), destination_};
    std::optional<std::string> picked_;
    int picks_ = 0;
    TfrmRestore form_;
};

const TTexts kLatestTop{"写真/||現在のコピー", "報告書.txt|7 バイト|現在のコピー"};
const TTexts kBeforeRunTop{"写真/||現在のコピー", "報告書.txt|3 バイト|" + std::string(kKeptByRun)};
const TTexts kPhotos{"海.jpg|3 バイト|現在のコピー"};

// The pairs and moments offered; a moment shows its content in the folder browsed, another pair
// its top folder, a destination not there nothing.
TEST_F(RestoreWindowTest, ListsTheBackupAsItStoodAtTheChosenMoment) {
    EXPECT_TRUE(Show(
        {{kRestore,
          [this](HWND window) {
              EXPECT_EQ(TextOf(window), "復元");
              EXPECT_EQ(ComboTexts(Control(window, TId::IdCbPair)),
                        (TTexts{pair_.targetFolder + " → " + destination_,
                                root_.Path("外したドライブ") + " → " + root_.Path("無い控え")}));
              EXPECT_EQ(ComboTexts(Control(window, TId::IdCbPoint)),
                        (TTexts{"最新のコピー", kBeforeRun}));
              EXPECT_EQ(TextOf(Control(window, TId::IdCbPoint)), "最新のコピー");
              EXPECT_EQ(Folder(window), "/");
              EXPECT_FALSE(Enabled(window, TId::IdBtnUp));
              EXPECT_EQ(Rows(window), kLatestTop);
              Choose(window, TId::IdCbPoint, 1);
              EXPECT_EQ(Rows(window), kBeforeRunTop);
              ClickRow(window, 0);
              PressKey(VK_RETURN);
          }},
         {kRestore,
          [](HWND window) {
              EXPECT_EQ(Folder(window), "/写真");
              Choose(window, TId::IdCbPoint, 0);
              EXPECT_EQ(Folder(window), "/写真");
              EXPECT_EQ(Rows(window), kPhotos);
              Choose(window, TId::IdCbPair, 1);
              EXPECT_EQ(ComboTexts(Control(window, TId::IdCbPoint)), TTexts{"最新のコピー"});
              EXPECT_EQ(Folder(window), "/");
              EXPECT_EQ(Rows(window), TTexts{});
              Choose(window, TId::IdCbPair, 0);
              EXPECT_EQ(Folder(window), "/");
              EXPECT_EQ(Rows(window), kLatestTop);
          }},
         CloseWindow()}));
}

TEST_F(RestoreWindowTest, AFolderIsEnteredByEnterOrDoubleClickAndLeftByUp) {
    const struct {
        const char* gesture;
        void (*enter)(HWND view);
    } cases[] = {
        {"Enter", [](HWND) { PressKey(VK_RETURN); }},
        {"double-click",
         [](HWND view) {
             RECT row;
             ListView_GetItemRect(view, 0, &row, LVIR_LABEL);
             SendMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON,
                          MAKELPARAM(row.left + 4, row.top + 4));
             SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(row.left + 4, row.top + 4));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gesture);
        EXPECT_TRUE(Show({{kRestore,
                           [&c](HWND window) {
                               ClickRow(window, 0);
                               c.enter(Control(window, TId::IdLvEntries));
                           }},
                          {kRestore,
                           [](HWND window) {
                               EXPECT_EQ(Folder(window), "/写真");
                               EXPECT_EQ(Rows(window), kPhotos);
                               Click(Control(window, TId::IdBtnUp));
                               EXPECT_EQ(Folder(window), "/");
                               EXPECT_EQ(Rows(window), kLatestTop);
                               EXPECT_FALSE(Enabled(window, TId::IdBtnUp));
                           }},
                          CloseWindow()}));
    }
}

// With nothing selected the folder browsed goes, under its own name, as it stood at the moment.
TEST_F(RestoreWindowTest, RestoresToAPickedFolderAsOfTheMoment) {
    const TemporaryDirectory picked;
    picked_ = picked.Path();
    TSaid done;
    EXPECT_TRUE(Show({{kRestore,
                       [](HWND window) {
                           Choose(window, TId::IdCbPoint, 1);
                           Click(Control(window, TId::IdBtnRestoreTo));
                       }},
                      Answer(done),
                      CloseWindow()}));
    EXPECT_EQ(picks_, 1);
    EXPECT_EQ(done.text, "復元したファイル: 2 件");
    EXPECT_EQ(done.icon, "information");
    EXPECT_EQ(ReadFileBytes(picked.Path(kCopy + std::string("/報告書.txt"))), "old");
    EXPECT_EQ(ReadFileBytes(picked.Path(kCopy + std::string("/写真/海.jpg"))), "sea");
}

// The file in the source place is newer than the one restored: the window asks, holding every
// control and its close box meanwhile. No keeps it, yes keeps it in the versions and brings the
// older one back, cancel does nothing.
TEST_F(RestoreWindowTest, RestoringOverANewerSourceFileAsksFirst) {
    const struct {
        const char* name;
        int answer;
        const char* said; // nothing: no account
        const char* source;
        std::size_t moments;
    } cases[] = {
        {"no", IDNO, "復元したファイル: 0 件\n上書きしなかったファイル: 1 件", "newest!", 2},
        {"cancel", IDCANCEL, nullptr, "newest!", 2},
        {"yes", IDYES,
         "復元したファイル: 1 件\n上書き前の内容をバックアップ先に古い版として残したファイル: 1 件",
         "old", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSaid asked;
        TSaid done;
        std::vector<TModalScript::TStep> steps{
            {kRestore,
             [](HWND window) {
                 Choose(window, TId::IdCbPoint, 1);
                 ClickRow(window, 1);
                 Click(Control(window, TId::IdBtnRestoreHere));
             }},
            {kBox, [&](HWND box) {
                 const HWND window = GetWindow(box, GW_OWNER);
                 for (const int id : {TId::IdCbPair, TId::IdCbPoint, TId::IdBtnUp, TId::IdLvEntries,
                                      TId::IdBtnRestoreHere, TId::IdBtnRestoreTo, TId::IdBtnClose})
                     EXPECT_FALSE(Enabled(window, id)) << id;
                 EXPECT_TRUE(IsWindowVisible(Control(window, TId::IdLblBusy)));
                 SendMessageW(window, WM_CLOSE, 0, 0);
                 EXPECT_TRUE(form_.Modal());
                 asked = {BoxText(box), BoxIcon(box)};
                 SendMessageW(box, WM_COMMAND, c.answer, 0);
             }}};
        if (c.said != nullptr)
            steps.push_back(Answer(done));
        steps.push_back({kRestore, [&c](HWND window) {
                             EXPECT_FALSE(IsWindowVisible(Control(window, TId::IdLblBusy)));
                             EXPECT_TRUE(Enabled(window, TId::IdBtnRestoreHere));
                             EXPECT_EQ(ComboTexts(Control(window, TId::IdCbPoint)).size(),
                                       c.moments);
                             EXPECT_EQ(TextOf(Control(window, TId::IdCbPoint)), kBeforeRun);
                             EXPECT_TRUE(IsRowSelected(Control(window, TId::IdLvEntries), 1));
                             Click(Control(window, TId::IdBtnClose));
                         }});
        EXPECT_TRUE(Show(std::move(steps)));
        EXPECT_EQ(asked.text, RestoreQuestionText(1, true));
        EXPECT_EQ(done.text, c.said != nullptr ? c.said : "");
        EXPECT_EQ(ReadFileBytes(Source("報告書.txt")), c.source);
    }
    // What the yes replaced, in a run folder of its own beside the versions folder's mark.
    std::vector<std::string> kept;
    for (const auto& run : fs::directory_iterator(PathOf(Versions())))
        if (run.is_directory() && run.path().filename().u8string() != kRunFolder)
            kept.push_back(ReadFileBytes(TextOf(run.path()) + "/" + kCopy + "/報告書.txt"));
    EXPECT_EQ(kept, TTexts{"newest!"});
}

TEST_F(RestoreWindowTest, IsRefusedWhileABackupRuns) {
    const auto runLock = TakeRunLock(SettingsDatabasePath());
    ASSERT_NE(runLock, nullptr);
    TSaid said;
    EXPECT_TRUE(Show({{kRestore,
                       [](HWND window) {
                           ClickRow(window, 1);
                           Click(Control(window, TId::IdBtnRestoreHere));
                       }},
                      Answer(said),
                      CloseWindow()}));
    EXPECT_EQ(said.text, kRestoreWhileRunningText);
    EXPECT_EQ(said.icon, "warning");
    EXPECT_EQ(ReadFileBytes(Source("報告書.txt")), "newest!");
}

// The main window ends the message loop when it goes: the next test needs a loop of its own.
class MainWindowRestoreTest : public ::testing::Test {
protected:
    void TearDown() override {
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    TemporarySettings settings_{TemporarySettings::WithTables};
};

std::string ItemText(HMENU menu, UINT id) {
    wchar_t text[64] = L"";
    GetMenuStringW(menu, id, text, 64, MF_BYCOMMAND);
    return Narrow(text);
}

int ItemPosition(HMENU menu, UINT id) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        if (GetMenuItemID(menu, i) == id)
            return i;
    return -1;
}

TEST_F(MainWindowRestoreTest, BothMenusOpenItRightAfterTheOptions) {
    TfrmMain frmMain;
    const HMENU run = GetSubMenu(GetMenu(frmMain.Handle()), 2);
    const HMENU tray = frmMain.TrayMenu();
    const struct {
        HMENU menu;
        UINT options;
        UINT item;
        const char* text;
    } cases[] = {{run, TfrmMain::IdO1Options, TfrmMain::IdE1Restore, "復元(&E)..."},
                 {tray, TfrmMain::IdN10Options, TfrmMain::IdN11Restore, "復元"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ItemText(c.menu, c.item), c.text);
        EXPECT_EQ(ItemPosition(c.menu, c.item), ItemPosition(c.menu, c.options) + 1);
        bool modal = false;
        TModalScript script({{kRestore, [&](HWND window) {
                                  modal = !IsWindowEnabled(frmMain.Handle());
                                  Click(Control(window, TId::IdBtnClose));
                              }}});
        SendMessageW(frmMain.Handle(), WM_COMMAND, c.item, 0);
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(modal);
    }
}

} // namespace
