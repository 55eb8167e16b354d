/*
 * Offers the mounted volumes that are ready and keeps the chosen one in step with a folder list,
 * in both directions. Choosing a volume sends the list to the folder last shown there; a folder
 * change in the list is remembered for its volume and selects that volume with signals blocked, so
 * it does not navigate again. Lookups go by the root path in each item's data, not by the label.
 */
#include "ui/VolumeComboBox.h"

#include "ui/AppDialogs.h"
#include "ui/FolderListBox.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <algorithm>

namespace {

QList<QStorageInfo> ReadyVolumes() {
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    volumes.removeIf([](const QStorageInfo& v) { return !v.isValid() || !v.isReady(); });
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        return a.rootPath() < b.rootPath();
    });
    return volumes;
}

} // namespace

QStringList MountedVolumeRoots() {
    QStringList roots;
    for (const QStorageInfo& volume : ReadyVolumes())
        roots << volume.rootPath();
    return roots;
}

// The longest matching root wins: with "/" and "/home", "/home/a" belongs to "/home" but
// "/homework" to "/". The result is empty when no root holds the path.
QString VolumeRootOf(const QString& path, const QStringList& roots) {
    const QString clean = QDir::cleanPath(path);
    QString best;
    for (const QString& root : roots) {
        // "/" needs its own case, since appending a separator would make it "//".
        const bool holds = clean == root ||
                           (root == QLatin1String("/") && clean.startsWith(root)) ||
                           clean.startsWith(root + QLatin1Char('/'));
        if (holds && root.size() > best.size())
            best = root;
    }
    return best;
}

TVolumeComboBox::TVolumeComboBox(QWidget* parent) : QComboBox(parent) {
    Refresh();
    connect(this, &QComboBox::currentIndexChanged, this,
            [this] { AppDialogs::Guarded(window(), [this] { DriveChosen(); }); });
}

void TVolumeComboBox::Refresh() {
    // Asking every mount for its state is slow (network mounts above all): once per showing.
    const QList<QStorageInfo> volumes = ReadyVolumes();
    QStringList roots;
    for (const QStorageInfo& volume : volumes)
        roots << volume.rootPath();
    // Worked out before clear(), which would lose the current choice.
    const QString selected = dirList_ ? VolumeRootOf(dirList_->Directory(), roots) : Drive();
    // Refilling changes the current index; unblocked, that would run DriveChosen and move the
    // folder list.
    const QSignalBlocker blocker(this);
    clear();
    for (const QStorageInfo& volume : volumes) {
        const QString root = volume.rootPath();
        const QString label =
            volume.name().isEmpty() ? root : QStringLiteral("%1  [%2]").arg(root, volume.name());
        addItem(label, root);
    }
    // A volume that has gone gives -1, which becomes the first item.
    setCurrentIndex(qMax(0, findData(selected)));
}

void TVolumeComboBox::SetDrive(const QString& root) {
    // Signals stay on here, unlike in SelectQuietly, so a changed index also moves the folder
    // list.
    const int index = findData(root);
    if (index >= 0)
        setCurrentIndex(index);
}

void TVolumeComboBox::SetDirList(TFolderListBox* list) {
    dirList_ = list;
    connect(list, &TFolderListBox::DirectoryChanged, this,
            [this](const QString& folder) { FolderShown(folder); });
    FolderShown(list->Directory());
}

void TVolumeComboBox::DriveChosen() {
    if (!dirList_)
        return;
    const QString root = Drive();
    const QString last = lastFolderOf_.value(root);
    // The remembered folder may have been deleted since; the root is used then.
    dirList_->SetDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : root);
}

QStringList TVolumeComboBox::ListedRoots() const {
    QStringList roots;
    for (int index = 0; index < count(); ++index)
        roots << itemData(index).toString();
    return roots;
}

void TVolumeComboBox::FolderShown(const QString& folder) {
    const QString root = VolumeRootOf(folder, ListedRoots());
    if (root.isEmpty())
        return;
    lastFolderOf_.insert(root, folder);
    SelectQuietly(root);
}

void TVolumeComboBox::SelectQuietly(const QString& root) {
    const int index = findData(root);
    if (index < 0)
        return;
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}
