/*
 * Browses the backup of a chosen pair at a chosen moment and restores one entry or the folder in
 * view. Control runs downwards: LoadPairs fills the pairs, ShowPair resets folder and moments,
 * LoadPoints offers the moments, and ShowEntries lists the folder and ends in ShowLook. The combo
 * boxes and the list are read back by index into pairs_, runs_ and entries_, so each vector has to
 * be refilled together with its control. RestoreInto takes the run lock, asks about replacing
 * files and runs the engine's work through WhileBusy, which keeps busy_ set meanwhile.
 */
#include "ui/qt/uFRestore.h"

#include "engine/RestoreReport.h"
#include "engine/Versions.h"
#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"
#include "system/RunLock.h"
#include "ui/RestoreRules.h"
#include "ui/qt/FormLook.h"
#include "ui/qt/ReportView.h"
#include "ui/qt/RunAside.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>

#include <initializer_list>
#include <memory>
#include <utility>

namespace {

constexpr int kTimeColumn = 1;
constexpr int kSizeColumn = 2;
constexpr int kKeptByColumn = 3;

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QStringList Texts(const std::vector<std::string>& utf8) {
    QStringList texts;
    for (const std::string& text : utf8)
        texts << Text(text);
    return texts;
}

QPushButton* Button(const QString& caption, QWidget* window) {
    auto* button = new QPushButton(caption, window);
    // Enter belongs to the list, where it opens a folder; no button takes it.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TfrmRestore::TfrmRestore(TRestoreWork restore, QWidget* parent)
    : QDialog(parent), restore_(std::move(restore)) {
    setObjectName(QStringLiteral("frmRestore"));
    setWindowTitle(QStringLiteral("復元"));
    setFixedSize(700, 423);
    setFont(TahomaFont(11));
    SetFormColor(*this, ColorFromBgr(12508638));
    BuildControls();
    ConnectControls();
}

void TfrmRestore::BuildControls() {
    Place(new QLabel(QStringLiteral("バックアップ:"), this), "lblPair", 12, 17, 84, 17);
    cbPair = Place(new QComboBox(this), "cbPair", 100, 14, 588, 22);
    Place(new QLabel(QStringLiteral("時点:"), this), "lblPoint", 12, 45, 84, 17);
    cbPoint = Place(new QComboBox(this), "cbPoint", 100, 42, 260, 22);
    btnUp = Place(Button(QStringLiteral("上へ"), this), "btnUp", 12, 72, 60, 25);
    lblFolder = Place(new QLabel(this), "lblFolder", 80, 76, 608, 17);

    lvEntries =
        Place(new TReportView(Texts(RestoreColumnTitles()), this), "lvEntries", 12, 104, 676, 268);
    lvEntries->setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView* header = lvEntries->header();
    // A stretched last section would override the fixed width given to it below. The three fixed
    // columns take 136 + 84 + 210 = 430 of the list's 676 pixels and leave the rest to the first.
    header->setStretchLastSection(false);
    for (const auto& [column, width] :
         {std::pair{kTimeColumn, 136}, std::pair{kSizeColumn, 84}, std::pair{kKeptByColumn, 210}}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, width);
    }

    btnRestoreHere =
        Place(Button(QStringLiteral("元の場所に復元"), this), "btnRestoreHere", 12, 384, 120, 27);
    btnRestoreTo = Place(Button(QStringLiteral("別のフォルダーに復元..."), this), "btnRestoreTo",
                         140, 384, 170, 27);
    lblBusy =
        Place(new QLabel(QStringLiteral("復元しています..."), this), "lblBusy", 322, 389, 200, 17);
    lblBusy->hide();
    btnClose = Place(Button(QStringLiteral("閉じる"), this), "btnClose", 607, 384, 81, 27);
}

void TfrmRestore::ConnectControls() {
    connect(cbPair, &QComboBox::currentIndexChanged, this,
            [this] { AppDialogs::Guarded(this, [this] { ShowPair(); }); });
    // Another moment keeps the folder in view and, where it is still there, the selected entry.
    // SelectedName() returns a copy, so the name outlives the refill of entries_.
    connect(cbPoint, &QComboBox::currentIndexChanged, this,
            [this] { AppDialogs::Guarded(this, [this] { ShowEntries(SelectedName()); }); });
    connect(lvEntries, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        AppDialogs::Guarded(this, [this, item] { EnterFolder(item); });
    });
    OnClick(btnUp, this, [this] { GoUp(); });
    OnClick(btnRestoreHere, this, [this] { RestoreToSourcePlace(); });
    OnClick(btnRestoreTo, this, [this] { RestoreToPickedFolder(); });
    connect(btnClose, &QPushButton::clicked, this, &TfrmRestore::reject);
}

