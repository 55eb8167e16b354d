#include "ui/qt/uDlgVersion.h"

#include "store/SettingsDatabase.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

namespace {
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

// A path is broken after its separators, or anywhere in a name too long for a line; it can be
// selected and copied.
QPlainTextEdit* AddPathField(QWidget* parent, const char* name, const QRect& place) {
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(place);
    field->setReadOnly(true);
    // Return still reaches the OK button.
    field->setFocusPolicy(Qt::ClickFocus);
    field->setFrameShape(QFrame::NoFrame);
    field->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->document()->setDocumentMargin(0);
    QPalette colours = field->palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Window));
    field->setPalette(colours);
    return field;
}
} // namespace

TDlgVersion::TDlgVersion(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgVersion"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The original layout with two lines below the panel: the settings database in use.
    setFixedSize(273, 270);
    QFont dialogFont(QStringLiteral("ＭＳ Ｐゴシック"));
    dialogFont.setPixelSize(12);
    setFont(dialogFont);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(7, 7, 258, 148);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);

    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setGeometry(7, 7, 60, 53);
    icon->setScaledContents(true);
    icon->setPixmap(QPixmap(QStringLiteral(":/assets/version.jpg")));

    AddLabel(panel, "ProductName", QStringLiteral("ブレヴァロ"), 81, 15);
    AddLabel(panel, "Version", QStringLiteral("バージョン　Ver1.0"), 81, 37);
    AddLabel(panel, "Comments", QStringLiteral("フォルダを自動でバックアップします"), 7, 73);
    QLabel* notice = AddLabel(panel, "Copyright",
                              QStringLiteral("新しいファイルだけをコピーし、保存先のファイルを"
                                             "削除することはありません。"),
                              7, 95);
    notice->setWordWrap(true);
    notice->setGeometry(7, 95, 244, 40);

    AddLabel(this, "DatabaseLabel", QStringLiteral("設定と履歴のファイル:"), 7, 161);
    DatabasePath = AddPathField(this, "DatabasePath", QRect(7, 178, 258, 56));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setGeometry(102, 240, 69, 23);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

namespace {

QMargins FrameMargins(const QWidget& window) {
    return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
}

bool IsFramedWindow(const QWidget& window) {
    return window.inherits("QDialog") || window.inherits("QMainWindow");
}

// The window manager's frame is known only for a window it has framed; until then another
// framed window of the program (not the tray icon's) tells what it will add.
QMargins ExpectedFrame(const QWidget& window) {
    if (!FrameMargins(window).isNull())
        return FrameMargins(window);
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && IsFramedWindow(*other) &&
            !FrameMargins(*other).isNull())
            return FrameMargins(*other);
    return {};
}

} // namespace

// Centred on the screen, frame included, at every showing, naming the database of that moment.
void TDlgVersion::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    DatabasePath->setPlainText(QString::fromStdString(SettingsDatabasePath()));
    const QMargins frame = ExpectedFrame(*this);
    const QSize outer = size().grownBy(frame);
    const QPoint frameTopLeft =
        screen()->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2);
    setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), size()));
}
