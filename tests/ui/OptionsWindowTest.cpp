// The options window: the stored options shown, stored on OK, said when refused, and reached from
// the main window's menu and the tray menu.
#include "UiTestSupport.h"

#include "CountingIndicator.h"
#include "engine/CatchUp.h"
#include "engine/Options.h"
#include "ui/qt/uFOptions.h"
#include "ui/qt/uFmain.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QSpinBox>

namespace {

// A fixed time handed both to SetOption and to the main window's clock, so no result here depends
// on the day the tests run.
const TLocalDateTime kNow{2026, 12, 18, 9, 0, 0, 6};

QCheckBox* Box(QWidget* d, const char* name) {
    return Find<QCheckBox>(d, name);
}

QSpinBox* Days(QWidget* d) {
    return Find<QSpinBox>(d, "spnKeepDays");
}

// The controls as "name=state", a "-" after a control that takes no input.
std::string Shown(QWidget* d) {
    // isEnabled() is also false when a parent is disabled, so the mark tells whether the user
    // could really use the control. A disabled spin box holding 30 gives "spnKeepDays=30-".
    const auto state = [](QWidget* control, const std::string& value) {
        return control->objectName().toStdString() + "=" + value +
               (control->isEnabled() ? "" : "-");
    };
    std::string shown =
        state(Box(d, "chkKeepVersions"), Box(d, "chkKeepVersions")->isChecked() ? "1" : "0");
    shown += " " + state(Days(d), std::to_string(Days(d)->value()));
    for (const char* name : {"chkKeepAlways", "chkFollowSource", "chkCatchUp"})
        shown += " " + state(Box(d, name), Box(d, name)->isChecked() ? "1" : "0");
    return shown;
}

// The stored options as tovanel-run --settings names them.
std::string Stored() {
    // All options are read once and then put into words, separated by blanks in the fixed order
    // versions, source, catch-up, as in "14 on on".
    const TBackupOptions stored = ReadBackupOptions();
    std::string texts;
    for (const char* name : {"keep-versions", "follow-source", "catch-up"})
        texts += (texts.empty() ? "" : " ") + OptionValueText(stored, name);
    return texts;
}

// Stores the settings one at a time in the order given. Following the source depends on versions
// being kept, so callers put keep-versions first.
void Store(const std::vector<std::pair<std::string, std::string>>& settings) {
    for (const auto& [name, value] : settings)
        SetOption(name, value, kNow);
}

class OptionsWindowTest : public ::testing::Test {
protected:
    // Shows the window modally with the action inside its loop; its result.
    int Show(TModalScript::TAction action) {
        // The action has to close the window itself, since ExecModal() returns only then.
        // Finished() then confirms that the action was run and the result is not from a window
        // that never showed.
        TModalScript script({std::move(action)});
        const int result = AppDialogs::ExecModal(window);
        EXPECT_TRUE(script.Finished());
        return result;
    }

