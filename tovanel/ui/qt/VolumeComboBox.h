// The drive list: one entry per mounted volume. Linked to a folder list, choosing a volume
// moves the list to that volume's last shown folder, and a list moved to another volume
// selects that volume here.
#pragma once

#include <QComboBox>
#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>

class TFolderListBox;

struct TVolume {
    QString root;
    QString name;
};

// Mount points of the ready volumes, sorted. A mount that does not answer within a moment (a
// dead network share) is left out rather than waited for; it is asked again once it answers.
QStringList MountedVolumeRoots();

// Test seam: where the mount points come from and how one is asked for its state (nothing:
// not ready). Empty functions go back to the system's.
void SetVolumeSourcesForTesting(std::function<QStringList()> mountPoints,
                                std::function<std::optional<TVolume>(const QString&)> ask);
// The root with the longest mount-point prefix of the path, or empty text when none holds it.
QString VolumeRootOf(const QString& path, const QStringList& roots);

class TVolumeComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TVolumeComboBox(QWidget* parent = nullptr);

    // Reads the volumes again, keeping the selected one while it is still mounted.
    void Refresh();
    // The selected volume's mount point.
    QString Drive() const { return currentData().toString(); }
    // Selects the volume; when that changes the selection, the linked list moves to it.
    // A root that is not listed changes nothing.
    void SetDrive(const QString& root);
    void SetDirList(TFolderListBox* list);
    // The mount points listed since the last Refresh.
    QStringList ListedRoots() const;

private:
    void DriveChosen();
    void FolderShown(const QString& folder);
    void SelectQuietly(const QString& root);

    TFolderListBox* dirList_ = nullptr;
    QHash<QString, QString> lastFolderOf_;
};
