/*
 * Drives the real TfrmMain through its public methods, actions and button, and checks status text,
 * window visibility, message boxes, balloons and the rows left in the settings database. A fixture
 * supplies temporary settings, a counting indicator and a settable clock, and Start() builds a
 * window on them, so a test arranges settings and clock first and starts the window afterwards.
 * Seconds do not pass by waiting: tests call CheckSchedule() by hand as ticks. The AppDialogs
 * tests at the end need no main window and check the message box helpers by themselves.
 */
#include "UiTestSupport.h"

#include "CountingIndicator.h"

#include "engine/CatchUp.h"
#include "store/SettingsDatabase.h"
#include "ui/qt/uFmain.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <chrono>
#include <fstream>
#include <future>
#include <sys/stat.h>

namespace {

// Expected status texts, written out here and not taken from the window's code, so a changed
// wording there fails these comparisons.
const QString AutoOn = QStringLiteral("現在自動実行中です");
const QString AutoOff = QStringLiteral("自動実行を停止しています");
const QString Running = QStringLiteral("バックアップを実行しています");
const QString FirstRunPrompt = QStringLiteral("バックアップ情報を設定してください");
const QString Unreadable = QStringLiteral("スケジュールを読み込めません");

class MainWindowTest : public ::testing::Test {
protected:
    // The override is static and not part of a window, so it has to be set before Start() and put
    // back by the destructor; otherwise it would carry over into tests that follow.
    MainWindowTest() { TfrmMain::SetTrayAvailableForTesting(1); }
    ~MainWindowTest() override { TfrmMain::SetTrayAvailableForTesting(-1); }

    // A main window started on the settings of `settings`, with the indicator and clock faked.
    std::unique_ptr<TfrmMain> Start() {
        // The window gets a pointer to the fixture's indicator and a clock that reads `now` at
        // each call, so a test may change `now` after the start. Both belong to the fixture, which
        // outlives the window held by the test body.
        return std::make_unique<TfrmMain>(
            TMainWindowSystem{&indicator, [this] { return now; }, {}});
    }
    QAction* Action(TfrmMain& window, const char* name) { return Find<QAction>(&window, name); }
    void StoreSchedule(const std::string& type, const std::string& week, const std::string& month,
                       const std::string& time) {
        // Uses a connection of its own, so the window under test learns of the schedule only by
        // reading the database. The type must be numeric text, because std::stoi throws on
        // anything else.
        auto db = OpenSettingsDatabase();
        db->StartTransaction();
        SettingsCatalogue::ReplaceSchedule(*db, std::stoi(type), week, month, time);
        db->CommitTransaction();
    }
    std::string MakeFolder(const std::string& name) {
        const std::string path = settings.Path() + "/" + name;
        // Creates one level only, so a parent must be made before its child. The result of mkdir
        // is ignored, which lets a test call this again for an existing folder just to get its
        // path.
        mkdir(path.c_str(), 0755);
        return path;
    }
    void AddPair(const std::string& source, const std::string& destination) {
        auto db = OpenSettingsDatabase();
        SettingsCatalogue::InsertPair(*db, {source, destination});
    }
    // A pair whose copy fails for one entry: a folder stands where the source has a file.
    void AddPairWithOneClash() {
        // The copy of "src" lands in "dst/src", so the file "src/clash" meets the folder
        // "dst/src/clash". The two folders are made in that order because MakeFolder does not
        // create parents.
        const std::string source = MakeFolder("src");
        std::ofstream(source + "/clash") << "file";
        AddPair(source, MakeFolder("dst"));
        MakeFolder("dst/src");
        MakeFolder("dst/src/clash");
    }
    // Counts through a fresh connection, so it sees what the runs have committed. The tests expect
    // one row for each run.
    size_t HistoryRows() {
        auto db = OpenSettingsDatabase();
        return SettingsCatalogue::ListHistory(*db).size();
    }

