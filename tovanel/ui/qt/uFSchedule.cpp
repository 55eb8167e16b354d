/*
 * Edits the one stored backup schedule: an interval, the weekdays or days of the month it needs,
 * and a start time. LoadScheduleRow lets ApplyScheduleRow interpret the stored row and call back
 * into the widgets, while SaveScheduleRow gathers the widgets into arrays that ComposeScheduleRow
 * turns into the new row. Both directions use regional_ for the time text, so it must not differ
 * between writing and reading. The weekday list and the day box share one area, and ShowChoicesOf
 * shows what the chosen interval needs.
 */
#include "ui/qt/uFSchedule.h"

#include "engine/Schedule.h"
#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"
#include "ui/WindowRules.h"
#include "ui/qt/CheckComboBox.h"
#include "ui/qt/FormLook.h"
#include "ui/qt/RadioGroup.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>

namespace {

// These serve as the radio group's item indices and are cast to TInterval, so the captions, these
// numbers and that enumeration must keep the same order.
constexpr int kDaily = 0;
constexpr int kWeekly = 1;
constexpr int kMonthly = 2;
constexpr int kWeekdayRowHeight = 13;
constexpr int kWeekdayBoxSize = 11;

// Check boxes two pixels smaller than the rows, so that seven boxes in a row stay apart.
class TWeekdayListStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
            return kWeekdayBoxSize;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

TfrmSchedule::TfrmSchedule(QWidget* parent) : QDialog(parent), regional_(SystemRegionalSettings()) {
    setObjectName(QStringLiteral("frmSchedule"));
    setWindowTitle(QStringLiteral("バックアップスケジュール作成"));
    resize(328, 236);
    move(0, 0);
    setFont(TahomaFont(11));
    SetFormColor(*this, ColorFromBgr(12508638));
    BuildControls();

    connect(RadioGrpIntv, &TRadioGroup::ItemClicked, this,
            [this] { AppDialogs::Guarded(this, [this] { ShowChoicesOfChosenInterval(); }); });
    OnClick(cxBtnWkClr, this, [this] { ClearWeekdays(); });
    OnClick(cxBtnDayClr, this, [this] { ClearDays(); });
    OnClick(OKBtn, this, [this] { SaveScheduleAndClose(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSchedule::BuildControls() {
    RadioGrpIntv =
        Place(new TRadioGroup(
                  QStringLiteral("実行間隔"),
                  {QStringLiteral("毎日"), QStringLiteral("毎週"), QStringLiteral("毎月")}, this),
              "RadioGrpIntv", 8, 8, 81, 169);
    RadioGrpIntv->SetItemIndex(kDaily);

    auto* bevel = Place(new QFrame(this), "Bevel1", 95, 24, 218, 154);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    cxChckLstBxWk = Place(new QListWidget(this), "cxChckLstBxWk", 112, 41, 121, 97);
    cxChckLstBxWk->setAccessibleName(QStringLiteral("曜日"));
    auto* weekdayStyle = new TWeekdayListStyle;
    // setStyle does not take ownership; parenting the style to the list frees it together with the
    // list.
    weekdayStyle->setParent(cxChckLstBxWk);
    cxChckLstBxWk->setStyle(weekdayStyle);
    // Sunday comes first, and a row's position is the weekday index used when loading and saving,
    // so the order must not change.
    for (const char* day : {"日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"}) {
        auto* item = new QListWidgetItem(QString::fromUtf8(day), cxChckLstBxWk);
        // Leaves out ItemIsSelectable: the rows can be ticked but not highlighted.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        // Seven rows fit the list's height without a scroll bar.
        item->setSizeHint(QSize(0, kWeekdayRowHeight));
    }
    cxBtnWkClr =
        Place(new QPushButton(QStringLiteral("クリア"), this), "cxBtnWkClr", 239, 41, 49, 24);

    cxChkCmbBDay = new TCheckComboBox(this);
    // Item i stands for day i + 1, so the 15th is item 14.
    for (int day = 1; day <= kDayCount; ++day)
        cxChkCmbBDay->AddItem(QString::number(day));
    Place(cxChkCmbBDay, "cxChkCmbBDay", 112, 81, 121, cxChkCmbBDay->sizeHint().height());
    cxBtnDayClr =
        Place(new QPushButton(QStringLiteral("クリア"), this), "cxBtnDayClr", 239, 80, 49, 22);

    cxTimeEd = new QTimeEdit(QTime(0, 0, 0), this);
    cxTimeEd->setAccessibleName(QStringLiteral("起動時刻"));
    cxTimeEd->setDisplayFormat(QStringLiteral("H:mm:ss"));
    Place(cxTimeEd, "cxTimeEd", 112, 144, 98, cxTimeEd->sizeHint().height());

    auto* label = new QLabel(QStringLiteral("に起動する"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setFont(TahomaFont(12));
    label->move(216, 146);

    OKBtn = Place(new QPushButton(QStringLiteral("OK"), this), "OKBtn", 64, 201, 81, 27);
    OKBtn->setDefault(true);
    CancelBtn =
        Place(new QPushButton(QStringLiteral("キャンセル"), this), "CancelBtn", 176, 201, 81, 27);
    // Moves the frame behind the controls that lie inside its rectangle.
    bevel->lower();
    // The weekday list covers the heights from 41 to 138 and the day box starts at 81, so both
    // must not be visible together. This call settles that before the first showing.
    ShowChoicesOf(kDaily);
}

void TfrmSchedule::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the desktop; reading the row again then would overwrite edits
    // in progress.
    if (!event->spontaneous())
        AppDialogs::Guarded(this, [this] { LoadScheduleRow(); });
}

void TfrmSchedule::ShowChoicesOfChosenInterval() {
    ShowChoicesOf(RadioGrpIntv->ItemIndex());
}

void TfrmSchedule::ShowChoicesOf(int interval) {
    // An index outside 0 to 2 leaves the controls as they are and never reaches the cast.
    if (interval < kDaily || interval > kMonthly)
        return;
    const TChoiceVisibility shown = VisibilityOf(static_cast<TInterval>(interval));
    // Hiding a control does not clear its ticks, so changing the interval back and forth keeps
    // what was ticked.
    cxChckLstBxWk->setVisible(shown.weekdays);
    cxBtnWkClr->setVisible(shown.weekdays);
    cxChkCmbBDay->setVisible(shown.days);
    cxBtnDayClr->setVisible(shown.days);
}

void TfrmSchedule::ClearWeekdays() {
    for (int i = 0; i < kWeekdayCount; ++i)
        cxChckLstBxWk->item(i)->setCheckState(Qt::Unchecked);
}

void TfrmSchedule::ClearDays() {
    cxChkCmbBDay->ClearChecks();
}

void TfrmSchedule::SaveScheduleAndClose() {
    // The dialog closes also when saving fails; the error box has told the user.
    AppDialogs::Guarded(this, [this] { SaveScheduleRow(); });
    accept();
}

void TfrmSchedule::LoadScheduleRow() {
    TScheduleRow row;
    SettingsCatalogue::ReadSchedule(*OpenSettingsDatabase(), row);
    // The callbacks only set widgets; reading the row's texts is left to ApplyScheduleRow. The
    // interval callback updates the visibility itself instead of relying on a click of the radio
    // group.
    ApplyScheduleRow(
        row, regional_,
        {[this](const TTimeOfDay& t) { cxTimeEd->setTime(QTime(t.hour, t.minute, t.second)); },
         [this](TInterval interval) {
             RadioGrpIntv->SetItemIndex(interval);
             ShowChoicesOf(interval);
         },
         [this](int weekday) { cxChckLstBxWk->item(weekday)->setCheckState(Qt::Checked); },
         [this](const TDayChecks& days) {
             for (int i = 0; i < kDayCount; ++i)
                 cxChkCmbBDay->SetChecked(i, days[i]);
         }});
}

void TfrmSchedule::SaveScheduleRow() {
    // Both arrays are filled whatever the interval is, hidden controls included. A tick on Monday
    // sets weekdays[1], and one on the 15th sets days[14].
    TWeekdayChecks weekdays{};
    for (int i = 0; i < kWeekdayCount; ++i)
        weekdays[i] = cxChckLstBxWk->item(i)->checkState() == Qt::Checked;
    TDayChecks days{};
    for (int i = 0; i < kDayCount; ++i)
        days[i] = cxChkCmbBDay->IsChecked(i);
    const QTime time = cxTimeEd->time();
    const TComposedSchedule row =
        ComposeScheduleRow(RadioGrpIntv->ItemIndex(), weekdays, days,
                           FormatLongTime(regional_, {time.hour(), time.minute(), time.second()}));

    const auto db = OpenSettingsDatabase();
    // The row is replaced inside a transaction, so an exception before the commit leaves the
    // stored schedule as it was and skips the signal below.
    db->StartTransaction();
    SettingsCatalogue::ReplaceSchedule(*db, row.type, row.week, row.month, row.time);
    db->CommitTransaction();
    // Emitted after the commit, so that a listener that reads the schedule back finds the new row.
    emit scheduleSaved();
}
