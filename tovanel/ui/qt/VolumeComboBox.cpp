#include "ui/qt/VolumeComboBox.h"

#include "ui/qt/AppDialogs.h"
#include "ui/qt/FolderListBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// How long a showing waits for the mounts' answers in all.
constexpr std::chrono::milliseconds kVolumeWait{1500};

// "\040" and the like in /proc/self/mounts stand for blanks and other bytes.
QString UnescapeMountPoint(const QByteArray& field) {
    QByteArray path;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int byte = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                path += static_cast<char>(byte);
                i += 3;
                continue;
            }
        }
        path += field[i];
    }
    return QString::fromUtf8(path);
}

// The kernel's own file systems and folders: nothing a backup is kept on.
bool IsSystemMount(const QString& point, const QByteArray& type) {
    static const QByteArrayList kTypes = {
        "autofs",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
        "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
        "mqueue",     "nsfs",        "proc",     "pstore",   "rootfs",  "rpc_pipefs",
        "securityfs", "selinuxfs",   "sysfs",    "tracefs"};
    for (const char* folder : {"/dev", "/proc", "/sys", "/var/run", "/var/lock"}) {
        const QString top = QString::fromLatin1(folder);
        if (point == top || point.startsWith(top + QLatin1Char('/')))
            return true;
    }
    return kTypes.contains(type);
}

// The kernel's list of mount points: reading it asks no mount anything.
QStringList SystemMountPoints() {
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    QStringList points;
    if (!mounts.open(QIODevice::ReadOnly))
        return points;
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3)
            continue;
        const QString point = UnescapeMountPoint(fields[1]);
        if (!IsSystemMount(point, fields[2]))
            points << point;
    }
    points.removeDuplicates();
    return points;
}

std::optional<TVolume> AskSystem(const QString& root) {
    const QStorageInfo volume(root);
    if (!volume.isValid() || !volume.isReady() || volume.rootPath() != root)
        return std::nullopt;
    return TVolume{root, volume.name()};
}

std::function<QStringList()> mountPointsForTesting;
std::function<std::optional<TVolume>(const QString&)> askForTesting;

// One mount's answer, filled in by a thread of its own.
struct TVolumeQuery {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::optional<TVolume> volume;
};

// Queries still without an answer: a hung mount is not asked again until it answers.
std::map<QString, std::shared_ptr<TVolumeQuery>>& PendingQueries() {
    static std::map<QString, std::shared_ptr<TVolumeQuery>> pending;
    return pending;
}

std::shared_ptr<TVolumeQuery> Ask(const QString& root) {
    auto& pending = PendingQueries();
    if (const auto found = pending.find(root); found != pending.end()) {
        const std::lock_guard<std::mutex> lock(found->second->mutex);
        if (!found->second->done)
            return found->second;
    }
    auto query = std::make_shared<TVolumeQuery>();
    pending[root] = query;
    auto ask = askForTesting ? askForTesting : AskSystem;
    std::thread([query, ask, root] {
        std::optional<TVolume> volume = ask(root);
        const std::lock_guard<std::mutex> lock(query->mutex);
        query->volume = std::move(volume);
        query->done = true;
        query->answered.notify_all();
    }).detach();
    return query;
}

std::vector<TVolume> ReadyVolumes() {
    const QStringList roots = mountPointsForTesting ? mountPointsForTesting() : SystemMountPoints();
    std::vector<std::shared_ptr<TVolumeQuery>> queries;
    for (const QString& root : roots)
        queries.push_back(Ask(root));
    const auto deadline = std::chrono::steady_clock::now() + kVolumeWait;
    std::vector<TVolume> volumes;
    for (const auto& query : queries) {
        std::unique_lock<std::mutex> lock(query->mutex);
        query->answered.wait_until(lock, deadline, [&] { return query->done; });
        if (query->done && query->volume)
            volumes.push_back(*query->volume);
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
    const QString selected = dirList_ ? VolumeRootOf(dirList_->Directory(), roots) : Drive();
    const QSignalBlocker blocker(this);
    clear();
    for (const TVolume& volume : volumes) {
        const QString label = volume.name.isEmpty()
                                  ? volume.root
                                  : QStringLiteral("%1  [%2]").arg(volume.root, volume.name);
        addItem(label, volume.root);
    }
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
    FolderShown(list->Directory());
}

void TVolumeComboBox::DriveChosen() {
    if (!dirList_)
        return;
    const QString root = Drive();
    const QString last = lastFolderOf_.value(root);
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
