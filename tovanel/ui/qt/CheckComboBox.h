// A combo box whose drop-down list holds check boxes; its text is the checked items' texts
// joined by ",". A click on an item toggles it and leaves the list open.
#pragma once

#include <QComboBox>

class TCheckComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TCheckComboBox(QWidget* parent = nullptr);

    void AddItem(const QString& text);
    QString ItemText(int index) const { return itemText(index); }
    bool IsChecked(int index) const;
    void SetChecked(int index, bool checked);
    void ClearChecks();
    // The checked items' texts in item order, joined by ",".
    QString CheckedText() const;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Toggle(const QModelIndex& index);

    bool pressedInList_ = false;
};