void TfrmRestore::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        AppDialogs::Guarded(this, [this] { LoadPairs(); });
}

// Work under way still uses this window: when it ends, WhileBusy resets busy_ and refreshes the
// controls.
void TfrmRestore::reject() {
    if (!busy_)
        QDialog::reject();
}

void TfrmRestore::LoadPairs() {
    // Emptied first, so that a database that cannot be read leaves nothing of the last showing.
    ShowPairs({});
    ShowPairs(SettingsCatalogue::ListPairs(*OpenSettingsDatabase()));
}

void TfrmRestore::ShowPairs(std::vector<TBackupPair> pairs) {
    pairs_ = std::move(pairs);
    {
        // Clearing the box and adding its first item both change the current index. Without the
        // blocker ShowPair would run against a half-filled list; it is called once below instead.
        const QSignalBlocker quiet(cbPair);
        cbPair->clear();
        for (const TBackupPair& pair : pairs_)
            cbPair->addItem(Text(RestorePairText(pair)));
    }
    ShowPair();
}

void TfrmRestore::ShowPair() {
    // Emptying runs_ before LoadPoints makes ChosenRun() find no moment, so a newly chosen pair
    // starts at the latest copy and not at a moment carried over from the previous pair.
    folder_.clear();
    runs_.clear();
    LoadPoints();
    ShowEntries();
}

// Keeps the moment chosen where it is still offered: a restore into the source place adds one.
void TfrmRestore::LoadPoints() {
    // Read before runs_ and the combo box are replaced, since ChosenRun() needs both in their old,
    // matching state.
    const std::optional<TLocalDateTime> chosen = ChosenRun();
    runs_ = HasPair() ? RestorePoints(Pair()) : std::vector<TLocalDateTime>{};
    const QSignalBlocker quiet(cbPoint);
    cbPoint->clear();
    if (!HasPair())
        return;
    // The entry without a run takes index 0, so runs_[i] sits at index i + 1. Being the first item
    // added, it also becomes the current one and stays so when no run below matches.
    cbPoint->addItem(Text(RestorePointText(std::nullopt)));
    for (const TLocalDateTime& run : runs_) {
        cbPoint->addItem(Text(RestorePointText(run)));
        // Matched by stamp name and not by position, because a newly added run can shift the
        // indices.
        if (chosen && RunStampName(run) == RunStampName(*chosen))
            cbPoint->setCurrentIndex(cbPoint->count() - 1);
    }
}

