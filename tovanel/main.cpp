// Tovanel: starts hidden in the notification area and backs up folders by hand or on schedule.
#include "platform/NativeWindow.h"
#include "platform/SingleInstance.h"
#include "platform/WindowSystem.h"
#include "store/SettingsDatabase.h"
#include "system/System.h"
#include "ui/qt/AppDialogs.h"
#include "ui/qt/uDPickFolder.h"
#include "ui/qt/uDlgVersion.h"
#include "ui/qt/uFLogList.h"
#include "ui/qt/uFOptions.h"
#include "ui/qt/uFRestore.h"
#include "ui/qt/uFSchedule.h"
#include "ui/qt/uFTrgList.h"
#include "ui/qt/uFmain.h"
#include "ui/qt/uOKRightDlg2.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    PreferNativeWindowSystem();
    if (!WindowSystemReachable(argc, argv))
        return 1;
    QApplication app(argc, argv);
    // One program per settings database: a second start only brings the first one forward.
    QPointer<TfrmMain> mainWindow;
    const auto instance = ClaimInstance(SettingsDirectory(), [&mainWindow] {
        if (mainWindow)
            mainWindow->BringForward();
    });
    if (!instance)
        return 0;
    // Only closing the main window ends the program; hidden windows do not.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/tovanel.png")));

    // Every window is created once, hidden, in this order, and reused until the program ends.
    TfrmMain frmMain;
    mainWindow = &frmMain;
    TDlgVersion dlgVersion;
    TfrmSchedule frmSchedule;
    TOKRightDlg2 okRightDlg2;
    TDlgPickFolder dlgPickFolder;
    TfrmTrgList frmTrgList(dlgPickFolder, frmSchedule, okRightDlg2);
    TfrmLogList frmLogList;
    TfrmOptions frmOptions;
    TfrmRestore frmRestore;
    frmMain.SetWindows(&dlgVersion, &frmTrgList, &frmLogList, &frmOptions, &frmRestore);
    QObject::connect(&frmSchedule, &TfrmSchedule::scheduleSaved, &frmMain,
                     &TfrmMain::ScheduleSaved);

    QObject::connect(&frmMain, &TfrmMain::formClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
