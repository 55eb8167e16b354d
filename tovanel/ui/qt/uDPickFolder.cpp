/*
 * Lets the user choose a source and a destination folder and stores them, with their exclusion
 * patterns, in one transaction. Each showing runs FormShow, which rereads the volumes and, after
 * PrepareEdit, fills in the old pair and its patterns. What gets stored are the texts of
 * EditFolder and EditFile; the folder lists merely feed them. OK leads through
 * StoreChosenPairAndClose to StorePair, where EditMode decides between replacing the old pair and
 * inserting a new one. Since done clears EditMode, PrepareEdit has to come before each showing
 * that edits.
 */
#include "ui/qt/uDPickFolder.h"

#include "store/Cp932.h"
#include "store/ExclusionSettings.h"
#include "store/SettingsDatabase.h"
#include "ui/ExclusionRules.h"
#include "ui/qt/FolderListBox.h"
#include "ui/qt/FormLook.h"
#include "ui/qt/VolumeComboBox.h"
#include "ui/qt/uFExclusions.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <iterator>

namespace {

void AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
}

void AddBevel(QWidget* parent, const char* name, int shape, int left, int top, int width,
              int height) {
    auto* bevel = Place(new QFrame(parent), name, left, top, width, height);
    bevel->setFrameStyle(shape | QFrame::Sunken);
    // A new child widget lies on top of its older siblings. Bevel2 spans the whole drive box and
    // folder list of its side and would take their mouse clicks if it were not lowered.
    bevel->lower();
}

} // namespace

QString DriveLetterOf(const QString& folder) {
    // The mounts are asked afresh at each call, so this can wait as long as a Refresh does.
    return VolumeRootOf(folder, MountedVolumeRoots());
}

QString ParentFolderOf(const QString& folder) {
    const int last = folder.lastIndexOf(QLatin1Char('/'));
    // A name without a separator, such as "a", has no parent to give.
    if (last < 0)
        return QString();
    // In "/a" the last separator is at 0, and left(0) would lose the root, so one character is
    // kept.
    return folder.left(last == 0 ? 1 : last);
}

