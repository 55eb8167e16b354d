// The version dialog, with the settings database in use below the panel.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class TDlgVersion : public QDialog {
    Q_OBJECT
public:
    explicit TDlgVersion(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* DatabasePath = nullptr;
};
