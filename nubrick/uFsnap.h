// The progress window: a copying animation, a note that the backup is running, how far it has
// come (put on the window by the main program) and a button that stops it.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class TCopyAnimation;

class TfrmSnap : public QWidget {
public:
    explicit TfrmSnap(QWidget* parent = nullptr);

private:
    // Reads what the main program put on the window, a few times a second.
    void ShowProgress();

    TCopyAnimation* Animate1;
    QLabel* Label1;
    QLabel* lblProgress;
    QPushButton* btnStop;
    QTimer* progressTimer;
    QString shown_;
};