    // Comes before the window so that the temporary settings are in place when it is constructed
    // and still there when it is destroyed.
    TemporarySettings settings{TemporarySettings::WithTables};
    TfrmOptions window;
};

TEST_F(OptionsWindowTest, ShowsTheStoredOptionsAtEachShowing) {
    // The rows build on each other, because Store() changes only the names it is given. The third
    // row still shows 7 days and catch-up on from the second, and the first shows the defaults
    // with nothing stored.
    const struct {
        std::vector<std::pair<std::string, std::string>> stored;
        const char* shown;
    } cases[] = {
        {{}, "chkKeepVersions=0 spnKeepDays=30- chkKeepAlways=0- chkFollowSource=0- chkCatchUp=0"},
        {{{"keep-versions", "7"}, {"follow-source", "on"}, {"catch-up", "on"}},
         "chkKeepVersions=1 spnKeepDays=7 chkKeepAlways=0 chkFollowSource=1 chkCatchUp=1"},
        // The days last chosen stay offered while versions are kept always or not at all.
        {{{"keep-versions", "always"}, {"follow-source", "off"}},
         "chkKeepVersions=1 spnKeepDays=7- chkKeepAlways=1 chkFollowSource=0 chkCatchUp=1"},
        {{{"keep-versions", "off"}, {"catch-up", "off"}},
         "chkKeepVersions=0 spnKeepDays=7- chkKeepAlways=0- chkFollowSource=0- chkCatchUp=0"},
    };
    EXPECT_EQ(window.windowTitle(), QStringLiteral("オプション"));
    for (const auto& c : cases) {
        Store(c.stored);
        std::string shown;
        // The same window object is shown for each row, so matching texts mean it reads the
        // options anew at each showing. Cancel keeps the showing itself from storing anything.
        Show([&shown](QWidget* d) {
            shown = Shown(d);
            Click(d, "btnCancel");
        });
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(OptionsWindowTest, OkStoresWhatTheControlsShowAndCloses) {
    const int result = Show([](QWidget* d) {
        // Versions are ticked first because the box for following the source takes no input
        // without them. All three boxes start unticked, so one click each turns them on.
        Click(d, "chkKeepVersions");
        Days(d)->setValue(14);
        Click(d, "chkFollowSource");
        Click(d, "chkCatchUp");
        Click(d, "btnOK");
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Stored(), "14 on on");
    EXPECT_TRUE(ReadCatchUpSetting().on);

    // Nothing but the always box is touched, so the two other options must come through from the
    // first showing; only "14" turns into "always".
    Show([](QWidget* d) {
        Click(d, "chkKeepAlways");
        Click(d, "btnOK");
    });
    EXPECT_EQ(Stored(), "always on on");
}

// Following the source needs versions: its box takes no input and is cleared without them, and
// OK switches both off in an order the stored options take.
TEST_F(OptionsWindowTest, FollowingTheSourceIsOfferedOnlyWhileVersionsAreKept) {
    Store({{"keep-versions", "30"}, {"follow-source", "on"}});
    Show([](QWidget* d) {
        Click(d, "chkKeepVersions");
        EXPECT_EQ(Shown(d), "chkKeepVersions=0 spnKeepDays=30- chkKeepAlways=0- "
                            "chkFollowSource=0- chkCatchUp=0");
        // Ticking versions again brings back the 30 days but not the tick for following the
        // source, which was cleared and not merely disabled.
        Click(d, "chkKeepVersions");
        EXPECT_EQ(Shown(d), "chkKeepVersions=1 spnKeepDays=30 chkKeepAlways=0 "
                            "chkFollowSource=0 chkCatchUp=0");
        Click(d, "chkKeepVersions");
        Click(d, "btnOK");
    });
    EXPECT_EQ(Stored(), "off off off");
}

TEST_F(OptionsWindowTest, DaysTakeInputOnlyWithoutKeepingAlwaysAndStayWithinTheirRange) {
    Show([](QWidget* d) {
        EXPECT_EQ(Days(d)->minimum(), 1);
        EXPECT_EQ(Days(d)->maximum(), 36500);
        // With nothing stored versions are off and the days disabled, so this click has to come
        // first. The label next to the days is enabled and disabled along with them.
        Click(d, "chkKeepVersions");
        EXPECT_TRUE(Days(d)->isEnabled());
        EXPECT_TRUE(Find<QWidget>(d, "lblDays")->isEnabled());
        Click(d, "chkKeepAlways");
        EXPECT_FALSE(Days(d)->isEnabled());
        EXPECT_FALSE(Find<QWidget>(d, "lblDays")->isEnabled());
        Click(d, "btnCancel");
    });
}

TEST_F(OptionsWindowTest, AFailingDatabaseIsSaidAndTheWindowKeepsTheChoices) {
    Store({{"keep-versions", "30"}});
    TMessageRecorder boxes;
    Show([this, &boxes](QWidget* d) {
        // Broken only once the window is open, so the options were loaded properly and it is the
        // storing on OK that fails. Two changed options still give a single box.
        settings.Break();
        Click(d, "chkKeepAlways");
        Click(d, "chkCatchUp");
        Click(d, "btnOK");
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(d->isVisible()) << "open for another try";
        EXPECT_EQ(Shown(d), "chkKeepVersions=1 spnKeepDays=30- chkKeepAlways=1 "
                            "chkFollowSource=0 chkCatchUp=1");
        // The second OK stores the very choices left in the controls, with nothing entered again,
        // and adds no further box.
        settings.Mend();
        Click(d, "btnOK");
    });
    EXPECT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(Stored(), "always off on");
}

TEST_F(OptionsWindowTest, CancelStoresNothing) {
    Store({{"keep-versions", "30"}, {"follow-source", "on"}});
    // Each of the three stored options is changed in the controls, so one that was written at the
    // click and not on OK would show in the stored text.
    const int result = Show([](QWidget* d) {
        Click(d, "chkFollowSource");
        Click(d, "chkKeepAlways");
        Click(d, "chkCatchUp");
        Click(d, "btnCancel");
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(Stored(), "30 on off");
}

// Both menus open the window; catch-up stored there shows on the tray's item at once.
TEST_F(OptionsWindowTest, BothMenusOpenItAndTheTrayItemFollowsItsCatchUp) {
    // These tests do not use the main window's fixture, so the tray override is set here and put
    // back by hand at the end.
    TfrmMain::SetTrayAvailableForTesting(1);
    TCountingIndicator indicator;
    TfrmMain frmMain(TMainWindowSystem{&indicator, [] { return kNow; }, {}});
    // Only the options window is handed over; the test triggers no item that would need one of the
    // others.
    frmMain.SetWindows(nullptr, nullptr, nullptr, &window, nullptr);
    QAction* catchUpItem = Find<QAction>(&frmMain, "N8");
    EXPECT_EQ(Find<QAction>(&frmMain, "O1")->text(), QStringLiteral("オプション(&O)..."));
    EXPECT_EQ(Find<QAction>(&frmMain, "N10")->text(), QStringLiteral("オプション"));
    // An item absent from its menu has index -1, which can never be one more than its neighbour's,
    // so this checks presence as well as place.
    const QList<QAction*> tray = Find<QMenu>(&frmMain, "PopupMenu1")->actions();
    EXPECT_EQ(tray.indexOf(Find<QAction>(&frmMain, "N10")),
              tray.indexOf(Find<QAction>(&frmMain, "N5")) + 1);
    const QList<QAction*> run = Find<QMenu>(&frmMain, "R1")->actions();
    EXPECT_EQ(run.indexOf(Find<QAction>(&frmMain, "O1")),
              run.indexOf(Find<QAction>(&frmMain, "G1")) + 1);

    // The rows depend on their order: each click flips catch-up, so O1 turns it on from the
    // default and N10 turns it off again.
    const struct {
        const char* item;
        bool catchUp;
    } cases[] = {{"O1", true}, {"N10", false}};
    for (const auto& c : cases) {
        TModalScript script({[](QWidget* d) {
            EXPECT_EQ(d->objectName(), QStringLiteral("frmOptions"));
            Click(d, "chkCatchUp");
            Click(d, "btnOK");
        }});
        // Returns only after the options window has closed, so the stored value and the tray's
        // tick can be compared directly afterwards.
        Find<QAction>(&frmMain, c.item)->trigger();
        EXPECT_TRUE(script.Finished()) << c.item;
        EXPECT_EQ(ReadCatchUpSetting().on, c.catchUp) << c.item;
        EXPECT_EQ(catchUpItem->isChecked(), c.catchUp) << c.item;
    }
    TfrmMain::SetTrayAvailableForTesting(-1);
}

} // namespace
