// A looping copy animation: a sheet of paper flies from one folder into another.
#pragma once

#include <QTimer>
#include <QWidget>

class QPainter;

class TCopyAnimation : public QWidget {
public:
    static constexpr int FirstFrame = 1;
    static constexpr int LastFrame = 31;

    explicit TCopyAnimation(QWidget* parent = nullptr);

    int Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void NextFrame();
    // How far the sheet has flown, from 0 (in the source folder) to 1 (in the destination).
    double Progress() const;

    QTimer timer_;
    int frame_ = FirstFrame;
};