    // Declared first and therefore destroyed last of the three, after the indicator and the clock.
    TemporarySettings settings{TemporarySettings::WithTables};
    TCountingIndicator indicator;
    TLocalDateTime now{2024, 5, 1, 12, 0, 0, 4};
};

// What the two menu pairs, the button and the timer should look like in one mode. The constants
// below fill it by position, so a reordered field would silently change their meaning.
struct TAutoRunState {
    bool a1Enabled, a1Checked, b1Enabled, b1Checked, n3Enabled, n3Checked, n4Enabled, n4Checked;
    QString caption;
    bool green;
    bool timer;
};

// Compares all of it at once, so a control that was forgotten in a mode switch shows up. The
// window must own actions with these four names, since the pointers are used straight away.
void ExpectState(TfrmMain& window, const TAutoRunState& s) {
    auto action = [&](const char* name) { return window.findChild<QAction*>(name); };
    EXPECT_EQ(action("A1")->isEnabled(), s.a1Enabled);
    EXPECT_EQ(action("A1")->isChecked(), s.a1Checked);
    EXPECT_EQ(action("B1")->isEnabled(), s.b1Enabled);
    EXPECT_EQ(action("B1")->isChecked(), s.b1Checked);
    EXPECT_EQ(action("N3")->isEnabled(), s.n3Enabled);
    EXPECT_EQ(action("N3")->isChecked(), s.n3Checked);
    EXPECT_EQ(action("N4")->isEnabled(), s.n4Enabled);
    EXPECT_EQ(action("N4")->isChecked(), s.n4Checked);
    // An unchecked item shows no empty check box.
    for (const char* name : {"A1", "B1", "N3", "N4"})
        EXPECT_EQ(action(name)->isCheckable(), action(name)->isChecked()) << name;
    auto* button = window.findChild<QPushButton*>("cxBtnAuto");
    EXPECT_EQ(button->text(), s.caption);
    // Only pure green counts as the on colour; with green expected false, whatever other colour
    // the button has passes.
    EXPECT_EQ(button->palette().color(QPalette::Button) == QColor(0, 255, 0), s.green);
    auto* timer = Find<QTimer>(&window, "Timer1");
    EXPECT_TRUE(timer && timer->isActive() == s.timer);
}

// While automatic mode is on, the items that switch it on (A1 and N3) are ticked and disabled, and
// those that switch it off (B1 and N4) are enabled. The caption names what the next click does,
// here stopping.
const TAutoRunState OnState{
    false, true, true, false, false, true, true, false, QStringLiteral("自動実行停止"), true, true};
// The mirror image of OnState: each enabled and checked flag is reversed, the button loses its
// green and the timer stands still.
const TAutoRunState OffState{
    true, false, false, true, true, false, false, true, QStringLiteral("自動実行"), false, false};
TEST_F(MainWindowTest, FirstStartCreatesTablesPromptsUntilSettingsAreOpened) {
    TemporaryDirectory fresh;
    // Leads the window away from the fixture's prepared tables to an empty directory, so it has to
    // create the database itself. `fresh` is declared before the window and so outlives it.
    SetSettingsDirectoryForTesting(fresh.Path());
    auto window = Start();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(fresh.Path("kwbackup.db"))));
    EXPECT_TRUE(window->isHidden()) << "automatic mode hides the window again";
    EXPECT_EQ(window->StatusText(), AutoOn);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Brevalo 「データバックアップ」"));

    window->ShowMainWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->StatusText(), FirstRunPrompt);
    // Hiding and showing again proves that merely having displayed the prompt does not use it up.
    window->HideMainWindow();
    window->ShowMainWindow();
    EXPECT_EQ(window->StatusText(), FirstRunPrompt) << "every showing while the flag is set";

    // Opening the settings empties the text at once and also clears the condition behind it, which
    // the next hide and show confirms.
    window->OpenBackupSettings();
    EXPECT_EQ(window->StatusText(), QString());
    window->HideMainWindow();
    window->ShowMainWindow();
    EXPECT_EQ(window->StatusText(), QString());
}

TEST_F(MainWindowTest, OrdinaryStartSwitchesAutomaticModeOnHidden) {
    auto window = Start();
    EXPECT_TRUE(window->isHidden());
    ExpectState(*window, OnState);
    EXPECT_EQ(window->StatusText(), AutoOn);
}

TEST_F(MainWindowTest, DatabaseFailureAtStartUpIsShownOnceAndTicksCatchUpLater) {
    // The temporary connection lives until the end of this statement, so it is closed again before
    // the database is broken below.
    SettingsCatalogue::CreateMissingTables(*OpenSettingsDatabase());
    StoreSchedule("1", "3", "", "8:30:00");
    // Broken after the schedule is stored but before the window exists: the start fails to read
    // it, yet it is there to be found once the database works again.
    settings.Break();
    // Must exist before Start(), because the error box appears while the window is being
    // constructed.
    TMessageRecorder boxes;
    auto window = Start();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_TRUE(boxes.requests[0].text.startsWith("Failed to open database \""));
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(window->isHidden());
    ExpectState(*window, OnState);
    EXPECT_EQ(window->StatusText(), Unreadable) << "no schedule is watched yet";

    // Three ticks on the broken database stand for three seconds. The count must stay at 1, where
    // a box for each failing tick would make it 4.
    for (int tick = 0; tick < 3; ++tick)
        window->CheckSchedule();
    EXPECT_EQ(boxes.requests.size(), 1u) << "a failure already shown is not shown every second";
    // One successful tick is enough to replace the unreadable text, and the recovery itself opens
    // no box.
    settings.Mend();
    window->CheckSchedule();
    EXPECT_EQ(window->StatusText(), AutoOn);
    EXPECT_EQ(boxes.requests.size(), 1u);
}

