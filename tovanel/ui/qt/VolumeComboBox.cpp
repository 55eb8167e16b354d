/*
 * Fills a drop-down with the volumes that answer in time and keeps it in step with a linked folder
 * list. Both Refresh and MountedVolumeRoots read the mounts through ReadyVolumes, which puts its
 * questions first and then waits for the answers against one shared deadline. A changed selection
 * runs DriveChosen, which moves the folder list. The list's DirectoryChanged comes back through
 * FolderShown, which remembers the folder and selects its volume with signals blocked, so the two
 * do not drive each other in a circle. Until SetDirList is called, choosing a volume moves
 * nothing.
 */
#include "ui/qt/VolumeComboBox.h"

#include "platform/Desktop.h"
#include "system/BoundedWait.h"
#include "ui/qt/AppDialogs.h"
#include "ui/qt/FolderListBox.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <algorithm>
#include <chrono>

namespace {

// How long a showing waits for the mounts' answers in all.
constexpr std::chrono::milliseconds kVolumeWait{1500};

std::optional<TVolume> AskSystem(const QString& root) {
    const QStorageInfo volume(root);
    // QStorageInfo describes the volume that holds a path, so a mount point that has just been
    // unmounted would report the volume above it: for "/mnt/usb" rootPath() then gives "/", and
    // the entry is dropped.
    if (!volume.isValid() || !volume.isReady() || volume.rootPath() != root)
        return std::nullopt;
    return TVolume{root, volume.name()};
}

std::function<QStringList()> mountPointsForTesting;
std::function<std::optional<TVolume>(const QString&)> askForTesting;

// A mount that does not answer is not asked again until it does.
TUnansweredQuestions<QString, std::optional<TVolume>>::TAnswer Ask(const QString& root) {
    // Static, so that a question left pending by one showing is still known at the next.
    static TUnansweredQuestions<QString, std::optional<TVolume>> questions;
    auto ask = askForTesting ? askForTesting : AskSystem;
    // Captured by value, because a question can outlast this call.
    return questions.Ask(root, [ask, root] { return ask(root); });
}

std::vector<TVolume> ReadyVolumes() {
    const QStringList roots =
        mountPointsForTesting ? mountPointsForTesting() : Desktop::MountPoints();
    std::vector<TUnansweredQuestions<QString, std::optional<TVolume>>::TAnswer> answers;
    for (const QString& root : roots)
        answers.push_back(Ask(root));
    // One deadline for the whole loop: ten silent mounts cost 1.5 s of waiting together, not 15 s.
    const auto deadline = std::chrono::steady_clock::now() + kVolumeWait;
    std::vector<TVolume> volumes;
    for (const auto& answer : answers) {
        if (!answer->WaitUntil(deadline))
            continue;
        // An answer may also be that the volume is not ready; that mount is left out too.
        if (const std::optional<TVolume> volume = answer->Answer())
            volumes.push_back(*volume);
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const TVolume& a, const TVolume& b) { return a.root < b.root; });
    return volumes;
}

} // namespace

void SetVolumeSourcesForTesting(std::function<QStringList()> mountPoints,
                                std::function<std::optional<TVolume>(const QString&)> ask) {
    mountPointsForTesting = std::move(mountPoints);
    askForTesting = std::move(ask);
}

QStringList MountedVolumeRoots() {
    QStringList roots;
    for (const TVolume& volume : ReadyVolumes())
        roots << volume.root;
    return roots;
}

QString VolumeRootOf(const QString& path, const QStringList& roots) {
    const QString clean = QDir::cleanPath(path);
    QString best;
    for (const QString& root : roots) {
        // The added separator keeps "/home" from claiming "/homework". "/" needs its own case,
        // since "/" plus a separator would be "//". With the roots "/" and "/home", "/home/a"
        // matches both and the longer "/home" wins.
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
    const std::vector<TVolume> volumes = ReadyVolumes();
    QStringList roots;
    for (const TVolume& volume : volumes)
        roots << volume.root;
    // Read before clear() empties the box. With a linked list the folder it shows decides, not the
    // old selection.
    const QString selected = dirList_ ? VolumeRootOf(dirList_->Directory(), roots) : Drive();
    // Clearing and filling change the current index; unblocked, that would run DriveChosen and
    // move the linked list.
    const QSignalBlocker blocker(this);
    clear();
    for (const TVolume& volume : volumes) {
        const QString label = volume.name.isEmpty()
                                  ? volume.root
                                  : QStringLiteral("%1  [%2]").arg(volume.root, volume.name);
        // The root travels as item data, which Drive, findData and ListedRoots use; the label is
        // for display.
        addItem(label, volume.root);
    }
    // findData gives -1 for a volume that has gone, and the first entry is selected instead.
    setCurrentIndex(qMax(0, findData(selected)));
}

void TVolumeComboBox::SetDrive(const QString& root) {
    const int index = findData(root);
    if (index >= 0)
        setCurrentIndex(index);
}

void TVolumeComboBox::SetDirList(TFolderListBox* list) {
    dirList_ = list;
    connect(list, &TFolderListBox::DirectoryChanged, this,
            [this](const QString& folder) { FolderShown(folder); });
    // The list may already show a folder, for which no signal will come.
    FolderShown(list->Directory());
}

void TVolumeComboBox::DriveChosen() {
    if (!dirList_)
        return;
    const QString root = Drive();
    const QString last = lastFolderOf_.value(root);
    // A volume not visited yet, or whose remembered folder no longer exists, opens at its root.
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
    // A folder on no listed volume leaves the selection and the remembered folders as they are.
    if (root.isEmpty())
        return;
    lastFolderOf_.insert(root, folder);
    SelectQuietly(root);
}

void TVolumeComboBox::SelectQuietly(const QString& root) {
    const int index = findData(root);
    if (index < 0)
        return;
    // Unblocked, this would run DriveChosen and send the list a directory while it is still
    // reporting its own change.
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}
