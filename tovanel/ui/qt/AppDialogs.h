// Message boxes and modal showing go through here, so the application title is set in one
// place and tests can answer boxes without a person.
#pragma once

#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>

class QDialog;
class QWidget;

// The executable's file name up to its first full stop, every character after the first in
// lower case ("Tovanel").
QString ApplicationTitle();
QString ApplicationTitleOf(const QString& executableFileName);

namespace AppDialogs {

struct TMessageRequest {
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};
using TResponder = std::function<QMessageBox::StandardButton(const TMessageRequest&)>;

// Tests: answer every box through the responder instead of showing it; empty to show again.
void SetResponder(TResponder responder);

QMessageBox::StandardButton ShowBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
void ShowError(QWidget* parent, const QString& text);
void ShowMessage(QWidget* parent, const QString& text);

// Tests: answer every folder question through the responder instead of the file dialog; empty
// to show it again.
using TFolderResponder = std::function<QString(const QString& caption)>;
void SetFolderResponder(TFolderResponder responder);
// The folder the user picks; empty when they cancel.
QString PickFolder(QWidget* parent, const QString& caption);

// Shows the dialog modally and returns its result. A dialog that is already showing is refused
// with the error box, as the platform refuses it, and nothing else changes.
int ExecModal(QDialog& dialog);

// Runs an event handler; an exception that leaves it is shown in the error box, so none crosses
// the event loop.
template <class Handler> void Guarded(QWidget* parent, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowError(parent, QString::fromUtf8(error.what()));
    }
}

} // namespace AppDialogs
