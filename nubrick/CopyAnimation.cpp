/*
 * Plays the shared frames in a Qt widget. A timer started in the constructor advances the frame
 * number and asks for a repaint, and the paint event fetches that frame's shapes and draws them in
 * the order given. The widget holds no picture, only the number, so a repaint at any moment shows
 * the current frame.
 */
#include "CopyAnimation.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

namespace {

QColor ToQColor(const CopyFrames::TColour& colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

void DrawShape(QPainter& painter, const CopyFrames::TShape& shape) {
    QPolygonF points;
    for (const CopyFrames::TPoint& point : shape.points) {
        points << QPointF(point.x, point.y);
    }
    painter.setOpacity(shape.opacity);
    painter.setPen(QPen(ToQColor(shape.edge), 1));
    // An open line ends here, before a brush is set or the outline is closed.
    if (!shape.filled) {
        painter.drawPolyline(points);
        return;
    }
    // Equal bounds, the default of 0 and 0, mean a plain fill, for which fillTop alone is used.
    if (shape.gradientBottom > shape.gradientTop) {
        QLinearGradient shade(0, shape.gradientTop, 0, shape.gradientBottom);
        shade.setColorAt(0, ToQColor(shape.fillTop));
        shade.setColorAt(1, ToQColor(shape.fillBottom));
        painter.setBrush(shade);
    } else {
        painter.setBrush(ToQColor(shape.fillTop));
    }
    painter.drawPolygon(points);
}

} // namespace

TCopyAnimation::TCopyAnimation(QWidget* parent) : QWidget(parent) {
    connect(&timer_, &QTimer::timeout, this, &TCopyAnimation::NextFrame);
    timer_.start(CopyFrames::FrameIntervalMs);
}

void TCopyAnimation::NextFrame() {
    frame_ = CopyFrames::NextFrame(frame_);
    update();
}

void TCopyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the clip without scaling it: a control 292 wide shifts it by 10.
    painter.translate((width() - CopyFrames::ClipWidth) / 2.0,
                      (height() - CopyFrames::ClipHeight) / 2.0);
    for (const CopyFrames::TShape& shape : CopyFrames::Frame(frame_)) {
        DrawShape(painter, shape);
    }
}
