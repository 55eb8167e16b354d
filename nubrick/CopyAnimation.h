// A looping copy animation drawn with Qt from the shared frames.
#pragma once

#include "CopyFrames.h"

#include <QTimer>
#include <QWidget>

class TCopyAnimation : public QWidget {
public:
    static constexpr int FirstFrame = CopyFrames::FirstFrame;
    static constexpr int LastFrame = CopyFrames::LastFrame;

    explicit TCopyAnimation(QWidget* parent = nullptr);

    int Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void NextFrame();

    QTimer timer_;
    int frame_ = FirstFrame;
};
