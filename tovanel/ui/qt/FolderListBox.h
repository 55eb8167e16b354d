// The classic folder list: the current folder with its ancestors above it and its sub-folders
// below, each indented by its depth. A double-click or Enter on an entry opens that folder.
#pragma once

#include <QListWidget>

class TFolderListBox : public QListWidget {
    Q_OBJECT
public:
    // Starts at the process's current directory.
    explicit TFolderListBox(QWidget* parent = nullptr);

    // A full path without a trailing "/" (except the root).
    QString Directory() const { return directory_; }
    // An empty text changes nothing; a folder that does not exist raises std::runtime_error.
    void SetDirectory(const QString& folder);
    // The entry's folder.
    static QString FolderOfItem(const QListWidgetItem& item);

signals:
    void DirectoryChanged(const QString& folder);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OpenItem(const QListWidgetItem* item);
    void Fill();
    void AddEntry(const QString& text, const QString& folder, int depth, bool open);

    QString directory_;
};
