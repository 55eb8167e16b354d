/*
 * Shows the main window, its menus and its tray icon, and leaves the decisions to
 * TMainWindowLogic. User actions, timer ticks and hot keys go to logic_, which answers through the
 * view methods here, such as SetStatusText, ShowAutoRunLook, SetTimerRunning and Notify. Closing
 * takes the same route: closeEvent asks the logic and can be refused. The constructor builds the
 * widgets and desktop services first, since the logic calls back into them. The other windows are
 * handed in through SetWindows and opened modally from the menus.
 */
#include "ui/qt/uFmain.h"

#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"
#include "system/System.h"
#include "ui/qt/AppDialogs.h"
#include "ui/qt/RunAside.h"
#include "ui/qt/uDlgVersion.h"
#include "ui/qt/uFLogList.h"
#include "ui/qt/uFOptions.h"
#include "ui/qt/uFRestore.h"
#include "ui/qt/uFTrgList.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <utility>

namespace {
const QString BalloonTitle = QStringLiteral("Brevalo");
const QString kTrayTip = QStringLiteral("Brevalo");

// A mark only where an item is checked: Qt would draw an empty box beside an unchecked
// checkable item, which the platform's menus do not.
void SetMenuCheck(QAction* action, bool checked) {
    // The action is made checkable first, because a mark shows only on a checkable action.
    action->setCheckable(checked);
    action->setChecked(checked);
}

} // namespace

TfrmMain::TfrmMain(TMainWindowSystem system) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Brevalo 「データバックアップ」"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/tovanel.png")));
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPointSize(8);
    setFont(formFont);
    CreateControls();
    CreateMenus();
    // Needs popupMenu1_, which CreateMenus has just built.
    CreateTrayIcon();
    // The 101 pixels below the menu hold the 19 of the status bar and 82 of client area; the lower
    // button ends at 47 + 25 = 72.
    resize(298, menuBar()->sizeHint().height() + 101);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    // One tick a second once running; the timer is not started here but through SetTimerRunning.
    timer1_->setInterval(1000);
    connect(timer1_, &QTimer::timeout, this, &TfrmMain::CheckSchedule);

    hotKey_ = Desktop::CreateHotKey([this](int id, unsigned keys) { HotKeyPressed(id, keys); });
    // An indicator passed in by the caller is used as it is. Otherwise one is created, with
    // indicator_ as its owner and system.indicator merely pointing to it.
    if (system.indicator == nullptr) {
        indicator_ = Desktop::CreateIndicator(ApplicationDirectory() + "/Nubrick");
        system.indicator = indicator_.get();
    }
    if (!system.regional)
        system.regional = SystemRegionalSettings;
    IMainWindowView& view = *this;
    // The hot key and the indicator are dereferenced here, so both must exist by now.
    logic_ = std::make_unique<TMainWindowLogic>(
        view, TMainWindowEnvironment{*hotKey_, Desktop::HotKeyId("Myhotkey1"), *system.indicator,
                                     std::move(system.now), std::move(system.regional)});
    // Kept apart from the logic's construction, so that logic_ is already assigned when start-up
    // calls back into this window.
    logic_->FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    // Without this the child widget would not paint the background colour set in its palette.
    client->setAutoFillBackground(true);
    QPalette clientPalette = client->palette();
    clientPalette.setColor(QPalette::Window, QColor(236, 253, 200));
    client->setPalette(clientPalette);
    setCentralWidget(client);

    cxBtnAuto_ = new QPushButton(QStringLiteral("自動実行"), client);
    cxBtnAuto_->setObjectName(QStringLiteral("cxBtnAuto"));
    cxBtnAuto_->setGeometry(96, 8, 105, 25);
    connect(cxBtnAuto_, &QPushButton::clicked, this, &TfrmMain::ToggleAutomaticMode);

    cxBtnMan_ = new QPushButton(QStringLiteral("直ぐに実行"), client);
    cxBtnMan_->setObjectName(QStringLiteral("cxBtnMan"));
    cxBtnMan_->setGeometry(96, 47, 105, 25);
    connect(cxBtnMan_, &QPushButton::clicked, this, &TfrmMain::RunNow);
    // Tab moves from the automatic button to the one that runs at once.
    setTabOrder(cxBtnAuto_, cxBtnMan_);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setFixedHeight(19);
    bar->setSizeGripEnabled(false);
    statusPanel_ = new QLabel(bar);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
    bar->addWidget(statusPanel_, 1);
}

