/*
 * Builds a panel with three buttons and switches their captions and enabled flags between numbered
 * states. A first click on btnnew or btnupdate sets RegisterPending_ and turns that button into
 * the register button; the second click clears it and restores the row. SetButtonState changes
 * only the buttons, while ResetButtons also clears the flag.
 */
#include "ui/uFrmBtn2.h"

#include "ui/FormLook.h"

#include <QPushButton>

namespace {

const QString kAdd = QStringLiteral("追加");
const QString kUpdate = QStringLiteral("更新");
const QString kRemove = QStringLiteral("削除");
const QString kRegister = QStringLiteral("登録");

QPushButton* MakeButton(const QString& name, const QString& caption, QWidget* parent, int left) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(left, 8, 57, 17);
    return button;
}

} // namespace

TFrmBtn2::TFrmBtn2(QWidget* parent)
    : QFrame(parent), Panel9(new QFrame(this)),
      btnnew(MakeButton(QStringLiteral("btnnew"), kAdd, Panel9, 8)),
      btnupdate(MakeButton(QStringLiteral("btnupdate"), kUpdate, Panel9, 72)),
      btnremove(MakeButton(QStringLiteral("btnremove"), kRemove, Panel9, 136)) {
    setObjectName(QStringLiteral("FrmBtn2"));
    resize(201, 33);
    Panel9->setObjectName(QStringLiteral("Panel9"));
    Panel9->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel9->setGeometry(0, 0, 201, 33);
    SetFormColor(*Panel9, ColorFromBgr(14998755));

    OnClick(btnnew, this, [this] { btnnewClick(); });
    OnClick(btnupdate, this, [this] { btnupdateClick(); });
}

// From 0 the click gives 1 and state 0; the next gives 0 and state 1. Sharing the flag with
// btnupdateClick works because states 0 and 2 disable the other button.
void TFrmBtn2::btnnewClick() {
    RegisterPending_ = RegisterPending_ == 0 ? 1 : 0;
    SetButtonState(RegisterPending_ == 1 ? 0 : 1);
}

void TFrmBtn2::btnupdateClick() {
    RegisterPending_ = RegisterPending_ == 0 ? 1 : 0;
    SetButtonState(RegisterPending_ == 1 ? 2 : 3);
}

// States 0 and 1 begin and end an add, 2 and 3 an update, 4 and 5 disable and enable the whole
// row. Each sets only what its partner changed: state 1 does not enable btnnew, for example, so it
// cannot undo state 4. Other values change nothing.
void TFrmBtn2::SetButtonState(unsigned state) {
    switch (state) {
    case 0:
        btnnew->setText(kRegister);
        btnupdate->setEnabled(false);
        btnremove->setEnabled(false);
        break;
    case 1:
        btnnew->setText(kAdd);
        btnupdate->setEnabled(true);
        btnremove->setEnabled(true);
        break;
    case 2:
        btnnew->setEnabled(false);
        btnupdate->setText(kRegister);
        btnremove->setEnabled(false);
        break;
    case 3:
        btnnew->setEnabled(true);
        btnupdate->setText(kUpdate);
        btnremove->setEnabled(true);
        break;
    case 4:
        btnnew->setEnabled(false);
        btnupdate->setEnabled(false);
        btnremove->setEnabled(false);
        break;
    case 5:
        btnnew->setEnabled(true);
        btnupdate->setEnabled(true);
        btnremove->setEnabled(true);
        break;
    default:
        break;
    }
}

void TFrmBtn2::ResetButtons() {
    // State 5 leaves captions and the flag alone, so both are put back here first.
    RegisterPending_ = 0;
    btnnew->setText(kAdd);
    btnupdate->setText(kUpdate);
    btnremove->setText(kRemove);
    SetButtonState(5);
}
