// The folder pair dialog: picks a source and a destination folder and stores them as a new
// backup pair, or in place of the pair handed to PrepareEdit for the next showing.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QFrame;
class QPushButton;
class TFolderListBox;
class TVolumeComboBox;

// The mount point of the mounted volume holding the folder (the longest mount-point prefix),
// or empty text when none does.
QString DriveLetterOf(const QString& folder);
// The path up to its last "/", without it, except that the root keeps it:
// "/a/b" -> "/a", "/a" -> "/", "/" -> "/", "/a/" -> "/a".
QString ParentFolderOf(const QString& folder);

class TDlgPickFolder : public QDialog {
    Q_OBJECT
public:
    explicit TDlgPickFolder(QWidget* parent = nullptr);

    // The next showing edits this pair instead of adding one.
    void PrepareEdit(const QString& targetFolder, const QString& bkupFolder);
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FormShow();
    void PresentFolders();
    void ShowChosenSourceFolder(const QString& folder);
    void EditFolderEnter();
    void EditFileEnter();
    void StoreChosenPairAndClose();
    bool RefusedAsUnencodable(const QString& folder);
    void StorePair(const QString& targetFolder, const QString& bkupFolder);
    void LoadExclusions();
    void EditExclusions();
    void ShowExclusionCount();

    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    TVolumeComboBox* DriveComboBox1;
    TFolderListBox* DirectoryListBox1;
    TVolumeComboBox* DriveComboBox2;
    TFolderListBox* DirectoryListBox2;
    QLineEdit* EditFolder;
    QLineEdit* EditFile;
    QPushButton* btnExclusions;
    QLabel* lblExclusions;

    int EditMode = 0;
    QString OldTargetFolder;
    QString OldBkupFolder;
    // The pair's patterns as the dialog will store them; none known when they could not be read,
    // and then the stored ones stay unless the user sets others.
    std::optional<std::vector<std::string>> Exclusions;
};
