// The progress window: a copying animation and a note that the backup is running.
#pragma once

#include <QWidget>

class QLabel;
class TCopyAnimation;

class TfrmSnap : public QWidget {
public:
    explicit TfrmSnap(QWidget* parent = nullptr);

private:
    TCopyAnimation* Animate1;
    QLabel* Label1;
};
