// A reusable frame with the add, update and remove buttons and the states of their captions
// and enabled flags while an add or update waits for its registration.
#pragma once

#include "ui/WindowRules.h"

#include <QFrame>

class QPushButton;

class TFrmBtn2 : public QFrame {
    Q_OBJECT
public:
    explicit TFrmBtn2(QWidget* parent);

    void ToggleAdding();
    void ToggleEditing();
    // States 0 to 5; any other value changes nothing.
    void SetButtonState(unsigned state);
    void ResetButtons();
    int RegisterPending() const { return rules_.RegisterPending(); }

    QFrame* Panel9;
    QPushButton* btnnew;
    QPushButton* btnupdate;
    QPushButton* btnremove;

private:
    void Apply(const TFrameChange& change);

    TButtonFrameRules rules_;
};
