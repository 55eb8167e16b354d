// A titled group of radio buttons, spread evenly over its height; one item is selected.
#pragma once

#include <QGroupBox>

class QButtonGroup;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    int ItemIndex() const;
    // Selects without emitting ItemClicked.
    void SetItemIndex(int index);

signals:
    // The user selected an item.
    void ItemClicked(int index);

private:
    QButtonGroup* buttons_;
};
