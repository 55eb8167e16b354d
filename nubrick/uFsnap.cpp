#include "uFsnap.h"

#include "CopyAnimation.h"

#include <QLabel>

#include <algorithm>

namespace {

constexpr int kOpacity = 150; // out of 255
const QColor kBackground(255, 193, 255);

QFont Tahoma(int pointSize) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(pointSize);
    return font;
}

} // namespace

TfrmSnap::TfrmSnap(QWidget* parent)
    : QWidget(parent), Animate1(new TCopyAnimation(this)),
      Label1(new QLabel(QStringLiteral("バックアップを実行中です"), this)) {
    setWindowTitle(QStringLiteral("バックアップ実行中"));
    resize(284, 93);
    QPalette background = palette();
    background.setColor(QPalette::Window, kBackground);
    setPalette(background);
    setAutoFillBackground(true);
    setWindowOpacity(kOpacity / 255.0);
    setFont(Tahoma(8));

    Animate1->setGeometry(8, 8, 272, 60);
    Label1->setGeometry(64, 74, 144, 16);
    Label1->setFont(Tahoma(10));
    // Grows to its text, as an auto-sized label does, where the font is wider than planned.
    Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());
}