// Adds an item and returns it, so that the caller can keep those whose state changes later. An
// empty shortcut sets none, and a null handler leaves the item unconnected.
QAction* TfrmMain::AddAction(QMenu* menu, const char* name, const QString& caption,
                             const QString& shortcut, void (TfrmMain::*handler)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    return action;
}

void TfrmMain::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // A window menu bar keeps the shortcuts working while the window is active on every desktop.
    bar->setNativeMenuBar(false);

    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("F1"));
    AddAction(file, "S1", QStringLiteral("設定(&S)"), QStringLiteral("Ctrl+S"),
              &TfrmMain::OpenBackupSettings);
    AddAction(file, "E1", QStringLiteral("終了(&X)"), QStringLiteral("Ctrl+X"), &TfrmMain::Exit);

    QMenu* view = bar->addMenu(QStringLiteral("表示(&V)"));
    view->setObjectName(QStringLiteral("V1"));
    AddAction(view, "H1", QStringLiteral("バックアップ履歴(&H)"), QStringLiteral("Ctrl+H"),
              &TfrmMain::OpenHistory);
    AddAction(view, "N1", QStringLiteral("隠す(&N)"), QStringLiteral("Ctrl+N"),
              &TfrmMain::HideMainWindow);

    QMenu* run = bar->addMenu(QStringLiteral("実行(&R)"));
    run->setObjectName(QStringLiteral("R1"));
    // Starting and stopping share one toggle handler. A disabled action does not answer its
    // shortcut, so the enabled states set by ShowAutoRunLook decide whether Ctrl+A or Ctrl+B
    // works.
    A1_ = AddAction(run, "A1", QStringLiteral("自動実行(&A)"), QStringLiteral("Ctrl+A"),
                    &TfrmMain::ToggleAutomaticMode);
    B1_ = AddAction(run, "B1", QStringLiteral("自動実行停止(&B)"), QStringLiteral("Ctrl+B"),
                    &TfrmMain::ToggleAutomaticMode);
    AddAction(run, "G1", QStringLiteral("直ぐ実行(&G)"), QStringLiteral("Ctrl+G"),
              &TfrmMain::RunNow);
    AddAction(run, "O1", QStringLiteral("オプション(&O)..."), QString(), &TfrmMain::OpenOptions);
    AddAction(run, "E2", QStringLiteral("復元(&E)..."), QString(), &TfrmMain::OpenRestore);

    QMenu* help = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    help->setObjectName(QStringLiteral("H2"));
    AddAction(help, "N2", QStringLiteral("バージョン"), QString(), &TfrmMain::ShowVersion);

    popupMenu1_ = new QMenu(this);
    popupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
    N3_ = AddAction(popupMenu1_, "N3", QStringLiteral("自動実行"), QString(),
                    &TfrmMain::ToggleAutomaticMode);
    N4_ = AddAction(popupMenu1_, "N4", QStringLiteral("自動実行停止"), QString(),
                    &TfrmMain::ToggleAutomaticMode);
    // The one control of catching up a missed scheduled run, beside the automatic mode it
    // belongs to; it takes effect at once, as they do.
    N8_ = AddAction(popupMenu1_, "N8", QStringLiteral("予定を逃したら後で実行"), QString(),
                    &TfrmMain::ToggleCatchUp);
    AddAction(popupMenu1_, "N5", QStringLiteral("バックアップ設定"), QString(),
              &TfrmMain::OpenBackupSettings);
    AddAction(popupMenu1_, "N10", QStringLiteral("オプション"), QString(), &TfrmMain::OpenOptions);
    AddAction(popupMenu1_, "N11", QStringLiteral("復元"), QString(), &TfrmMain::OpenRestore);
    AddAction(popupMenu1_, "N6", QStringLiteral("表示"), QString(), &TfrmMain::ShowMainWindow);
    N9_ = AddAction(popupMenu1_, "N9", QStringLiteral("バックアップを中止"), QString(),
                    &TfrmMain::StopRun);
    N9_->setEnabled(false); // only during a run
    AddAction(popupMenu1_, "N7", QStringLiteral("終了"), QString(), &TfrmMain::Exit);

    // Design-time states, kept when start-up cannot switch automatic mode on.
    SetMenuCheck(B1_, true);
    B1_->setEnabled(false);
    N4_->setEnabled(false);
}

