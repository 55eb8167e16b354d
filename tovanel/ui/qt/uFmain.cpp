#include "ui/qt/uFmain.h"

#include "platform/DesktopNotification.h"
#include "platform/HotKey.h"
#include "platform/SystemSettings.h"
#include "platform/TrayClickRelay.h"
#include "platform/X11Indicator.h"
#include "store/SettingsDatabase.h"
#include "ui/WindowRules.h"
#include "ui/qt/AppDialogs.h"
#include "ui/qt/RunAside.h"
#include "ui/qt/uDlgVersion.h"
#include "ui/qt/uFLogList.h"
#include "ui/qt/uFTrgList.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QWindowStateChangeEvent>

#include <exception>
#include <utility>

namespace {
const QString RunningText = QStringLiteral("バックアップを実行しています");
const QString AutoOnText = QStringLiteral("現在自動実行中です");
const QString AutoOffText = QStringLiteral("自動実行を停止しています");
const QString FirstRunText = QStringLiteral("バックアップ情報を設定してください");
const QString BalloonTitle = QStringLiteral("Brevalo");
const QString BalloonStartText = QStringLiteral("バックアップを開始しました");

// The shared shortfall lines, as one text for a box or a balloon.
QString RunShortfallText(const TBackupResult& result) {
    QStringList lines;
    for (const std::string& line : RunShortfallLines(result))
        lines << QString::fromStdString(line);
    return lines.join(QLatin1Char('\n'));
}

// A mark only where an item is checked: Qt would draw an empty box beside an unchecked
// checkable item, which the platform's menus do not.
void SetMenuCheck(QAction* action, bool checked) {
    action->setCheckable(checked);
    action->setChecked(checked);
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Brevalo 「データバックアップ」"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/tovanel.png")));
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPointSize(8);
    setFont(formFont);
    CreateControls();
    CreateMenus();
    CreateTrayIcon();
    resize(298, menuBar()->sizeHint().height() + 101);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(1000);
    connect(timer1_, &QTimer::timeout, this, &TfrmMain::Timer1Timer);

    hotKey_ = new THotKey(this);
    connect(hotKey_, &THotKey::hotKeyPressed, this, &TfrmMain::WmHotKey);
    indicator_ = std::make_unique<TX11Indicator>(ApplicationDirectory() + "/Nubrick");

    AppDialogs::Guarded(this, [this] { FormCreate(); });
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setAutoFillBackground(true);
    QPalette clientPalette = client->palette();
    clientPalette.setColor(QPalette::Window, QColor(236, 253, 200));
    client->setPalette(clientPalette);
    setCentralWidget(client);

    cxBtnAuto_ = new QPushButton(QStringLiteral("自動実行"), client);
    cxBtnAuto_->setObjectName(QStringLiteral("cxBtnAuto"));
    cxBtnAuto_->setGeometry(96, 8, 105, 25);
    connect(cxBtnAuto_, &QPushButton::clicked, this, &TfrmMain::cxBtnAutoClick);

    cxBtnMan_ = new QPushButton(QStringLiteral("直ぐに実行"), client);
    cxBtnMan_->setObjectName(QStringLiteral("cxBtnMan"));
    cxBtnMan_->setGeometry(96, 47, 105, 25);
    connect(cxBtnMan_, &QPushButton::clicked, this, &TfrmMain::cxBtnManClick);
    setTabOrder(cxBtnAuto_, cxBtnMan_);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setFixedHeight(19);
    bar->setSizeGripEnabled(false);
    statusPanel_ = new QLabel(bar);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
    bar->addWidget(statusPanel_, 1);
}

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
    AddAction(file, "S1", QStringLiteral("設定(&S)"), QStringLiteral("Ctrl+S"), &TfrmMain::S1Click);
    AddAction(file, "E1", QStringLiteral("終了(&X)"), QStringLiteral("Ctrl+X"), &TfrmMain::E1Click);

    QMenu* view = bar->addMenu(QStringLiteral("表示(&V)"));
    view->setObjectName(QStringLiteral("V1"));
    AddAction(view, "H1", QStringLiteral("バックアップ履歴(&H)"), QStringLiteral("Ctrl+H"),
              &TfrmMain::H1Click);
    AddAction(view, "N1", QStringLiteral("隠す(&N)"), QStringLiteral("Ctrl+N"), &TfrmMain::N1Click);

    QMenu* run = bar->addMenu(QStringLiteral("実行(&R)"));
    run->setObjectName(QStringLiteral("R1"));
    A1_ = AddAction(run, "A1", QStringLiteral("自動実行(&A)"), QStringLiteral("Ctrl+A"),
                    &TfrmMain::N3Click);
    B1_ = AddAction(run, "B1", QStringLiteral("自動実行停止(&B)"), QStringLiteral("Ctrl+B"),
                    &TfrmMain::N4Click);
    AddAction(run, "G1", QStringLiteral("直ぐ実行(&G)"), QStringLiteral("Ctrl+G"),
              &TfrmMain::cxBtnManClick);

    QMenu* help = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    help->setObjectName(QStringLiteral("H2"));
    AddAction(help, "N2", QStringLiteral("バージョン"), QString(), &TfrmMain::N2Click);

    popupMenu1_ = new QMenu(this);
    popupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
    N3_ = AddAction(popupMenu1_, "N3", QStringLiteral("自動実行"), QString(), &TfrmMain::N3Click);
    N4_ =
        AddAction(popupMenu1_, "N4", QStringLiteral("自動実行停止"), QString(), &TfrmMain::N4Click);
    AddAction(popupMenu1_, "N5", QStringLiteral("バックアップ設定"), QString(), &TfrmMain::S1Click);
    AddAction(popupMenu1_, "N6", QStringLiteral("表示"), QString(), &TfrmMain::N6Click);
    AddAction(popupMenu1_, "N7", QStringLiteral("終了"), QString(), &TfrmMain::N7Click);

    // Design-time states, kept when start-up cannot switch automatic mode on.
    SetMenuCheck(B1_, true);
    B1_->setEnabled(false);
    N4_->setEnabled(false);
}

