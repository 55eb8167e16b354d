// The Win32 options window, driven through its controls' ids: the stored options shown, stored on
// OK, said when refused, and reached from the main window's menu and the tray menu.
#include "engine/CatchUp.h"
#include "engine/Options.h"
#include "system/win32/WideText.h"
#include "uFOptions.h"
#include "uFmain.h"

#include "TestSupport.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>
#include <windows.h>

namespace {

using TId = TfrmOptions::TControlId;
using TSettings = std::vector<std::pair<std::string, std::string>>;

constexpr wchar_t kOptions[] = L"TfrmOptions";
constexpr wchar_t kBox[] = L"#32770";
const TLocalDateTime kNow{2026, 12, 18, 9, 0, 0, 6};

void Store(const TSettings& settings) {
    for (const auto& [name, value] : settings)
        SetOption(name, value, kNow);
}

// The stored options as tovanel-run --settings names them.
std::string Stored() {
    const TBackupOptions stored = ReadBackupOptions();
    std::string texts;
    for (const char* name : {"keep-versions", "follow-source", "catch-up"})
        texts += (texts.empty() ? "" : " ") + OptionValueText(stored, name);
    return texts;
}

// A check box clicked as the user clicks it: it changes its mark, then tells the window.
void Check(HWND window, int id) {
    SendMessageW(Control(window, id), BM_CLICK, 0, 0);
}

// The controls as "name=state", a "-" after a control that takes no input.
std::string Shown(HWND window) {
    const std::pair<const char*, int> controls[] = {{"chkKeepVersions", TId::IdChkKeepVersions},
                                                    {"spnKeepDays", TId::IdSpnKeepDays},
                                                    {"chkKeepAlways", TId::IdChkKeepAlways},
                                                    {"chkFollowSource", TId::IdChkFollowSource},
                                                    {"chkCatchUp", TId::IdChkCatchUp}};
    std::string shown;
    for (const auto& [name, id] : controls) {
        const HWND control = Control(window, id);
        const std::string value = id == TId::IdSpnKeepDays                        ? TextOf(control)
                                  : IsDlgButtonChecked(window, id) == BST_CHECKED ? "1"
                                                                                  : "0";
        shown += std::string(shown.empty() ? "" : " ") + name + "=" + value +
                 (IsWindowEnabled(control) ? "" : "-");
    }
    return shown;
}

// Shows the window with the steps answering it and the boxes it opens; false unless all ran.
bool Show(TfrmOptions& form, std::vector<TModalScript::TStep> steps) {
    TModalScript script(std::move(steps));
    form.ShowModal(nullptr);
    EXPECT_EQ(script.UnexpectedBoxes(), std::vector<std::string>{});
    return script.Finished();
}

class OptionsWindowTest : public ::testing::Test {
protected:
    TemporarySettings settings_{TemporarySettings::WithTables};
    TfrmOptions form_;
};

TEST_F(OptionsWindowTest, ShowsTheStoredOptionsAtEachShowing) {
    const struct {
        TSettings stored;
        const char* shown;
    } cases[] = {
        {{}, "chkKeepVersions=0 spnKeepDays=30- chkKeepAlways=0- chkFollowSource=0- chkCatchUp=0"},
        {{{"keep-versions", "7"}, {"follow-source", "on"}, {"catch-up", "on"}},
         "chkKeepVersions=1 spnKeepDays=7 chkKeepAlways=0 chkFollowSource=1 chkCatchUp=1"},
        // The days last chosen stay offered while versions are kept always or not at all.
        {{{"keep-versions", "always"}, {"follow-source", "off"}},
         "chkKeepVersions=1 spnKeepDays=7- chkKeepAlways=1 chkFollowSource=0 chkCatchUp=1"},
    };
    for (const auto& c : cases) {
        Store(c.stored);
        std::string shown;
        EXPECT_TRUE(Show(form_, {{kOptions, [&shown](HWND window) {
                                      shown = Shown(window);
                                      EXPECT_EQ(TextOf(window), "オプション");
                                      Click(Control(window, TId::IdBtnCancel));
                                  }}}));
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(OptionsWindowTest, OkStoresWhatTheControlsShowAndCancelNothing) {
    EXPECT_TRUE(Show(form_, {{kOptions, [](HWND window) {
                                  Check(window, TId::IdChkKeepVersions);
                                  SetText(Control(window, TId::IdSpnKeepDays), "14");
                                  Check(window, TId::IdChkFollowSource);
                                  Check(window, TId::IdChkCatchUp);
                                  Click(Control(window, TId::IdBtnOK));
                              }}}));
    EXPECT_EQ(Stored(), "14 on on");
    EXPECT_TRUE(Show(form_, {{kOptions, [](HWND window) {
                                  Check(window, TId::IdChkKeepAlways);
                                  Check(window, TId::IdChkCatchUp);
                                  Click(Control(window, TId::IdBtnCancel));
                              }}}));
    EXPECT_EQ(Stored(), "14 on on");
}

// Following the source needs versions: its box takes no input and is cleared without them, and
// OK switches both off in an order the stored options take.
TEST_F(OptionsWindowTest, FollowingTheSourceIsOfferedOnlyWhileVersionsAreKept) {
    Store({{"keep-versions", "30"}, {"follow-source", "on"}});
    EXPECT_TRUE(Show(form_, {{kOptions, [](HWND window) {
                                  Check(window, TId::IdChkKeepVersions);
                                  EXPECT_EQ(Shown(window),
                                            "chkKeepVersions=0 spnKeepDays=30- chkKeepAlways=0- "
                                            "chkFollowSource=0- chkCatchUp=0");
                                  Check(window, TId::IdChkKeepVersions);
                                  Check(window, TId::IdChkKeepAlways);
                                  EXPECT_EQ(Shown(window),
                                            "chkKeepVersions=1 spnKeepDays=30- chkKeepAlways=1 "
                                            "chkFollowSource=0 chkCatchUp=0");
                                  Check(window, TId::IdChkKeepVersions);
                                  Click(Control(window, TId::IdBtnOK));
                              }}}));
    EXPECT_EQ(Stored(), "off off off");
}

// A number of days the options refuse, and a database that cannot be written: each is said, the
// window stays open with the choices, and nothing is stored until OK succeeds.
TEST_F(OptionsWindowTest, ARefusalIsSaidAndTheWindowKeepsTheChoices) {
    const struct {
        const char* name;
        const char* days;
        bool broken;
        const char* said; // the start of the box's text
    } cases[] = {
        {"no such number", "0", false, "keep-versions に指定できる値ではありません: 0 ("},
        {"no number", "", false, "keep-versions に指定できる値ではありません:  ("},
        {"database", "9", true, "Failed to open database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store({{"keep-versions", "30"}, {"catch-up", "off"}});
        std::string said;
        EXPECT_TRUE(Show(form_, {{kOptions,
                                  [&](HWND window) {
                                      if (c.broken)
                                          settings_.Break();
                                      SetText(Control(window, TId::IdSpnKeepDays), c.days);
                                      Check(window, TId::IdChkCatchUp);
                                      Click(Control(window, TId::IdBtnOK));
                                      EXPECT_TRUE(IsWindowVisible(window));
                                      EXPECT_EQ(
                                          Shown(window),
                                          "chkKeepVersions=1 spnKeepDays=" + std::string(c.days) +
                                              " chkKeepAlways=0 chkFollowSource=0 "
                                              "chkCatchUp=1");
                                      settings_.Mend();
                                      EXPECT_EQ(Stored(), "30 off off");
                                      SetText(Control(window, TId::IdSpnKeepDays), "12");
                                      Click(Control(window, TId::IdBtnOK));
                                  }},
                                 {kBox, [&said](HWND box) {
                                      said = BoxText(box);
                                      AnswerBox(box);
                                  }}}));
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        EXPECT_EQ(Stored(), "12 off on");
    }
}

// The main window ends the message loop when it goes: the next test needs a loop of its own.
class MainWindowOptionsTest : public ::testing::Test {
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

// Both menus open the window; catch-up stored there shows on the tray's item at once.
TEST_F(MainWindowOptionsTest, BothMenusOpenItAndTheTrayItemFollowsItsCatchUp) {
    TfrmMain frmMain;
    const HMENU run = GetSubMenu(GetMenu(frmMain.Handle()), 2);
    const HMENU tray = frmMain.TrayMenu();
    EXPECT_EQ(ItemText(run, TfrmMain::IdO1Options), "オプション(&O)...");
    EXPECT_EQ(ItemPosition(run, TfrmMain::IdO1Options),
              ItemPosition(run, TfrmMain::IdG1RunNow) + 1);
    EXPECT_EQ(ItemText(tray, TfrmMain::IdN10Options), "オプション");
    EXPECT_EQ(ItemPosition(tray, TfrmMain::IdN10Options),
              ItemPosition(tray, TfrmMain::IdN5Settings) + 1);

    const struct {
        UINT item;
        bool catchUp;
    } cases[] = {{TfrmMain::IdO1Options, true}, {TfrmMain::IdN10Options, false}};
    for (const auto& c : cases) {
        bool modal = false;
        TModalScript script({{kOptions, [&](HWND window) {
                                  modal = !IsWindowEnabled(frmMain.Handle());
                                  Check(window, TId::IdChkCatchUp);
                                  Click(Control(window, TId::IdBtnOK));
                              }}});
        SendMessageW(frmMain.Handle(), WM_COMMAND, c.item, 0);
        EXPECT_TRUE(script.Finished()) << c.item;
        EXPECT_TRUE(modal) << c.item;
        EXPECT_EQ(ReadCatchUpSetting().on, c.catchUp) << c.item;
        const UINT state = GetMenuState(tray, TfrmMain::IdN8CatchUp, MF_BYCOMMAND);
        EXPECT_EQ((state & MF_CHECKED) != 0, c.catchUp) << c.item;
    }
}

} // namespace