void TfrmMain::CreateTrayIcon() {
    trayIcon1_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/assets/tovanel.png")), this);
    trayIcon1_->setObjectName(QStringLiteral("TrayIcon1"));
    trayIcon1_->setToolTip(kTrayTip);
    trayIcon1_->setContextMenu(popupMenu1_);
    connect(trayIcon1_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A click or double click brings the window up; other reasons, such as the request
                // for the context menu, are left to the menu set above.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    ShowMainWindow();
            });
    trayIcon1_->show();
    // Offers the same two responses for clicks that arrive through the desktop relay: the menu at
    // the given point, or the window.
    trayClickRelay_ = Desktop::RelayTrayClicks([this](const QPoint& at) { popupMenu1_->popup(at); },
                                               [this] { ShowMainWindow(); });
    notification_ = Desktop::CreateNotifier(ApplicationTitle());
}

// Keeps plain pointers without taking ownership, so the windows must outlive their use here. A
// null one is allowed: the menu item then opens nothing.
void TfrmMain::SetWindows(TDlgVersion* version, TfrmTrgList* targetList, TfrmLogList* logList,
                          TfrmOptions* options, TfrmRestore* restore) {
    dlgVersion_ = version;
    frmTrgList_ = targetList;
    frmLogList_ = logList;
    frmOptions_ = options;
    frmRestore_ = restore;
}

QString TfrmMain::StatusText() const {
    return statusPanel_->text();
}

// -1 asks the desktop, 1 stands for a tray that is there, and 0 for none. Being static, the
// setting holds for every instance of the window.
int TfrmMain::trayAvailableForTesting_ = -1;

void TfrmMain::SetTrayAvailableForTesting(int available) {
    trayAvailableForTesting_ = available;
}

