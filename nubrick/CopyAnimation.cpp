#include "CopyAnimation.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kFrameIntervalMs = 60;
// The picture is drawn for this area and centred in the control.
constexpr QSize kClipSize(272, 60);

constexpr QRectF kSourceFolder(38, 24, 48, 32);
constexpr QRectF kDestinationFolder(186, 24, 48, 32);
constexpr QSizeF kSheetSize(15, 19);
constexpr double kFlightHeight = 26;
constexpr double kTiltDegrees = 24;
// Fading copies of the sheet a little behind it on its way.
constexpr double kTrailSpacing = 0.06;
constexpr int kTrailLength = 2;

const QColor kFolderEdge(176, 124, 18);
const QColor kFolderBack(226, 170, 40);
const QColor kFolderFrontLight(255, 228, 130);
const QColor kFolderFrontDark(244, 190, 60);
const QColor kSheetEdge(120, 120, 140);
const QColor kSheetLine(150, 170, 210);

void DrawFolderBack(QPainter& painter, const QRectF& folder) {
    QPainterPath back;
    back.moveTo(folder.left(), folder.bottom());
    back.lineTo(folder.left(), folder.top());
    back.lineTo(folder.left() + folder.width() * 0.38, folder.top());
    back.lineTo(folder.left() + folder.width() * 0.46, folder.top() + 4);
    back.lineTo(folder.right(), folder.top() + 4);
    back.lineTo(folder.right(), folder.bottom());
    back.closeSubpath();
    painter.setPen(QPen(kFolderEdge, 1));
    painter.setBrush(kFolderBack);
    painter.drawPath(back);
}

void DrawFolderFront(QPainter& painter, const QRectF& folder) {
    const double top = folder.top() + 11;
    QPainterPath front;
    front.moveTo(folder.left(), folder.bottom());
    front.lineTo(folder.left() + 3, top);
    front.lineTo(folder.right() + 3, top);
    front.lineTo(folder.right(), folder.bottom());
    front.closeSubpath();
    QLinearGradient shade(0, top, 0, folder.bottom());
    shade.setColorAt(0, kFolderFrontLight);
    shade.setColorAt(1, kFolderFrontDark);
    painter.setPen(QPen(kFolderEdge, 1));
    painter.setBrush(shade);
    painter.drawPath(front);
}

QPointF SheetCentre(double progress) {
    const QPointF from = kSourceFolder.center();
    const QPointF to = kDestinationFolder.center();
    const double x = from.x() + (to.x() - from.x()) * progress;
    const double lift = 4 * kFlightHeight * progress * (1 - progress);
    return {x, from.y() - lift};
}

void DrawSheet(QPainter& painter, double progress, double opacity) {
    painter.save();
    painter.setOpacity(opacity);
    painter.translate(SheetCentre(progress));
    painter.rotate(kTiltDegrees * (2 * progress - 1));
    const QRectF sheet(-kSheetSize.width() / 2, -kSheetSize.height() / 2, kSheetSize.width(),
                       kSheetSize.height());
    painter.setPen(QPen(kSheetEdge, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(sheet);
    painter.setPen(QPen(kSheetLine, 1));
    for (double y = sheet.top() + 4; y < sheet.bottom() - 2; y += 3) {
        painter.drawLine(QPointF(sheet.left() + 3, y), QPointF(sheet.right() - 3, y));
    }
    painter.restore();
}

} // namespace

TCopyAnimation::TCopyAnimation(QWidget* parent) : QWidget(parent) {
    connect(&timer_, &QTimer::timeout, this, &TCopyAnimation::NextFrame);
    timer_.start(kFrameIntervalMs);
}

void TCopyAnimation::NextFrame() {
    frame_ = frame_ == LastFrame ? FirstFrame : frame_ + 1;
    update();
}

double TCopyAnimation::Progress() const {
    return double(frame_ - FirstFrame) / (LastFrame - FirstFrame);
}

void TCopyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((width() - kClipSize.width()) / 2.0, (height() - kClipSize.height()) / 2.0);

    DrawFolderBack(painter, kSourceFolder);
    DrawFolderBack(painter, kDestinationFolder);
    for (int step = kTrailLength; step >= 1; --step) {
        const double trailProgress = Progress() - step * kTrailSpacing;
        if (trailProgress > 0) {
            DrawSheet(painter, trailProgress, 0.5 / (step + 1));
        }
    }
    DrawSheet(painter, Progress(), 1.0);
    DrawFolderFront(painter, kSourceFolder);
    DrawFolderFront(painter, kDestinationFolder);
}
