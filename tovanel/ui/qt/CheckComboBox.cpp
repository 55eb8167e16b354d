/*
 * Keeps a check mark per item in the model under Qt::CheckStateRole. The popup's mouse and key
 * events pass through eventFilter, which flips marks through Toggle and SetChecked, while
 * paintEvent draws the closed box from those marks instead of from the current item.
 */
#include "ui/qt/CheckComboBox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

#include <utility>

TCheckComboBox::TCheckComboBox(QWidget* parent) : QComboBox(parent) {
    // Mouse events go to the list's viewport and key events to the view itself, so both are
    // watched.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
}

void TCheckComboBox::AddItem(const QString& text) {
    auto* item = new QStandardItem(text);
    // Not selectable: choosing an item must not close the list.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    qobject_cast<QStandardItemModel*>(model())->appendRow(item);
}

bool TCheckComboBox::IsChecked(int index) const {
    // An index outside the list has no data, which reads as 0, Qt::Unchecked, so the answer is
    // false.
    return itemData(index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCheckComboBox::SetChecked(int index, bool checked) {
    setItemData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    // The closed box's text is built from the marks, so a changed mark needs a repaint.
    update();
}

void TCheckComboBox::ClearChecks() {
    for (int i = 0; i < count(); ++i)
        SetChecked(i, false);
}

QString TCheckComboBox::CheckedText() const {
    QStringList texts;
    for (int i = 0; i < count(); ++i) {
        if (IsChecked(i))
            texts << itemText(i);
    }
    return texts.join(QLatin1Char(','));
}

void TCheckComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // With marks on A and C of the items A, B and C the box reads "A,C"; without marks it is
    // blank.
    option.currentText = CheckedText();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool TCheckComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonPress)
        pressedInList_ = true;
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // The release of the press that opened the list lands on it too: only a click made
        // in the open list toggles an item.
        if (!std::exchange(pressedInList_, false))
            return true;
        const QModelIndex index =
            view()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid()) {
            Toggle(index);
            return true;
        }
    }
    if (watched == view() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        Toggle(view()->currentIndex());
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void TCheckComboBox::showPopup() {
    // Forgets a press whose release never reached the list; left set, it would let the opening
    // click's release toggle an item.
    pressedInList_ = false;
    QComboBox::showPopup();
}

void TCheckComboBox::Toggle(const QModelIndex& index) {
    if (index.isValid())
        SetChecked(index.row(), !IsChecked(index.row()));
}
