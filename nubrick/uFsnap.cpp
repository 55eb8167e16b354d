#include "uFsnap.h"

#include "CopyAnimation.h"
#include "platform/IndicatorProtocol.h"
#include "platform/NativeWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kOpacity = 150; // out of 255
const QColor kBackground(255, 193, 255);
constexpr int kProgressMs = 250;
constexpr int kProgressLines = 3;

QFont Tahoma(int pointSize) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(pointSize);
    return font;
}

// Each line within the label's width: a long folder keeps its start and its last names.
QString Elided(const QString& text, const QLabel& label) {
    const QFontMetrics metrics(label.font());
    QStringList lines = text.split(QLatin1Char('\n')).mid(0, kProgressLines);
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideMiddle, label.width());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TfrmSnap::TfrmSnap(QWidget* parent)
    : QWidget(parent), Animate1(new TCopyAnimation(this)),
      Label1(new QLabel(QStringLiteral("バックアップを実行中です"), this)),
      lblProgress(new QLabel(this)), btnStop(new QPushButton(QStringLiteral("中止"), this)),
      progressTimer(new QTimer(this)) {
    setWindowTitle(QStringLiteral("バックアップ実行中"));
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

    // Below the note: up to three lines of progress, then the stop button.
    const int lineHeight = QFontMetrics(lblProgress->font()).lineSpacing();
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setGeometry(8, 96, 268, lineHeight * kProgressLines);
    lblProgress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(204, lblProgress->geometry().bottom() + 6, 72, 24);
    resize(284, btnStop->geometry().bottom() + 8);
    // The main program takes this status as "stop the run"; the close box leaves the run going.
    connect(btnStop, &QPushButton::clicked, this, [] { QApplication::exit(kIndicatorStopStatus); });

    connect(progressTimer, &QTimer::timeout, this, &TfrmSnap::ShowProgress);
    progressTimer->start(kProgressMs);
}

void TfrmSnap::ShowProgress() {
    const QString text = QString::fromStdString(IndicatorTextOf(*this));
    if (text == shown_)
        return;
    shown_ = text;
    lblProgress->setText(Elided(text, *lblProgress));
}