TEST_F(MainWindowTest, DatabaseLockedThroughStartUpIsWaitedForThenCaughtUpWith) {
    SettingsCatalogue::CreateMissingTables(*OpenSettingsDatabase());
    StoreSchedule("2", "", "7", "6:00:00");
    // A second connection that takes the exclusive lock, so the window's own reads fail as locked
    // until the commit below. The tables and the schedule have to be written before this, or they
    // would run into the same lock.
    TSQLiteDatabase holder(SettingsDatabasePath());
    holder.RunStatement("begin exclusive");
    TMessageRecorder boxes;

    auto window = Start();

    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_TRUE(boxes.requests[0].text.contains("locked")) << boxes.requests[0].text.toStdString();
    ExpectState(*window, OnState);
    // A tick under the lock meets the same failure again and must not add a second box.
    window->CheckSchedule();
    EXPECT_EQ(boxes.requests.size(), 1u);
    holder.RunStatement("commit");
    window->CheckSchedule();
    EXPECT_EQ(window->StatusText(), AutoOn);
    EXPECT_EQ(boxes.requests.size(), 1u);
}

// Goes through all five controls in turn: the button switches off, N3 on, N4 off, A1 on and B1
// off. After each step the whole state is compared, so the menu bar and tray items must stay in
// step whichever was used.
TEST_F(MainWindowTest, TogglingMovesBetweenBothStateRows) {
    auto window = Start();
    window->ShowMainWindow();
    Click(window.get(), "cxBtnAuto");
    ExpectState(*window, OffState);
    EXPECT_EQ(window->StatusText(), AutoOff);
    EXPECT_TRUE(window->isVisible()) << "switching off neither shows nor hides";

    Action(*window, "N3")->trigger();
    ExpectState(*window, OnState);
    EXPECT_EQ(window->StatusText(), AutoOn);
    EXPECT_TRUE(window->isHidden()) << "switching on hides the window";

    Action(*window, "N4")->trigger();
    ExpectState(*window, OffState);
    Action(*window, "A1")->trigger();
    ExpectState(*window, OnState);
    Action(*window, "B1")->trigger();
    ExpectState(*window, OffState);
}

// The tray menu's catch-up item: checked only while catch-up is on, which it stores at once.
TEST_F(MainWindowTest, TheCatchUpItemShowsAndSwitchesTheStoredSetting) {
    auto window = Start();
    QAction* item = Action(*window, "N8");
    EXPECT_EQ(item->text(), QStringLiteral("予定を逃したら後で実行"));
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(ReadCatchUpSetting().on);
    // The first window is destroyed before the second is built; assigning alone would construct
    // the new one while the old still lived. The old `item` pointer dies with it and is fetched
    // again.
    window.reset();
    window = Start();
    item = Action(*window, "N8");
    EXPECT_TRUE(item->isChecked()) << "read again at the next start";
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(ReadCatchUpSetting().on);
}

TEST_F(MainWindowTest, DisabledMenuShortcutDoesNothing) {
    auto window = Start();
    window->ShowMainWindow();
    QApplication::setActiveWindow(window.get());
    // Shortcuts reach a window only while it is active, so the keys wait for that. Ctrl+B working
    // afterwards shows that keys do arrive, without which the unchanged text after Ctrl+A would
    // prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window->StatusText(), AutoOn) << "Ctrl+A is disabled while on";
    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(window->StatusText(), AutoOff) << "Ctrl+B switches off";
}

TEST_F(MainWindowTest, ManualRunShowsRunningTextThenRestoresItAndReportsTheEnd) {
    auto window = Start();
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    QString duringRun;
    // The indicator starts in the middle of the run, the one moment at which the running text can
    // be sampled; by the time RunNow() returns the earlier text is back.
    indicator.onStart = [&] { duringRun = window->StatusText(); };
    QSignalSpy balloons(window.get(), &TfrmMain::balloonShown);
    TMessageRecorder boxes;

    window->RunNow();

    EXPECT_EQ(duringRun, Running);
    EXPECT_EQ(window->StatusText(), AutoOn);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("バックアップ終了")});
    // One balloon for the start only: the end of a manual run is told by the message box instead.
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0][0].toString(), QStringLiteral("Brevalo"));
    EXPECT_EQ(balloons[0][1].toString(), QStringLiteral("バックアップを開始しました"));
    EXPECT_EQ(indicator.closes, 1);
    EXPECT_EQ(HistoryRows(), 1u);

    Action(*window, "G1")->trigger();
    EXPECT_EQ(indicator.starts, 2) << "the menu item starts the same manual run";
    EXPECT_EQ(HistoryRows(), 2u);
}

