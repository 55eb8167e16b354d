/*
 * Builds a sunken panel with three buttons and turns the changes that rules_ and ButtonStateChange
 * return into captions and enabled flags. Clicks on btnnew and btnupdate and the public calls all
 * end in Apply, which does the actual setting. No click on btnremove is handled here.
 */
#include "ui/qt/uFrmBtn2.h"

#include "ui/qt/FormLook.h"

#include <QPushButton>

namespace {

QPushButton* MakeButton(const QString& name, QWidget* parent, int left) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(left, 8, 57, 17);
    return button;
}

} // namespace

// Panel9 is the parent passed to MakeButton, so it must stay declared ahead of the buttons in the
// class.
TFrmBtn2::TFrmBtn2(QWidget* parent)
    : QFrame(parent), Panel9(new QFrame(this)),
      btnnew(MakeButton(QStringLiteral("btnnew"), Panel9, 8)),
      btnupdate(MakeButton(QStringLiteral("btnupdate"), Panel9, 72)),
      btnremove(MakeButton(QStringLiteral("btnremove"), Panel9, 136)) {
    setObjectName(QStringLiteral("FrmBtn2"));
    resize(201, 33);
    Panel9->setObjectName(QStringLiteral("Panel9"));
    Panel9->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel9->setGeometry(0, 0, 201, 33);
    SetFormColor(*Panel9, ColorFromBgr(14998755));

    // MakeButton sets no caption, so the first captions can only come from this change.
    Apply(rules_.ResetButtons());
    OnClick(btnnew, this, [this] { ToggleAdding(); });
    OnClick(btnupdate, this, [this] { ToggleEditing(); });
}

void TFrmBtn2::ToggleAdding() {
    Apply(rules_.ToggleAdding());
}

void TFrmBtn2::ToggleEditing() {
    Apply(rules_.ToggleEditing());
}

// This bypasses rules_, so RegisterPending() stays as it was.
void TFrmBtn2::SetButtonState(unsigned state) {
    Apply(ButtonStateChange(state));
}

void TFrmBtn2::ResetButtons() {
    Apply(rules_.ResetButtons());
}

// Entries 0 to 2 of the change follow the order of this array; an unset caption or flag leaves
// that button's value alone.
void TFrmBtn2::Apply(const TFrameChange& change) {
    QPushButton* const buttons[] = {btnnew, btnupdate, btnremove};
    for (int i = 0; i < 3; ++i) {
        if (change[i].caption)
            buttons[i]->setText(QString::fromStdString(*change[i].caption));
        if (change[i].enabled)
            buttons[i]->setEnabled(*change[i].enabled);
    }
}