bool TfrmMain::TrayAvailable() const {
    if (trayAvailableForTesting_ >= 0)
        return trayAvailableForTesting_ == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TfrmMain::showEvent(QShowEvent* event) {
    // Only when the window goes from hidden to shown, not when the desktop maps it again.
    if (!event->spontaneous())
        logic_->FormShow();
    QMainWindow::showEvent(event);
}

// Leaving the minimised state counts as a showing, while going from normal to maximised does not,
// because the old state then lacks WindowMinimized.
void TfrmMain::changeEvent(QEvent* event) {
    // Without a notification area the window is minimised instead of hidden, so coming back
    // from the minimised state is its showing.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized))
        logic_->FormShow();
    QMainWindow::changeEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // A refusal ignores the event, so the window is not closed by it and formClosed is not
    // emitted.
    if (!logic_->CloseRequested()) {
        event->ignore();
        return;
    }
    event->accept();
    emit formClosed();
}

void TfrmMain::SetStatusText(const std::string& text) {
    statusPanel_->setText(QString::fromStdString(text));
}

void TfrmMain::ShowAutoRunLook(const TAutoRunLook& look) {
    // The tray menu and the menu bar each hold a start and a stop item; handling them in pairs
    // keeps both menus in step.
    for (QAction* start : {N3_, A1_}) {
        start->setEnabled(look.startEnabled);
        SetMenuCheck(start, look.startChecked);
    }
    for (QAction* stop : {B1_, N4_}) {
        stop->setEnabled(look.stopEnabled);
        SetMenuCheck(stop, look.stopChecked);
    }
    cxBtnAuto_->setText(QString::fromUtf8(look.buttonCaption));
    // Starts from an empty palette, so that a look without green returns the button to its
    // inherited colours and does not keep the last green.
    QPalette face;
    if (look.buttonGreen)
        face.setColor(QPalette::Button, QColor::fromRgb(kAutoRunGreenRgb));
    cxBtnAuto_->setPalette(face);
}

void TfrmMain::ShowWindow(bool activate) {
    // show() alone would leave a minimised window minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    if (activate)
        activateWindow();
}

void TfrmMain::HideWindow() {
    // Without a notification area a hidden window could not be reached again.
    if (TrayAvailable())
        hide();
    else
        showMinimized();
}

void TfrmMain::ShowMessage(const std::string& text) {
    AppDialogs::ShowBox(this, QString::fromStdString(text), QMessageBox::NoIcon);
}

bool TfrmMain::Confirm(const std::string& text) {
    // Dismissing the box without an answer counts as no.
    return AppDialogs::ShowBox(this, QString::fromStdString(text), QMessageBox::Question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmMain::ShowError(const std::string& text) {
    AppDialogs::ShowError(this, QString::fromStdString(text));
}

void TfrmMain::Notify(const std::string& text) {
    // The notification service where the desktop has one; the tray icon's balloon otherwise.
    const QString message = QString::fromStdString(text);
    // The message is captured by value, so the fallback still has its text if it is called after
    // this method has returned.
    notification_->Notify(BalloonTitle, message, [this, message] {
        trayIcon1_->showMessage(BalloonTitle, message, QSystemTrayIcon::Information,
                                INotifier::DisplayTimeMs);
    });
    // Emitted whichever way the message is shown, by the service or by the balloon.
    emit balloonShown(BalloonTitle, message);
}

void TfrmMain::SetTimerRunning(bool running) {
    if (running)
        timer1_->start();
    else
        timer1_->stop();
}

void TfrmMain::ShowCatchUp(bool on) {
    SetMenuCheck(N8_, on);
}

void TfrmMain::Later(std::function<void()> step) {
    // Queued even on the same thread, so the step runs from the event loop after the current
    // handler has returned. If the window is destroyed first, the step is dropped.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

TBackupResult TfrmMain::RunAside(const std::function<TBackupResult()>& work,
                                 const std::function<void()>& follow) {
    // The tray's stop item is enabled just for the length of the run, which gives StopRun
    // something to act on.
    N9_->setEnabled(true);
    // The leading :: picks the free function; without it the name would find this member, which
    // would call itself without end.
    const TBackupResult result = ::RunAside(work, follow);
    N9_->setEnabled(false);
    return result;
}

void TfrmMain::ShowRunProgress(const std::string& line) {
    // An empty line marks the end of progress and puts the usual tip back.
    trayIcon1_->setToolTip(line.empty() ? kTrayTip : QString::fromStdString(line));
}

void TfrmMain::Close() {
    // Goes through closeEvent like the close box, so the logic is asked here too.
    close();
}

void TfrmMain::ToggleAutomaticMode() {
    // The look of the menus and the button is not touched here; the logic sends it back through
    // ShowAutoRunLook.
    logic_->ToggleAutomaticMode();
}

void TfrmMain::ToggleCatchUp() {
    logic_->ToggleCatchUp();
}

void TfrmMain::StopRun() {
    logic_->StopRun();
}

void TfrmMain::RunNow() {
    logic_->RunNow();
}

void TfrmMain::CheckSchedule() {
    // Called at each timeout of the one-second timer; what is due is decided in the logic.
    logic_->Tick();
}

void TfrmMain::ScheduleSaved() {
    logic_->ScheduleSaved();
}

void TfrmMain::OpenBackupSettings() {
    // Told before the list opens and outside the guard, also when no list window has been set.
    logic_->SettingsOpening();
    AppDialogs::Guarded(this, [this] {
        if (frmTrgList_)
            AppDialogs::ExecModal(*frmTrgList_);
    });
}

void TfrmMain::OpenHistory() {
    AppDialogs::Guarded(this, [this] {
        if (frmLogList_)
            AppDialogs::ExecModal(*frmLogList_);
    });
}

void TfrmMain::OpenOptions() {
    AppDialogs::Guarded(this, [this] {
        // The logic hears of new options only after the dialog has closed with OK. Cancel, or a
        // missing window, leaves it undisturbed.
        if (frmOptions_ && AppDialogs::ExecModal(*frmOptions_) == QDialog::Accepted)
            logic_->OptionsSaved();
    });
}

void TfrmMain::OpenRestore() {
    AppDialogs::Guarded(this, [this] {
        if (frmRestore_)
            AppDialogs::ExecModal(*frmRestore_);
    });
}

void TfrmMain::ShowVersion() {
    AppDialogs::Guarded(this, [this] {
        if (dlgVersion_)
            AppDialogs::ExecModal(*dlgVersion_);
    });
}

void TfrmMain::Exit() {
    // Asks for closing and does not end the program itself; the logic can still refuse it in
    // closeEvent.
    close();
}

void TfrmMain::ShowMainWindow() {
    logic_->ShowMainWindow();
}

void TfrmMain::HideMainWindow() {
    logic_->HideMainWindow();
}

void TfrmMain::HotKeyPressed(int, quint32 keys) {
    // The id is ignored, as one hot key is registered here; the pressed keys are passed on.
    logic_->HotKeyPressed(keys);
}

void TfrmMain::BringForward() {
    // Passes true explicitly, where ShowMainWindow leaves the argument at its default.
    logic_->ShowMainWindow(true);
}