void TfrmMain::CreateTrayIcon() {
    trayIcon1_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/assets/tovanel.png")), this);
    trayIcon1_->setObjectName(QStringLiteral("TrayIcon1"));
    trayIcon1_->setToolTip(QStringLiteral("Brevalo"));
    trayIcon1_->setContextMenu(popupMenu1_);
    connect(trayIcon1_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    N6Click();
            });
    trayIcon1_->show();
    trayClickRelay_ = std::make_unique<TTrayClickRelay>(
        [this](const QPoint& at) { popupMenu1_->popup(at); }, [this] { N6Click(); });
    QCoreApplication::instance()->installNativeEventFilter(trayClickRelay_.get());
    notification_ = new TDesktopNotification(ApplicationTitle(), this);
}

void TfrmMain::SetWindows(TDlgVersion* version, TfrmTrgList* targetList, TfrmLogList* logList) {
    dlgVersion_ = version;
    frmTrgList_ = targetList;
    frmLogList_ = logList;
}

QString TfrmMain::StatusText() const {
    return statusPanel_->text();
}

void TfrmMain::SetStatusText(const QString& text) {
    statusPanel_->setText(text);
}

void TfrmMain::SetRunEnvironmentForTesting(IIndicator* indicator,
                                           std::function<TLocalDateTime()> now,
                                           const TRegionalSettings& regional) {
    indicatorForTesting_ = indicator;
    nowForTesting_ = std::move(now);
    regionalForTesting_ = std::make_unique<TRegionalSettings>(regional);
}

int TfrmMain::trayAvailableForTesting_ = -1;

void TfrmMain::SetTrayAvailableForTesting(int available) {
    trayAvailableForTesting_ = available;
}