TEST_F(MainWindowTest, DuringARunTheWindowThreadServesEventsButHoldsBackCommandsTicksAndClose) {
    auto window = Start();
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    now.second = 0; // the default schedule's minute: a tick starts a run
    QSignalSpy closed(window.get(), &TfrmMain::formClosed);
    QString statusServed;
    int startsServed = -1;
    bool served = false;
    // By the time this is called `starts` already counts the current run, so 1 means the manual
    // run. The scheduled run that follows later skips the handshake and goes straight on.
    indicator.onStart = [&] {
        if (indicator.starts != 1)
            return;
        // On the run's thread: the window thread must handle these while the run waits.
        std::promise<void> handled;
        QMetaObject::invokeMethod(
            window.get(),
            [&] {
                // Each of these would disturb the run if it were not held back: a second start,
                // three ticks in a due minute and a close. The manual start is dropped for good,
                // while ticks and close are made up for afterwards.
                window->RunNow();
                for (int tick = 0; tick < 3; ++tick)
                    window->CheckSchedule();
                window->close();
                statusServed = window->StatusText();
                startsServed = indicator.starts;
                // Comes last, so both values are recorded before the run's thread continues.
                handled.set_value();
            },
            Qt::QueuedConnection);
        // The limit turns a window thread that serves no events into a failed check on `served`
        // instead of a test that hangs.
        served =
            handled.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    TMessageRecorder boxes;

    window->RunNow();

    ASSERT_TRUE(served);
    EXPECT_EQ(statusServed, Running);
    EXPECT_EQ(startsServed, 1) << "no second run while one is going on";
    EXPECT_EQ(closed.size(), 0) << "a close waits for the end of the run";
    // Afterwards the three held-back ticks arrive as one, which runs the schedule once, and
    // the close follows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.size() == 1; }, 5000));
    // Lets anything still queued run before counting. One manual run and one for the three ticks
    // make 2; ticks kept separately or a remembered second RunNow() would give more.
    QCoreApplication::processEvents();
    EXPECT_EQ(indicator.starts, 2);
    EXPECT_EQ(HistoryRows(), 2u);
}

TEST_F(MainWindowTest, ManualRunReportsEntriesThatCouldNotBeCopied) {
    auto window = Start();
    AddPairWithOneClash();
    TMessageRecorder boxes;
    window->RunNow();
    ASSERT_EQ(boxes.Texts().size(), 1);
    const QString text = boxes.Texts()[0];
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("バックアップ終了\nコピーできなかった項目が 1 件あります\n")))
        << text.toStdString();
    // The folder exists already, so MakeFolder only returns its path here.
    EXPECT_TRUE(text.contains(QString::fromStdString(MakeFolder("dst/src/clash")) +
                              QStringLiteral(": コピー先に同じ名前のフォルダがあります")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QString::fromStdString(settings.Path()) + QStringLiteral("/log/run-")))
        << text.toStdString();
}

TEST_F(MainWindowTest, RunFailureShowsTheErrorEmptiesTheStatusAndClosesTheIndicator) {
    auto window = Start();
    // Broken after the start, so the failure belongs to the run alone. Unlike a successful run, a
    // failed one leaves the status empty and does not restore the earlier text, but the indicator
    // is still closed.
    settings.Break();
    TMessageRecorder boxes;
    window->RunNow();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.requests[0].text.startsWith("Failed to open database"));
    EXPECT_EQ(window->StatusText(), QString());
    EXPECT_EQ(indicator.closes, 1);
}

