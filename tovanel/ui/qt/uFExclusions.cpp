/*
 * Edits a list of exclusion patterns as tick boxes for the common ones and a list for the user's
 * own. Edit splits the caller's patterns with ExclusionChoicesOf, runs the dialog and, on OK,
 * joins the state of the widgets again with ExclusionPatternsOf. While the dialog is open the
 * widgets hold the working state, which Choices reads back when needed. Tick boxes and choices are
 * matched by position, so the order of CommonExclusions has to hold from BuildControls on.
 */
#include "ui/qt/uFExclusions.h"

#include "ui/ExclusionRules.h"
#include "ui/qt/FormLook.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// Row i starts at 16 + 24 * i and is 17 high. Row 3 covers 88 to 105; a row 4 would cover 112 to
// 129 and run into the label at 118.
constexpr int kCommonTop = 16;
constexpr int kCommonStep = 24;

} // namespace

TfrmExclusions::TfrmExclusions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmExclusions"));
    setWindowTitle(QStringLiteral("除外するもの"));
    setFixedSize(420, 345);
    setFont(TahomaFont(11));
    BuildControls();

    OnClick(btnAdd, this, [this] { AddPattern(); });
    OnClick(btnRemove, this, [this] { RemoveSelectedPattern(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    edPattern->installEventFilter(this);
}

void TfrmExclusions::BuildControls() {
    const std::vector<TCommonExclusion>& items = CommonExclusions();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Kept in a variable because Place receives a bare pointer to its characters.
        const QByteArray name = "chkCommon" + QByteArray::number(static_cast<int>(i));
        chkCommon.push_back(Place(new QCheckBox(QString::fromStdString(items[i].label), this),
                                  name.constData(), 16,
                                  kCommonTop + kCommonStep * static_cast<int>(i), 388, 17));
    }
    Place(new QLabel(QStringLiteral("自分で追加したパターン"), this), "lblPatterns", 16, 118, 300,
          15);
    lbPatterns = Place(new QListWidget(this), "lbPatterns", 16, 136, 300, 108);
    lbPatterns->setAccessibleName(QStringLiteral("自分で追加したパターン"));
    btnRemove = Place(new QPushButton(QStringLiteral("削除"), this), "btnRemove", 324, 136, 80, 25);
    edPattern = Place(new QLineEdit(this), "edPattern", 16, 252, 300, 21);
    edPattern->setAccessibleName(QStringLiteral("除外するパターン"));
    btnAdd = Place(new QPushButton(QStringLiteral("追加"), this), "btnAdd", 324, 250, 80, 25);
    Place(new QLabel(
              QStringLiteral("例: *.bak  キャッシュ/  作業/**/*.log  (末尾の / はフォルダーだけ)"),
              this),
          "lblHint", 16, 280, 388, 15);
    btnOK = Place(new QPushButton(QStringLiteral("OK"), this), "btnOK", 232, 306, 81, 27);
    btnOK->setDefault(true);
    btnCancel =
        Place(new QPushButton(QStringLiteral("キャンセル"), this), "btnCancel", 323, 306, 81, 27);
}

bool TfrmExclusions::Edit(std::vector<std::string>& patterns) {
    ShowChoices(ExclusionChoicesOf(patterns));
    // The dialog can be shown more than once; text left from an earlier showing is dropped.
    edPattern->clear();
    if (AppDialogs::ExecModal(*this) != QDialog::Accepted)
        return false;
    // Ticked items and listed rows count; text typed but not yet added is not taken.
    patterns = ExclusionPatternsOf(Choices());
    return true;
}

bool TfrmExclusions::eventFilter(QObject* watched, QEvent* event) {
    // With the box empty, Enter passes through and presses the default OK button.
    if (watched == edPattern && event->type() == QEvent::KeyPress && !edPattern->text().isEmpty()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AppDialogs::Guarded(this, [this] { AddPattern(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmExclusions::ShowChoices(const TExclusionChoices& shown) {
    for (std::size_t i = 0; i < chkCommon.size(); ++i)
        chkCommon[i]->setChecked(i < shown.common.size() && shown.common[i]);
    lbPatterns->clear();
    for (const std::string& pattern : shown.own)
        lbPatterns->addItem(QString::fromStdString(pattern));
}

TExclusionChoices TfrmExclusions::Choices() const {
    TExclusionChoices shown;
    for (const QCheckBox* box : chkCommon)
        shown.common.push_back(box->isChecked());
    for (int row = 0; row < lbPatterns->count(); ++row)
        shown.own.push_back(Utf8(lbPatterns->item(row)->text()));
    return shown;
}

// A refused pattern raises its message into the error box and stays in the box to be mended.
void TfrmExclusions::AddPattern() {
    // A fresh copy of what is on display, so the typed pattern is judged against the ticks and
    // rows of this moment.
    TExclusionChoices shown = Choices();
    // The row takes its text from the entry that AddTypedPattern appended, not from the box.
    if (AddTypedPattern(shown, Utf8(edPattern->text())))
        lbPatterns->addItem(QString::fromStdString(shown.own.back()));
    // Also reached when false is returned: the box is emptied and no row is added.
    edPattern->clear();
}

void TfrmExclusions::RemoveSelectedPattern() {
    // Deleting an item takes it out of the list widget. selectedItems() returned a list of its
    // own, so the loop is not disturbed by that.
    for (QListWidgetItem* item : lbPatterns->selectedItems())
        delete item;
}
