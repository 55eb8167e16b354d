// The version dialog.
#pragma once

#include <QDialog>

class TDlgVersion : public QDialog {
    Q_OBJECT
public:
    explicit TDlgVersion(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};
