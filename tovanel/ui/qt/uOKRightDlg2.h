// Two-button confirmation: the caller sets the question, shows the dialog modally and then
// reads Cancelled().
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TOKRightDlg2 : public QDialog {
    Q_OBJECT
public:
    explicit TOKRightDlg2(QWidget* parent = nullptr);

    // 1 unless OK closed the last showing.
    int Cancelled() const { return Cancelled_; }
    void SetQuestion(const QString& question);

    void Confirm();
    void Decline();

    QPushButton* OKBtn;
    QFrame* Bevel1;
    QLabel* Label1;
    QPushButton* btncancel;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();

    int Cancelled_ = 1;
};
