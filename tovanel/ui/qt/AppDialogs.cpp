#include "ui/qt/AppDialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QSpacerItem>
#include <QStyle>

namespace {
AppDialogs::TResponder& Responder() {
    static AppDialogs::TResponder responder;
    return responder;
}

AppDialogs::TFolderResponder& FolderResponder() {
    static AppDialogs::TFolderResponder responder;
    return responder;
}

// Beside the title, in title-bar heights: the window manager's icon, up to three buttons, and
// the padding between and around them.
constexpr int kCaptionControls = 6;

// Qt leaves only a little room beside the title, so that a window manager with a bold title
// font and three buttons cuts it short ("T… el"); the platform box is never narrower than its
// caption. The spacer shares the buttons' cell, so it widens the box without adding a row.
void MakeRoomForTheCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttonBox = box.findChild<QDialogButtonBox*>();
    if (!grid || !buttonBox)
        return;
    QFont bold = box.font();
    bold.setBold(true);
    const int controls = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    const int caption =
        QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kCaptionControls * controls;
    const QMargins margins = grid->contentsMargins();
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(buttonBox), &row, &column, &rowSpan, &columnSpan);
    grid->addItem(new QSpacerItem(caption - margins.left() - margins.right(), 0, QSizePolicy::Fixed,
                                  QSizePolicy::Minimum),
                  row, column, rowSpan, columnSpan);
}

// Plain buttons, as the platform box has, whatever icons the style would give them.
void DropButtonIcons(QMessageBox& box) {
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());
}
} // namespace

QString ApplicationTitle() {
    return ApplicationTitleOf(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString ApplicationTitleOf(const QString& executableFileName) {
    const QString stem = executableFileName.section(QLatin1Char('.'), 0, 0);
    if (stem.isEmpty())
        return stem;
    return stem.left(1) + stem.mid(1).toLower();
}

namespace AppDialogs {

void SetResponder(TResponder responder) {
    Responder() = std::move(responder);
}

QMessageBox::StandardButton ShowBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons) {
    if (Responder())
        return Responder()({text, icon, buttons});
    QMessageBox box(icon, ApplicationTitle(), text, buttons, parent);
    box.setObjectName(QStringLiteral("AppMessageBox"));
    MakeRoomForTheCaption(box);
    DropButtonIcons(box);
    // In the program's language, as the Windows program's boxes are.
    if (QAbstractButton* yes = box.button(QMessageBox::Yes))
        yes->setText(QStringLiteral("はい"));
    if (QAbstractButton* no = box.button(QMessageBox::No))
        no->setText(QStringLiteral("いいえ"));
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QStringLiteral("キャンセル"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowError(QWidget* parent, const QString& text) {
    ShowBox(parent, text, QMessageBox::Critical);
}

void ShowMessage(QWidget* parent, const QString& text) {
    ShowBox(parent, text, QMessageBox::NoIcon);
}

void SetFolderResponder(TFolderResponder responder) {
    FolderResponder() = std::move(responder);
}

QString PickFolder(QWidget* parent, const QString& caption) {
    if (FolderResponder())
        return FolderResponder()(caption);
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

int ExecModal(QDialog& dialog) {
    if (dialog.isVisible()) {
        ShowError(nullptr,
                  QStringLiteral("表示されているウィンドウをモーダルにすることはできません"));
        return QDialog::Rejected;
    }
    return dialog.exec();
}

} // namespace AppDialogs
