/*
 * Sends the program's message boxes through ShowBox, where a responder, once set, answers in place
 * of a real window. ShowError, ShowMessage and ExecModal's refusal all take that path.
 */
#include "ui/AppDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>

namespace {
AppDialogs::TResponder& Responder() {
    // Built on first use, so it exists however early SetResponder is called.
    static AppDialogs::TResponder responder;
    return responder;
}
} // namespace

QString ApplicationTitle() {
    return ApplicationTitleOf(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString ApplicationTitleOf(const QString& executableFileName) {
    // Cuts at the first dot and lowers all but the first letter, which stays as it is:
    // "TOVANEL.exe" gives "Tovanel".
    const QString stem = executableFileName.section(QLatin1Char('.'), 0, 0);
    if (stem.isEmpty())
        return stem;
    return stem.left(1) + stem.mid(1).toLower();
}

namespace AppDialogs {

void SetResponder(TResponder responder) {
    Responder() = std::move(responder);
}

QMessageBox::StandardButton ShowBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons) {
    if (Responder())
        return Responder()({text, icon, buttons});
    QMessageBox box(icon, ApplicationTitle(), text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowError(QWidget* parent, const QString& text) {
    ShowBox(parent, text, QMessageBox::Critical);
}

void ShowMessage(QWidget* parent, const QString& text) {
    ShowBox(parent, text, QMessageBox::NoIcon);
}

int ExecModal(QDialog& dialog) {
    // A dialog already on screen is refused and reported as Rejected, so callers see it as a
    // cancel.
    if (dialog.isVisible()) {
        ShowError(nullptr,
                  QStringLiteral("表示されているウィンドウをモーダルにすることはできません"));
        return QDialog::Rejected;
    }
    return dialog.exec();
}

} // namespace AppDialogs