TDlgPickFolder::TDlgPickFolder(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgPickFolder"));
    setWindowTitle(QStringLiteral("フォルダ選択"));
    setFixedSize(453, 411);
    setFont(TahomaFont(11));
    // Assigns the control pointers, so it has to run before the connections below use them.
    BuildControls();

    OnClick(OKBtn, this, [this] { StoreChosenPairAndClose(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    OnClick(btnExclusions, this, [this] { EditExclusions(); });
    // The source list alone writes its text at each move; moving the destination list leaves
    // EditFile as it is until the focus enters that box.
    connect(DirectoryListBox1, &TFolderListBox::DirectoryChanged, this,
            [this](const QString& folder) { ShowChosenSourceFolder(folder); });
    EditFolder->installEventFilter(this);
    EditFile->installEventFilter(this);
}

void TDlgPickFolder::BuildControls() {
    // The buttons come first so that they lead the tab order.
    OKBtn = Place(new QPushButton(QStringLiteral("OK"), this), "OKBtn", 120, 375, 81, 27);
    OKBtn->setDefault(true);
    CancelBtn =
        Place(new QPushButton(QStringLiteral("キャンセル"), this), "CancelBtn", 256, 375, 81, 27);
    DriveComboBox1 = Place(new TVolumeComboBox(this), "DriveComboBox1", 48, 64, 145, 19);
    DirectoryListBox1 = Place(new TFolderListBox(this), "DirectoryListBox1", 48, 89, 145, 216);
    DriveComboBox2 = Place(new TVolumeComboBox(this), "DriveComboBox2", 264, 64, 145, 19);
    DirectoryListBox2 = Place(new TFolderListBox(this), "DirectoryListBox2", 264, 89, 145, 216);
    EditFolder = Place(new QLineEdit(this), "EditFolder", 40, 327, 161, 21);
    EditFile = Place(new QLineEdit(this), "EditFile", 256, 327, 161, 21);
    // In the free corner left of OK, so that nothing of the original layout moves.
    btnExclusions =
        Place(new QPushButton(QStringLiteral("除外..."), this), "btnExclusions", 9, 375, 64, 27);
    lblExclusions = Place(new QLabel(this), "lblExclusions", 77, 381, 40, 15);
    // Screen readers name each box after the side it belongs to.
    EditFolder->setAccessibleName(QStringLiteral("バックアップ元"));
    EditFile->setAccessibleName(QStringLiteral("バックアップ先"));
    // Linking selects the volume of the folder the list shows now, so both widgets of a side must
    // exist first.
    DriveComboBox1->SetDirList(DirectoryListBox1);
    DriveComboBox2->SetDirList(DirectoryListBox2);
    QWidget* const tabOrder[] = {
        OKBtn,      CancelBtn, DriveComboBox1, DirectoryListBox1, DriveComboBox2, DirectoryListBox2,
        EditFolder, EditFile,  btnExclusions};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    AddBevel(this, "Bevel1", QFrame::Box, 9, 9, 437, 360);
    AddBevel(this, "Bevel2", QFrame::Panel, 40, 56, 161, 265);
    AddBevel(this, "Bevel3", QFrame::Panel, 256, 56, 161, 265);
    AddLabel(this, "Label1", QStringLiteral("バックアップ元"), 40, 37);
    AddLabel(this, "Label2", QStringLiteral("バックアップ先"), 256, 37);
    AddLabel(this, "Label3", QStringLiteral("==>"), 216, 168);
}

// Nothing is shown yet: FormShow reads these values at the next showing, and StorePair later uses
// the old pair to find what to replace.
void TDlgPickFolder::PrepareEdit(const QString& targetFolder, const QString& bkupFolder) {
    EditMode = 1;
    OldTargetFolder = targetFolder;
    OldBkupFolder = bkupFolder;
}

void TDlgPickFolder::done(int result) {
    // Both accept and reject end here. StorePair runs before accept, so it still sees the mode.
    QDialog::done(result);
    // Edit mode lasts one showing, however it ends.
    EditMode = 0;
}

void TDlgPickFolder::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored; loading again then would throw away what the user has entered.
    if (!event->spontaneous())
        AppDialogs::Guarded(this, [this] { FormShow(); });
}

bool TDlgPickFolder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // Only a move of the focus inside the dialog enters a box, not the dialog's activation,
        // nor the focus-in that the dialog sends on its own to its last focused box when it is
        // shown again: that box does not hold the focus yet.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Closing a box's context menu returns the focus with PopupFocusReason. Counted as an
        // entry, it would replace the typed path with the list's folder.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            QApplication::focusWidget() == watched) {
            if (watched == EditFolder)
                AppDialogs::Guarded(this, [this] { EditFolderEnter(); });
            else if (watched == EditFile)
                AppDialogs::Guarded(this, [this] { EditFileEnter(); });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TDlgPickFolder::FormShow() {
    // The volumes are reread before PresentFolders, because SetDrive ignores a root that is not
    // listed.
    DriveComboBox1->Refresh();
    DriveComboBox2->Refresh();
    // A known, empty list, which is what a new pair starts with; no value at all would mean that
    // the patterns are unknown.
    Exclusions.emplace();
    if (EditMode == 1) {
        // A folder that cannot be shown is reported; the boxes still receive the pair's texts.
        AppDialogs::Guarded(this, [this] { PresentFolders(); });
        // Set after PresentFolders, whose moves of the source list write that list's folder into
        // EditFolder.
        EditFolder->setText(OldTargetFolder);
        EditFile->setText(OldBkupFolder);
        AppDialogs::Guarded(this, [this] { LoadExclusions(); });
    }
    ShowExclusionCount();
}

void TDlgPickFolder::LoadExclusions() {
    Exclusions.reset(); // unknown unless read
    // When opening or reading throws, this assignment does not take place and the patterns stay
    // unknown.
    Exclusions = ExclusionCatalogue::Patterns(*OpenSettingsDatabase(),
                                              {Utf8(OldTargetFolder), Utf8(OldBkupFolder)});
}

void TDlgPickFolder::EditExclusions() {
    // Unknown patterns are shown as an empty list.
    std::vector<std::string> patterns = Exclusions.value_or(std::vector<std::string>());
    TfrmExclusions dialog(this);
    if (!dialog.Edit(patterns))
        return;
    // From here on the list counts as known, even when it is empty, and StorePair will put it in
    // place of the stored one.
    Exclusions = patterns;
    ShowExclusionCount();
}

void TDlgPickFolder::ShowExclusionCount() {
    // Unknown patterns are counted as 0, just like an empty list.
    lblExclusions->setText(
        QString::fromStdString(ExclusionCountText(Exclusions ? Exclusions->size() : 0)));
}

void TDlgPickFolder::PresentFolders() {
    // The drive comes first, as choosing it can move the list to that volume's root or last
    // folder; SetDirectory then goes to the exact one. For "/mnt/a/x" on the volume "/mnt/a" the
    // list may pass through "/mnt/a" before it reaches "/mnt/a/x".
    DriveComboBox1->SetDrive(DriveLetterOf(OldTargetFolder));
    DirectoryListBox1->SetDirectory(OldTargetFolder);
    DriveComboBox2->SetDrive(DriveLetterOf(OldBkupFolder));
    // The destination list opens one level up, at "/b" for "/b/c", while FormShow puts the full
    // path into EditFile.
    DirectoryListBox2->SetDirectory(ParentFolderOf(OldBkupFolder));
}

void TDlgPickFolder::ShowChosenSourceFolder(const QString& folder) {
    EditFolder->setText(folder);
}

void TDlgPickFolder::EditFolderEnter() {
    // Replaces whatever the box held, so a typed path lasts until the focus next enters the box.
    EditFolder->setText(DirectoryListBox1->Directory());
}

void TDlgPickFolder::EditFileEnter() {
    EditFile->setText(DirectoryListBox2->Directory());
}

void TDlgPickFolder::StoreChosenPairAndClose() {
    const QString targetFolder = EditFolder->text();
    const QString bkupFolder = EditFile->text();
    // With either box empty nothing is stored, and the dialog still closes as accepted.
    if (!targetFolder.isEmpty() && !bkupFolder.isEmpty()) {
        // Left open, so that the user can correct the path.
        if (RefusedAsUnencodable(targetFolder) || RefusedAsUnencodable(bkupFolder))
            return;
        AppDialogs::Guarded(this, [&] { StorePair(targetFolder, bkupFolder); });
    }
    accept();
}

bool TDlgPickFolder::RefusedAsUnencodable(const QString& folder) {
    const std::string refused = FirstCharacterNotInCp932(Utf8(folder));
    if (refused.empty())
        return false;
    // Both values go into a single arg call, so that a "%1" or "%2" in the folder's own name is
    // not taken for a placeholder.
    AppDialogs::ShowError(this, QStringLiteral("「%1」はコードページ932(シフトJIS)で保存できない"
                                               "文字です。フォルダのパスを変えてください。\n%2")
                                    .arg(QString::fromStdString(refused), folder));
    return true;
}

void TDlgPickFolder::StorePair(const QString& targetFolder, const QString& bkupFolder) {
    // Declared outside the try block, so the connection is freed when the function returns, after
    // the catch.
    const auto db = OpenSettingsDatabase();
    try {
        db->StartTransaction();
        const TBackupPair pair{Utf8(targetFolder), Utf8(bkupFolder)};
        if (EditMode == 1)
            SettingsCatalogue::ReplacePair(*db, {Utf8(OldTargetFolder), Utf8(OldBkupFolder)}, pair);
        else
            SettingsCatalogue::InsertPair(*db, pair);
        // Filed under the new pair and in the same transaction, so that the pair and its patterns
        // change together. Unknown patterns are not written.
        if (Exclusions)
            ExclusionCatalogue::Replace(*db, pair, *Exclusions);
        db->CommitTransaction();
    } catch (const std::exception&) {
        // Dropped on purpose: freeing the connection rolls the transaction back, so the stored
        // pairs stay as they were, and the list reloads after the dialog closes.
    }
}