bool TfrmMain::TrayAvailable() const {
    if (trayAvailableForTesting_ >= 0)
        return trayAvailableForTesting_ == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

TRegionalSettings TfrmMain::Regional() const {
    return regionalForTesting_ ? *regionalForTesting_ : SystemRegionalSettings();
}

TLocalDateTime TfrmMain::Now() const {
    return nowForTesting_ ? nowForTesting_() : CurrentLocalDateTime();
}

void TfrmMain::FormCreate() {
    hotKeyVirtualKey_ = 81;
    hotKeyModifiers_ = ModControl | ModShift;
    hotKeyId_ = GlobalAddAtom("Myhotkey1");
    hotKey_->Register(hotKeyId_, hotKeyModifiers_, hotKeyVirtualKey_);
    firstRun_ = 0;
    std::exception_ptr databaseFailure;
    try {
        PrepareDatabase(kSettingsBusyWaitMs);
    } catch (...) {
        // Scheduled runs must not stay off for the whole session: automatic mode goes on
        // regardless, and its ticks retry until the database answers.
        databaseFailure = std::current_exception();
        loadFailureReported_ = true;
    }
    autoRunFlag_.Clear();
    ToggleAutoRun();
    if (databaseFailure)
        std::rethrow_exception(databaseFailure);
}

void TfrmMain::PrepareDatabase(int busyWaitMs) {
    auto db = OpenSettingsDatabase(busyWaitMs);
    if (SettingsCatalogue::CreateMissingTables(*db)) {
        firstRun_ = 1;
        show();
    }
    databaseReady_ = true;
}

void TfrmMain::FormShow() {
    if (firstRun_ == 1)
        SetStatusText(FirstRunText);
}

void TfrmMain::showEvent(QShowEvent* event) {
    // Only when the window goes from hidden to shown, not when the desktop maps it again.
    if (!event->spontaneous())
        FormShow();
    QMainWindow::showEvent(event);
}

void TfrmMain::changeEvent(QEvent* event) {
    // Without a notification area the window is minimised instead of hidden, so coming back
    // from the minimised state is its showing.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized))
        FormShow();
    QMainWindow::changeEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (running_) {
        // A run is never cut short: the close follows once it has ended.
        closeDuringRun_ = true;
        event->ignore();
        return;
    }
    hotKey_->Unregister();
    event->accept();
    emit formClosed();
}

void TfrmMain::SetAutoRunControls(bool on) {
    const TAutoRunLook look = AutoRunLook(on);
    for (QAction* start : {N3_, A1_}) {
        start->setEnabled(look.startEnabled);
        SetMenuCheck(start, look.startChecked);
    }
    for (QAction* stop : {B1_, N4_}) {
        stop->setEnabled(look.stopEnabled);
        SetMenuCheck(stop, look.stopChecked);
    }
    cxBtnAuto_->setText(QString::fromUtf8(look.buttonCaption));
    QPalette face;
    if (look.buttonGreen)
        face.setColor(QPalette::Button, QColor::fromRgb(kAutoRunGreenRgb));
    cxBtnAuto_->setPalette(face);
}

void TfrmMain::ToggleAutoRun() {
    if (autoRunFlag_.Value() == 0) {
        autoRunFlag_.Toggle();
        SetAutoRunControls(true);
        // The schedule check runs even when the schedule cannot be read now: the ticks read
        // it again, so the window never shows automatic mode on without a check behind it.
        scheduleLoaded_ = false;
        std::exception_ptr loadFailure;
        try {
            if (databaseReady_)
                LoadSchedule();
        } catch (...) {
            loadFailure = std::current_exception();
            loadFailureReported_ = true;
        }
        timer1_->start();
        SetStatusText(AutoOnText);
        HideMainWindow();
        if (loadFailure)
            std::rethrow_exception(loadFailure);
    } else if (autoRunFlag_.Value() == 1) {
        autoRunFlag_.Toggle();
        SetAutoRunControls(false);
        timer1_->stop();
        SetStatusText(AutoOffText);
    }
}

void TfrmMain::LoadSchedule(int busyWaitMs) {
    TScheduleCache loaded = scheduleWatch_.Schedule();
    ::LoadSchedule(loaded, busyWaitMs);
    scheduleWatch_.Loaded(loaded);
    scheduleLoaded_ = true;
}

void TfrmMain::HideMainWindow() {
    // Without a notification area a hidden window could not be reached again.
    if (TrayAvailable())
        hide();
    else
        showMinimized();
}

void TfrmMain::ShowBalloon(const QString& text) {
    // The notification service where the desktop has one; the tray icon's balloon otherwise.
    notification_->Notify(BalloonTitle, text, [this, text] {
        trayIcon1_->showMessage(BalloonTitle, text, QSystemTrayIcon::Information,
                                TDesktopNotification::DisplayTimeMs);
    });
    emit balloonShown(BalloonTitle, text);
}

TBackupResult TfrmMain::RunBackup() {
    IIndicator& indicator = indicatorForTesting_ ? *indicatorForTesting_ : *indicator_;
    // The collaborators are called on the run's thread: the balloon is handed to the window's
    // thread, and the indicator uses an X connection of its own that only the run touches.
    TBackupCollaborators with{indicator,
                              [this] {
                                  QMetaObject::invokeMethod(
                                      this, [this] { ShowBalloon(BalloonStartText); },
                                      Qt::QueuedConnection);
                              },
                              [this] { return Now(); }, Regional()};
    struct TRunScope {
        TfrmMain& window;
        ~TRunScope() { window.EndRun(); }
    };
    BeginRun();
    TRunScope scope{*this};
    return RunAside([&with] { return ::RunBackup(with); });
}

void TfrmMain::BeginRun() {
    running_ = true;
    hotKey_->SetPaused(true);
}

void TfrmMain::EndRun() {
    running_ = false;
    hotKey_->SetPaused(false);
    if (std::exchange(tickDuringRun_, false))
        QTimer::singleShot(0, this, [this] {
            if (timer1_->isActive())
                Timer1Timer();
        });
    if (std::exchange(closeDuringRun_, false))
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
}

TBackupResult TfrmMain::RunShowingStatus() {
    SetStatusText(RunningText);
    try {
        return RunBackup();
    } catch (...) {
        // The line must not go on claiming that a backup is running.
        SetStatusText(QString());
        throw;
    }
}

void TfrmMain::cxBtnManClick() {
    if (running_)
        return; // runs never overlap
    AppDialogs::Guarded(this, [this] {
        const QString remembered = StatusText();
        const TBackupResult result = RunShowingStatus();
        SetStatusText(remembered);
        QString text = QStringLiteral("バックアップ終了");
        if (const QString shortfalls = RunShortfallText(result); !shortfalls.isEmpty())
            text += QLatin1Char('\n') + shortfalls;
        AppDialogs::ShowBox(this, text, QMessageBox::NoIcon);
    });
}

void TfrmMain::Timer1Timer() {
    if (running_) {
        // Ticks that fall due during a run arrive afterwards as one tick.
        tickDuringRun_ = true;
        return;
    }
    AppDialogs::Guarded(this, [this] {
        if (!CatchUpWithDatabase())
            return;
        const int runs = scheduleWatch_.RunsDue(Now(), Regional());
        for (int run = 0; run < runs; ++run) {
            const TBackupResult result = RunShowingStatus();
            SetStatusText(QString());
            if (const QString shortfalls = RunShortfallText(result); !shortfalls.isEmpty())
                ShowBalloon(shortfalls);
        }
    });
}

bool TfrmMain::CatchUpWithDatabase() {
    if (databaseReady_ && scheduleLoaded_)
        return true;
    try {
        // No waiting on a lock here: the window stays responsive and the next tick retries.
        if (!databaseReady_)
            PrepareDatabase(0);
        LoadSchedule(0);
        loadFailureReported_ = false;
        return true;
    } catch (...) {
        if (loadFailureReported_)
            return false;
        loadFailureReported_ = true;
        throw;
    }
}

void TfrmMain::cxBtnAutoClick() {
    AppDialogs::Guarded(this, [this] { ToggleAutoRun(); });
}

void TfrmMain::N3Click() {
    cxBtnAutoClick();
}

void TfrmMain::N4Click() {
    cxBtnAutoClick();
}

void TfrmMain::S1Click() {
    AppDialogs::Guarded(this, [this] {
        if (firstRun_ == 1) {
            firstRun_ = 0;
            SetStatusText(QString());
        }
        if (frmTrgList_)
            AppDialogs::ExecModal(*frmTrgList_);
    });
}

void TfrmMain::H1Click() {
    AppDialogs::Guarded(this, [this] {
        if (frmLogList_)
            AppDialogs::ExecModal(*frmLogList_);
    });
}

void TfrmMain::N2Click() {
    AppDialogs::Guarded(this, [this] {
        if (dlgVersion_)
            AppDialogs::ExecModal(*dlgVersion_);
    });
}

void TfrmMain::E1Click() {
    close();
}

void TfrmMain::N7Click() {
    close();
}

void TfrmMain::N1Click() {
    HideMainWindow();
}

void TfrmMain::N6Click() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
}

void TfrmMain::WmHotKey(int, quint32 lParam) {
    if ((lParam & 0xFFFF) == hotKeyModifiers_ && (lParam >> 16) == hotKeyVirtualKey_) {
        N6Click();
        activateWindow();
    }
}

void TfrmMain::BringForward() {
    N6Click();
    activateWindow();
}