TEST_F(MainWindowTest, ScheduledRunWithFailuresSaysHowManyInABalloon) {
    auto window = Start();
    AddPairWithOneClash();
    QSignalSpy balloons(window.get(), &TfrmMain::balloonShown);
    // The fixture's clock stands at 12:00:00, which is due under the default schedule. The first
    // balloon tells of the start and the second of the failures, which a manual run puts into its
    // closing box.
    window->CheckSchedule();
    ASSERT_EQ(balloons.size(), 2);
    const QString text = balloons[1][1].toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("コピーできなかった項目が 1 件あります\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("clash: コピー先に同じ名前のフォルダがあります")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QString::fromStdString(settings.Path()) + QStringLiteral("/log/run-")))
        << text.toStdString();
}

TEST_F(MainWindowTest, HotKeyShowsTheWindowOnlyForCtrlShiftQ) {
    auto window = Start();
    // The low half holds the modifiers, 6 for Ctrl and Shift together, and the high half the key
    // code, 81 for Q. The first call has another key (80), the second lacks Shift (2). The last
    // shows the window despite a different first argument, which therefore does not decide.
    window->HotKeyPressed(0, 6 | (80u << 16));
    window->HotKeyPressed(0, 2 | (81u << 16));
    EXPECT_TRUE(window->isHidden());
    window->HotKeyPressed(12345, 6 | (81u << 16));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, ExitClosesEvenWhileHidden) {
    auto window = Start();
    QSignalSpy closed(window.get(), &TfrmMain::formClosed);
    Action(*window, "N7")->trigger();
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(MainWindowTest, WithoutANotificationAreaHidingMinimisesInstead) {
    // Replaces the value set by the fixture's constructor, and has to do so before the window
    // starts. The window then stays visible but minimised, since there would be no tray icon to
    // bring it back.
    TfrmMain::SetTrayAvailableForTesting(0);
    TemporaryDirectory fresh;
    SetSettingsDirectoryForTesting(fresh.Path());
    auto window = Start();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    window->ShowMainWindow();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(window->StatusText(), FirstRunPrompt) << "coming back is a showing";
    window->HideMainWindow();
    EXPECT_TRUE(window->isMinimized());
}

// "my.app.bin" is cut at the first dot and not the last. "TOVANEL" has its tail put into small
// letters, while "my" shows that no capital is forced on the first letter.
TEST(AppDialogs, ApplicationTitleIsTheFileNameUpToItsFirstFullStop) {
    EXPECT_EQ(ApplicationTitleOf("Tovanel"), "Tovanel");
    EXPECT_EQ(ApplicationTitleOf("TOVANEL.EXE"), "Tovanel");
    EXPECT_EQ(ApplicationTitleOf("my.app.bin"), "my");
}

// A desktop whose style puts icons on dialog buttons, as some Linux desktops do.
class TButtonIconStyle : public QProxyStyle {
public:
    // Changes this one hint; the others pass through to the underlying style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

TEST(AppDialogs, TheBoxIsWideEnoughForItsCaptionAndItsButtonsCarryNoIcon) {
    // The name is kept, not the pointer, because setStyle() deletes the style it replaces.
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(new TButtonIconStyle);
    int width = 0;
    int titleBarHeight = 0;
    QString title;
    QFont captionFont;
    bool buttonsPlain = false;
    // Runs inside the box's modal loop. The box is gone when ShowMessage() returns, so what the
    // checks need is copied into locals here.
    TModalScript script({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        width = box->width();
        title = box->windowTitle();
        captionFont = box->font();
        titleBarHeight = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
        // Starting from "has buttons" keeps a box without any from passing the loop unchecked.
        buttonsPlain = !box->buttons().isEmpty();
        for (QAbstractButton* button : box->buttons())
            buttonsPlain = buttonsPlain && button->icon().isNull();
        box->accept();
    }});
    AppDialogs::ShowMessage(nullptr, QStringLiteral("バックアップ終了"));
    // Restored before the first ASSERT that could leave the test, so later tests do not inherit
    // the icon style.
    QApplication::setStyle(styleBefore);
    ASSERT_TRUE(script.Finished());

    EXPECT_EQ(title, ApplicationTitle());
    // Six title bar heights stand in for icon, buttons and padding: at a height of 24 the box must
    // be 144 pixels wider than its bold title.
    captionFont.setBold(true);
    // The title in a bold caption font beside an icon, three buttons and their padding.
    EXPECT_GE(width, QFontMetrics(captionFont).horizontalAdvance(title) + 6 * titleBarHeight);
    EXPECT_TRUE(buttonsPlain);
}

TEST(AppDialogs, AModalWindowAlreadyShowingIsRefused) {
    QDialog dialog;
    // Already visible and not modal, which is the case ExecModal() must turn down: it reports the
    // message, returns Rejected and leaves the window showing.
    dialog.show();
    TMessageRecorder boxes;
    EXPECT_EQ(AppDialogs::ExecModal(dialog), QDialog::Rejected);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral(
                                 "表示されているウィンドウをモーダルにすることはできません")});
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
