/*
 * Asks a question with two buttons and keeps the answer in Cancelled_. Showing the dialog sets it
 * to 1, and Confirm alone turns it to 0. Both buttons close through accept(), so the dialog's
 * result code cannot tell them apart and the caller has to read Cancelled(). Both also clear the
 * label, so SetQuestion is needed before each showing.
 */
#include "ui/qt/uOKRightDlg2.h"

#include "ui/qt/FormLook.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TOKRightDlg2::TOKRightDlg2(QWidget* parent)
    : QDialog(parent), OKBtn(new QPushButton(QStringLiteral("OK"), this)), Bevel1(new QFrame(this)),
      Label1(new QLabel(this)), btncancel(new QPushButton(QStringLiteral("キャンセル"), this)) {
    setObjectName(QStringLiteral("OKRightDlg2"));
    setWindowTitle(QStringLiteral("確認ダイアログ"));
    setFixedSize(339, 114);
    // The form's own font, as every other window sets it: the desktop's larger default cuts
    // "キャンセル" off in its 60 pixel button.
    setFont(TahomaFont(11));
    SetFormColor(*this, ColorFromBgr(2091965));

    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(9, 9, 240, 96);
    // Puts the frame behind its sibling widgets, since it overlaps the label.
    Bevel1->lower();

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(PixelFont({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                               QStringLiteral("Noto Sans CJK JP")},
                              16));
    Label1->move(26, 43);

    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(269, 8, 60, 27);
    OKBtn->setDefault(true);
    btncancel->setObjectName(QStringLiteral("btncancel"));
    btncancel->setGeometry(269, 52, 60, 27);
    setTabOrder(OKBtn, btncancel);

    OnClick(OKBtn, this, [this] { Confirm(); });
    OnClick(btncancel, this, [this] { Decline(); });
}

void TOKRightDlg2::SetQuestion(const QString& question) {
    Label1->setText(question);
    // No layout manages the label, so it must be resized to fit each new text.
    Label1->adjustSize();
}

void TOKRightDlg2::Confirm() {
    Cancelled_ = 0;
    Label1->clear();
    accept();
}

void TOKRightDlg2::Decline() {
    Cancelled_ = 1;
    Label1->clear();
    accept();
}

// Closing by the title bar runs neither Confirm nor Decline, so the answer has to start as
// cancelled.
void TOKRightDlg2::FormShow() {
    Cancelled_ = 1;
    OKBtn->setFocus();
}

void TOKRightDlg2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as after minimizing, and must not reset
    // the answer or the focus.
    if (!event->spontaneous())
        FormShow();
}

void TOKRightDlg2::keyPressEvent(QKeyEvent* event) {
    // Neither button cancels, so Escape leaves the question open.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
