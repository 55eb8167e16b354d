/*
 * Shows one directory as a flat list of rows: the path from the root down to it, then its
 * sub-folders. Each row carries its full folder and its depth as item data; the delegate turns the
 * depth into an indent, and opening a row hands its folder to SetDirectory. That checks the
 * folder, rebuilds the rows through Fill and then emits DirectoryChanged.
 */
#include "ui/qt/FolderListBox.h"

#include "ui/qt/AppDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <stdexcept>

namespace {

constexpr int kFolderRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndentPerDepth = 8;
constexpr int kItemHeight = 16;

// Indents each entry by its depth below the root and keeps every row 16 pixels high.
class TIndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented(option);
        // Only the left edge moves, so a row at depth 2 starts 16 pixels in and still ends at the
        // list's right edge.
        indented.rect.setLeft(option.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        return QSize(size.width() + Indent(index), kItemHeight);
    }

private:
    static int Indent(const QModelIndex& index) {
        return index.data(kDepthRole).toInt() * kIndentPerDepth;
    }
};

} // namespace

TFolderListBox::TFolderListBox(QWidget* parent)
    : QListWidget(parent), directory_(QDir::currentPath()) {
    setItemDelegate(new TIndentDelegate(this));
    setUniformItemSizes(true);
    setIconSize(QSize(14, 14));
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        AppDialogs::Guarded(window(), [this, item] { OpenItem(item); });
    });
    Fill();
}

void TFolderListBox::SetDirectory(const QString& folder) {
    if (folder.isEmpty())
        return;
    // Makes the path absolute and drops "..", doubled and trailing slashes, so "/a/b/../c/"
    // becomes "/a/c"; the comparison below and the split in Fill rely on this form.
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!QFileInfo(path).isDir()) {
        throw std::runtime_error(
            QStringLiteral("フォルダが見つかりません: \"%1\"").arg(folder).toStdString());
    }
    if (path == directory_)
        return;
    // Set only after the checks, so a refused folder leaves the list as it was. Fill reads the new
    // value, and the signal comes last so that its receivers find the rows already rebuilt.
    directory_ = path;
    Fill();
    emit DirectoryChanged(directory_);
}

QString TFolderListBox::FolderOfItem(const QListWidgetItem& item) {
    return item.data(kFolderRole).toString();
}

void TFolderListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Taken here, so that Enter opens the entry instead of pressing the default button.
        event->accept();
        AppDialogs::Guarded(window(), [this] { OpenItem(currentItem()); });
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TFolderListBox::OpenItem(const QListWidgetItem* item) {
    // The folder is copied out of the item first, because Fill deletes every item, this one
    // included. Without a current item, Enter does nothing.
    if (item)
        SetDirectory(FolderOfItem(*item));
}

void TFolderListBox::Fill() {
    clear();
    const QStringList names = directory_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder = QStringLiteral("/");
    AddEntry(folder, folder, 0, true);
    for (int depth = 0; depth < names.size(); ++depth) {
        // The root already ends in "/", so no second one is added: "/home/a" gives "/", "/home"
        // and "/home/a" at depths 0, 1 and 2.
        folder = folder == QLatin1String("/") ? folder + names[depth]
                                              : folder + QLatin1Char('/') + names[depth];
        AddEntry(names[depth], folder, depth + 1, true);
    }
    // Must come before the sub-folders are added: the last row is still the directory itself,
    // which becomes the current one.
    setCurrentRow(count() - 1);
    const QString prefix =
        directory_ == QLatin1String("/") ? directory_ : directory_ + QLatin1Char('/');
    const QStringList children =
        QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& child : children)
        AddEntry(child, prefix + child, names.size() + 1, false);
}

void TFolderListBox::AddEntry(const QString& text, const QString& folder, int depth, bool open) {
    // Passing the list as parent appends the item and gives the list ownership.
    auto* item = new QListWidgetItem(
        style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon), text,
        this);
    item->setData(kFolderRole, folder);
    item->setData(kDepthRole, depth);
}
