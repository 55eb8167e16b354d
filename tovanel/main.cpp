// Tovanel: starts hidden in the notification area and backs up folders by hand or on schedule.
#include "platform/Platform.h"
#include "ui/AppDialogs.h"
#include "ui/uDPickFolder.h"
#include "ui/uDlgVersion.h"
#include "ui/uFLogList.h"
#include "ui/uFSchedule.h"
#include "ui/uFTrgList.h"
#include "ui/uFmain.h"
#include "ui/uOKRightDlg2.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    PreferNativeWindowSystem();
    QApplication app(argc, argv);
    // Only closing the main window ends the program; hidden windows do not.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/tovanel.png")));

    // Every window is created once, hidden, in this order, and reused until the program ends.
    TfrmMain frmMain;
    TDlgVersion dlgVersion;
    TfrmSchedule frmSchedule;
    TOKRightDlg2 okRightDlg2;
    TDlgPickFolder dlgPickFolder;
    TfrmTrgList frmTrgList(dlgPickFolder, frmSchedule, okRightDlg2);
    TfrmLogList frmLogList;
    frmMain.SetWindows(&dlgVersion, &frmTrgList, &frmLogList);

    QObject::connect(&frmMain, &TfrmMain::formClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