void TfrmRestore::ShowEntries(const std::string& selected) {
    // Emptied before the backup is read: if reading throws, no row is left that could be looked up
    // in entries_.
    lvEntries->clear();
    entries_ = HasPair() ? BackupEntries(Pair(), folder_, RestoreAsOf(ChosenRun()))
                         : std::vector<TBackedUpEntry>{};
    for (const TBackedUpEntry& entry : entries_) {
        auto* item = new QTreeWidgetItem(Texts(RestoreEntryTexts(entry)));
        item->setIcon(
            0, style()->standardIcon(entry.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
        item->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        lvEntries->addTopLevelItem(item);
        // Row n shows entries_[n]; SelectedName and EnterFolder rely on this order. An empty name,
        // the default, selects nothing here.
        if (entry.name == selected)
            lvEntries->setCurrentItem(item);
    }
    lblFolder->setText(Text(RestoreFolderText(folder_)));
    ShowLook();
}

// Kept across a reload of the same folder, so that restoring again takes the same entry and not
// the whole folder.
std::string TfrmRestore::SelectedName() const {
    const QList<QTreeWidgetItem*> selected = lvEntries->selectedItems();
    return selected.isEmpty() ? std::string()
                              : entries_[lvEntries->indexOfTopLevelItem(selected.first())].name;
}

void TfrmRestore::EnterFolder(QTreeWidgetItem* item) {
    const int row = lvEntries->indexOfTopLevelItem(item);
    // Activating a file does nothing, and an item that is not a top-level row gives -1.
    if (row < 0 || !entries_[row].folder)
        return;
    folder_ = RestoreChildOf(folder_, entries_[row].name);
    ShowEntries();
}

void TfrmRestore::GoUp() {
    folder_ = RestoreParentOf(folder_);
    ShowEntries();
}

// Derives what is enabled from busy_, folder_ and the chosen pair, so it has to run after a change
// to any of them. The up button is off at the top, where folder_ is empty.
void TfrmRestore::ShowLook() {
    for (QWidget* control : std::initializer_list<QWidget*>{cbPair, cbPoint, lvEntries, btnClose})
        control->setEnabled(!busy_);
    btnUp->setEnabled(!busy_ && !folder_.empty());
    btnRestoreHere->setEnabled(!busy_ && HasPair());
    btnRestoreTo->setEnabled(!busy_ && HasPair());
    lblBusy->setVisible(busy_);
}

void TfrmRestore::RestoreToSourcePlace() {
    RestoreInto({});
}

void TfrmRestore::RestoreToPickedFolder() {
    const QString folder =
        AppDialogs::PickFolder(this, QStringLiteral("復元先のフォルダーを選んでください"));
    // An empty folder name means the source place to RestoreInto, so it must not be passed on from
    // here.
    if (!folder.isEmpty())
        RestoreInto(Utf8(folder));
}

// The window paints and answers the desktop meanwhile; none of its controls takes input.
template <class Work> auto TfrmRestore::WhileBusy(Work&& work) -> decltype(work()) {
    // Resets the window in a destructor, so that the controls come back also when the work throws.
    // It runs after the return value has been produced.
    struct TIdleAgain {
        TfrmRestore& window;
        ~TIdleAgain() {
            window.busy_ = false;
            window.ShowLook();
        }
    };
    // Set before ShowLook, which reads it to disable the controls.
    busy_ = true;
    ShowLook();
    const TIdleAgain idleAgain{*this};
    return RunAside(std::forward<Work>(work));
}

// A restore and a backup would write the same files: the run lock keeps them apart, held from
// the question to the end of the restore.
void TfrmRestore::RestoreInto(const std::string& toFolder) {
    if (!HasPair())
        return;
    const std::unique_ptr<TRunLock> lock = TakeRunLock(SettingsDatabasePath());
    if (!lock) {
        AppDialogs::ShowBox(this, Text(kRestoreWhileRunningText), QMessageBox::Warning);
        return;
    }
    // Built once, before the question, so that the files counted and the files restored come from
    // the same entry, moment and destination.
    const TRestoreRequest request = Request(toFolder);
    const std::size_t asked = WhileBusy([&request] { return FilesToAskAbout(request).size(); });
    // Stays false when there is nothing to ask about, and no question is shown then.
    bool replaceAsked = false;
    if (asked > 0) {
        const QMessageBox::StandardButton answer = AppDialogs::ShowBox(
            this, Text(RestoreQuestionText(asked, toFolder.empty())), QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Cancelling or dismissing the box gives up the restore. With three files to ask about,
        // Yes restores with replaceAsked true, while No still restores, with replaceAsked false.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        replaceAsked = answer == QMessageBox::Yes;
    }
    // Taken after the answer, so the time the question stood open does not make the moment stale.
    const TLocalDateTime now = CurrentLocalDateTime();
    const TRestoreResult result = WhileBusy(
        [this, &request, replaceAsked, now] { return restore_(request, replaceAsked, now); });
    const bool fine = result.failures.empty() && !result.nothingThere;
    AppDialogs::ShowBox(this, Text(RestoreDoneText(result)),
                        fine ? QMessageBox::Information : QMessageBox::Warning);
    LoadPoints();
    // The folder is read again because a restore into the source place can change what the newest
    // moments offer.
    ShowEntries(SelectedName());
}

// Needs a chosen pair, which RestoreInto checks first. With nothing selected the folder in view is
// meant; at the top that is an empty path, the whole backup.
TRestoreRequest TfrmRestore::Request(const std::string& toFolder) const {
    const std::string selected = SelectedName();
    const std::string relative = selected.empty() ? folder_ : RestoreChildOf(folder_, selected);
    return {Pair(), relative, RestoreAsOf(ChosenRun()), toFolder};
}

std::optional<TLocalDateTime> TfrmRestore::ChosenRun() const {
    const int index = cbPoint->currentIndex();
    // Index 0 is the latest copy and -1 an empty box, both without a run. With two runs, indices 1
    // and 2 give runs_[0] and runs_[1], and a 3 left over from a longer list gives none.
    if (index < 1 || index > static_cast<int>(runs_.size()))
        return std::nullopt;
    return runs_[index - 1];
}

bool TfrmRestore::HasPair() const {
    const int index = cbPair->currentIndex();
    return index >= 0 && index < static_cast<int>(pairs_.size());
}

// Call it only while HasPair() is true: an empty box has index -1, which is no valid position in
// pairs_.
const TBackupPair& TfrmRestore::Pair() const {
    return pairs_[cbPair->currentIndex()];
}
