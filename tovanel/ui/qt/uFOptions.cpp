/*
 * Fills a fixed-size dialog from the stored backup options at each showing and writes the user's
 * choices back on OK. Choices() gathers the widgets into one TOptionChoices, which feeds both the
 * enabling rules in ShowLook and the storing in SaveOptionsAndClose. The widgets hold the edits,
 * so Cancel needs no undo: the next showing loads the stored options over whatever was left.
 */
#include "ui/qt/uFOptions.h"

#include "engine/Options.h"
#include "system/RegionalSettings.h"
#include "ui/WindowRules.h"
#include "ui/qt/FormLook.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>

#include <string>

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("オプション"));
    setFixedSize(328, 150);
    setFont(TahomaFont(11));
    SetFormColor(*this, ColorFromBgr(12508638));
    BuildControls();

    for (QCheckBox* box : {chkKeepVersions, chkKeepAlways})
        OnClick(box, this, [this] { ShowLook(); });
    OnClick(btnOK, this, [this] { SaveOptionsAndClose(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmOptions::BuildControls() {
    chkKeepVersions = Place(new QCheckBox(QStringLiteral("古い版を残す"), this), "chkKeepVersions",
                            16, 16, 104, 17);
    spnKeepDays = new QSpinBox(this);
    // The range is set before LoadOptions sets a value; the spin box clamps to it, so a stored 0
    // would show as 1.
    spnKeepDays->setRange(1, kMostKeepDays);
    spnKeepDays->setAccessibleName(QStringLiteral("古い版を残す日数"));
    Place(spnKeepDays, "spnKeepDays", 124, 14, 64, 21);
    lblDays = Place(new QLabel(QStringLiteral("日間"), this), "lblDays", 192, 16, 26, 17);
    chkKeepAlways =
        Place(new QCheckBox(QStringLiteral("期限なし"), this), "chkKeepAlways", 228, 16, 88, 17);
    chkFollowSource =
        Place(new QCheckBox(QStringLiteral("コピー元から消えたファイルを古い版に移す"), this),
              "chkFollowSource", 32, 44, 284, 17);
    chkCatchUp = Place(new QCheckBox(QStringLiteral("予定を逃したら後で実行"), this), "chkCatchUp",
                       16, 78, 300, 17);
    btnOK = Place(new QPushButton(QStringLiteral("OK"), this), "btnOK", 144, 113, 81, 27);
    btnOK->setDefault(true);
    btnCancel =
        Place(new QPushButton(QStringLiteral("キャンセル"), this), "btnCancel", 235, 113, 81, 27);
}

void TfrmOptions::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the desktop, such as after minimising; loading then would
    // overwrite edits not yet stored.
    if (!event->spontaneous())
        AppDialogs::Guarded(this, [this] { LoadOptions(); });
}

void TfrmOptions::LoadOptions() {
    const TOptionChoices shown = OptionChoicesOf(ReadBackupOptions());
    chkKeepVersions->setChecked(shown.keepVersions);
    spnKeepDays->setValue(std::stoi(shown.keepDays));
    chkKeepAlways->setChecked(shown.keepAlways);
    chkFollowSource->setChecked(shown.followSource);
    chkCatchUp->setChecked(shown.catchUp);
    // Called by hand, because setChecked emits no clicked signal.
    ShowLook();
}

void TfrmOptions::ShowLook() {
    const TOptionsLook look = OptionsLook(Choices());
    spnKeepDays->setEnabled(look.daysEnabled);
    lblDays->setEnabled(look.daysEnabled);
    chkKeepAlways->setEnabled(look.alwaysEnabled);
    chkFollowSource->setEnabled(look.followEnabled);
    // Unticked as well as disabled, so that Choices() cannot report a choice the look rules out.
    // Enabling the box again does not bring the tick back.
    if (!look.followEnabled)
        chkFollowSource->setChecked(false);
}

TOptionChoices TfrmOptions::Choices() const {
    return {chkKeepVersions->isChecked(), std::to_string(spnKeepDays->value()),
            chkKeepAlways->isChecked(), chkFollowSource->isChecked(), chkCatchUp->isChecked()};
}

void TfrmOptions::SaveOptionsAndClose() {
    // Turns true only once StoreOptions has returned; an exception skips that line, and the dialog
    // stays open with the edits in place.
    bool stored = false;
    AppDialogs::Guarded(this, [this, &stored] {
        StoreOptions(Choices(), CurrentLocalDateTime());
        stored = true;
    });
    if (stored)
        accept();
}
