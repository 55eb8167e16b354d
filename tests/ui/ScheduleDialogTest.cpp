// The schedule dialog: loading the stored row into the controls and saving them back.
#include "UiTestSupport.h"

#include "ui/qt/CheckComboBox.h"
#include "ui/qt/RadioGroup.h"
#include "ui/qt/uFSchedule.h"

#include <QAbstractItemView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

namespace {

// Drives the schedule dialog through its named child widgets and compares what it shows with the
// row kept in a private settings database. A typical test stores a row, lets Show open the modal
// dialog and run one action on it, then reads the row back. The fixture keeps one dialog object
// for the whole test, so marks left in its controls carry over from one Show to the next, and
// several tests depend on that. The action passed to Show has to close the dialog itself, with OK
// or Cancel.
TScheduleRow StoredRow() {
    TScheduleRow row;
    SettingsCatalogue::ReadSchedule(*OpenSettingsDatabase(), row);
    return row;
}

// Commits the row before returning, so a dialog opened afterwards on its own connection finds it.
// The kind goes in as a number but is read back from TScheduleRow as text, so 1 is later compared
// with "1".
void StoreRow(int type, const std::string& week, const std::string& month,
              const std::string& time) {
    const auto db = OpenSettingsDatabase();
    db->StartTransaction();
    SettingsCatalogue::ReplaceSchedule(*db, type, week, month, time);
    db->CommitTransaction();
}

QListWidget* Weekdays(QWidget* d) {
    return Find<QListWidget>(d, "cxChckLstBxWk");
}

TCheckComboBox* Days(QWidget* d) {
    return Find<TCheckComboBox>(d, "cxChkCmbBDay");
}

// Clicks the button instead of setting the index, so the dialog reacts as it does to a user. The
// item is the button's position in the group: 0 is daily, 1 weekly, 2 monthly.
void SelectInterval(QWidget* d, int item) {
    Find<TRadioGroup>(d, "RadioGrpIntv")->findChildren<QRadioButton*>().at(item)->click();
}

int SelectedInterval(QWidget* d) {
    return Find<TRadioGroup>(d, "RadioGrpIntv")->ItemIndex();
}

// Only adds marks and never clears one. Weekdays are list rows counted from 0, the same numbers
// that are stored, as in "0,2,6".
void CheckWeekdays(QWidget* d, const std::vector<int>& weekdays) {
    for (int weekday : weekdays)
        Weekdays(d)->item(weekday)->setCheckState(Qt::Checked);
}

// Days count from 1 but the items from 0, so day 15 is item 14. CheckedDays undoes the same shift.
void CheckDays(QWidget* d, const std::vector<int>& days) {
    for (int day : days)
        Days(d)->SetChecked(day - 1, true);
}

std::vector<int> CheckedWeekdays(QWidget* d) {
    std::vector<int> checked;
    for (int i = 0; i < Weekdays(d)->count(); ++i) {
        if (Weekdays(d)->item(i)->checkState() == Qt::Checked)
            checked.push_back(i);
    }
    return checked;
}

std::vector<int> CheckedDays(QWidget* d) {
    std::vector<int> checked;
    for (int i = 0; i < Days(d)->count(); ++i) {
        if (Days(d)->IsChecked(i))
            checked.push_back(i + 1);
    }
    return checked;
}

// The choice controls not hidden, by name.
std::string ShownChoices(QWidget* d) {
    std::string shown;
    // The names are joined in this order, and the tests compare the whole string, so kWeekChoices
    // and kDayChoices must list them in the same order.
    for (const char* name : {"cxChckLstBxWk", "cxBtnWkClr", "cxChkCmbBDay", "cxBtnDayClr"}) {
        if (!Find<QWidget>(d, name)->isHidden())
            shown += (shown.empty() ? "" : " ") + std::string(name);
    }
    return shown;
}

const std::string kWeekChoices = "cxChckLstBxWk cxBtnWkClr";
const std::string kDayChoices = "cxChkCmbBDay cxBtnDayClr";

class ScheduleDialogTest : public ::testing::Test {
protected:
    ScheduleDialogTest() { dialog.SetRegionalSettings(TRegionalSettings{}); }

    // The script must exist before ExecModal, because its timer does the work while ExecModal is
    // blocking. If the action leaves the dialog open, the script rejects it after its time limit
    // and records a failure.
    void Show(TModalScript::TAction action) {
        TModalScript script({std::move(action)});
        AppDialogs::ExecModal(dialog);
        EXPECT_TRUE(script.Finished());
    }

    // Declared before the dialog, so the private database is set up first and outlives it.
    TemporarySettings settings{TemporarySettings::WithTables};
    TfrmSchedule dialog;
};

// Nothing is stored here, so the values come from the row that the new tables already hold.
TEST_F(ScheduleDialogTest, DefaultRowOpensDailyAtNoon) {
    Show([](QWidget* d) {
        EXPECT_EQ(SelectedInterval(d), 0);
        EXPECT_EQ(ShownChoices(d), "");
        EXPECT_EQ(Find<QTimeEdit>(d, "cxTimeEd")->time(), QTime(12, 0, 0));
        Click(d, "CancelBtn");
    });
}

TEST_F(ScheduleDialogTest, OkStoresOnlyWhatTheSelectedIntervalUses) {
    struct Case {
        int interval;
        std::vector<int> weekdays;
        std::vector<int> days;
        std::string type, week, month;
    };
    // Each case marks lists that the interval may not use. Weekly with only day 3 marked stores an
    // empty month, and daily with weekdays 1 and 3 and day 5 marked stores neither list.
    const Case cases[] = {
        {1, {0, 2, 6}, {}, "1", "0,2,6", ""}, {1, {}, {3}, "1", "", ""},
        {2, {}, {1, 15}, "2", "", "1,15"},    {2, {1}, {}, "2", "", ""},
        {0, {1, 3}, {5}, "0", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.week + " " + c.month);
        Show([&](QWidget* d) {
            // Both lists are cleared first because the dialog still holds the previous case's
            // marks. Without this the second case would store "0,2,6" again where it expects an
            // empty week. The clear buttons respond to click() even while hidden.
            Click(d, "cxBtnWkClr");
            Click(d, "cxBtnDayClr");
            CheckWeekdays(d, c.weekdays);
            CheckDays(d, c.days);
            SelectInterval(d, c.interval);
            Click(d, "OKBtn");
        });
        const TScheduleRow row = StoredRow();
        EXPECT_EQ(row.type, c.type);
        EXPECT_EQ(row.week, c.week);
        EXPECT_EQ(row.month, c.month);
        EXPECT_EQ(row.time, "12:00:00");
    }
}

TEST_F(ScheduleDialogTest, SelectingAnIntervalShowsItsChoicesAndKeepsTheMarks) {
    Show([](QWidget* d) {
        CheckWeekdays(d, {4});
        CheckDays(d, {9});
        // The marks were made while daily was selected and both lists were hidden. The walk passes
        // through every interval and ends on weekly, so the day list is hidden again when its mark
        // is read below.
        const std::pair<int, std::string> cases[] = {
            {1, kWeekChoices}, {2, kDayChoices}, {0, ""}, {1, kWeekChoices}};
        for (const auto& [interval, shown] : cases) {
            SelectInterval(d, interval);
            EXPECT_EQ(ShownChoices(d), shown) << interval;
        }
        EXPECT_EQ(CheckedWeekdays(d), std::vector<int>{4});
        EXPECT_EQ(CheckedDays(d), std::vector<int>{9});
        EXPECT_EQ(Days(d)->CheckedText(), "9");
        Click(d, "CancelBtn");
    });
}

TEST_F(ScheduleDialogTest, LoadingAWeeklyRowOnlyAddsWeekdayMarksAndCancelStoresNothing) {
    StoreRow(1, "1,3", "", "8:30:00");
    Show([](QWidget* d) {
        EXPECT_EQ(CheckedWeekdays(d), (std::vector<int>{1, 3}));
        // Everything changed from here on is cancelled, so none of it may reach the database. The
        // mark on weekday 0 does stay in the control, and the second showing looks for it.
        CheckWeekdays(d, {0});
        SelectInterval(d, 2);
        Find<QTimeEdit>(d, "cxTimeEd")->setTime(QTime(23, 0, 0));
        Click(d, "CancelBtn");
    });
    const TScheduleRow row = StoredRow();
    // Joined so that one comparison covers the whole row; the empty place between the two bars is
    // the month.
    EXPECT_EQ(row.type + "|" + row.week + "|" + row.month + "|" + row.time, "1|1,3||8:30:00");
    Show([](QWidget* d) {
        EXPECT_EQ(SelectedInterval(d), 1);
        EXPECT_EQ(ShownChoices(d), kWeekChoices);
        // Loading marks 1 and 3 without clearing the others, so the cancelled mark on 0 is still
        // there. The interval and the time, in contrast, are set afresh from the row.
        EXPECT_EQ(CheckedWeekdays(d), (std::vector<int>{0, 1, 3}));
        EXPECT_EQ(Find<QTimeEdit>(d, "cxTimeEd")->time(), QTime(8, 30, 0));
        Click(d, "CancelBtn");
    });
}

TEST_F(ScheduleDialogTest, LoadingAMonthlyRowChecksExactlyItsDays) {
    StoreRow(2, "", "5,20", "12:00:00");
    // The first showing leaves days 1 and 31 marked. The second still finds only 5 and 20, so
    // loading a monthly row clears the other days, unlike loading a weekly one.
    for (int showing = 0; showing < 2; ++showing) {
        Show([](QWidget* d) {
            EXPECT_EQ(CheckedDays(d), (std::vector<int>{5, 20}));
            EXPECT_EQ(Days(d)->CheckedText(), "5,20");
            CheckDays(d, {1, 31});
            Click(d, "CancelBtn");
        });
    }
}

TEST_F(ScheduleDialogTest, AnyOtherKindIsShownAsMonthly) {
    for (const char* kind : {"7", ""}) {
        SCOPED_TRACE(kind);
        // Written by SQL because StoreRow takes a number and could not store the empty kind.
        OpenSettingsDatabase()->RunStatement("update m_schedule set bk_type = ?",
                                             {std::string(kind)});
        Show([](QWidget* d) {
            // Leaves the dialog on daily, so the monthly choice seen in the next showing can only
            // come from loading. OK also overwrites the kind, which is why it is written again
            // below.
            SelectInterval(d, 0);
            Click(d, "OKBtn");
        });
        OpenSettingsDatabase()->RunStatement("update m_schedule set bk_type = ?",
                                             {std::string(kind)});
        Show([](QWidget* d) {
            EXPECT_EQ(SelectedInterval(d), 2);
            EXPECT_EQ(ShownChoices(d), kDayChoices);
            Click(d, "CancelBtn");
        });
    }
}

TEST_F(ScheduleDialogTest, TimeIsWrittenAndReadInTheRegionalLongTimeFormat) {
    struct Case {
        bool hourLeadingZero;
        std::string stored;
    };
    for (const Case& c : {Case{false, "9:05:00"}, Case{true, "09:05:00"}}) {
        SCOPED_TRACE(c.stored);
        TRegionalSettings regional;
        regional.hourLeadingZero = c.hourLeadingZero;
        dialog.SetRegionalSettings(regional);
        Show([](QWidget* d) {
            Find<QTimeEdit>(d, "cxTimeEd")->setTime(QTime(9, 5, 0));
            Click(d, "OKBtn");
        });
        EXPECT_EQ(StoredRow().time, c.stored);
        Show([](QWidget* d) {
            EXPECT_EQ(Find<QTimeEdit>(d, "cxTimeEd")->time(), QTime(9, 5, 0));
            // The leading zero applies to the stored text only; the control shows "9:05:00" in
            // both cases.
            EXPECT_EQ(Find<QTimeEdit>(d, "cxTimeEd")->text(), "9:05:00");
            Click(d, "CancelBtn");
        });
    }
}

TEST_F(ScheduleDialogTest, LoadFailureIsReportedAndTheDialogOpensAsFarAsItWasSet) {
    struct Case {
        const char* name;
        std::function<void(TemporarySettings&)> prepare;
        int interval;
        std::vector<int> weekdays;
    };
    // The expected state shows the order of loading: time, then interval, then weekdays. The bad
    // time leaves the interval at 0 although the row says 1. With "2,x,4" the interval is already
    // set and 2 is marked, but x ends the loading before 4.
    const Case cases[] = {
        {"no row",
         [](TemporarySettings&) { OpenSettingsDatabase()->RunStatement("delete from m_schedule"); },
         0,
         {}},
        {"time of another separator",
         [](TemporarySettings&) { StoreRow(1, "2", "", "9.05.00"); },
         0,
         {}},
        {"weekday not a number",
         [](TemporarySettings&) { StoreRow(1, "2,x,4", "", "9:05:00"); },
         1,
         {2}},
        {"weekday out of range",
         [](TemporarySettings&) { StoreRow(1, "7", "", "9:05:00"); },
         1,
         {}},
        {"database missing", [](TemporarySettings& s) { s.Break(); }, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporarySettings fresh{TemporarySettings::WithTables};
        // A new dialog for each case, since weekday 2 marked in one case would still be marked in
        // the next, which expects none. It is built before the row is prepared, which works
        // because loading happens when the dialog opens.
        TfrmSchedule shown;
        c.prepare(fresh);
        TMessageRecorder boxes;
        bool opened = false;
        TModalScript script({[&](QWidget* d) {
            opened = true;
            EXPECT_EQ(SelectedInterval(d), c.interval);
            EXPECT_EQ(CheckedWeekdays(d), c.weekdays);
            Click(d, "CancelBtn");
        }});
        AppDialogs::ExecModal(shown);
        EXPECT_TRUE(opened);
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    }
}

TEST_F(ScheduleDialogTest, FailedSaveKeepsTheOldRowAndSaysWhy) {
    StoreRow(2, "", "1,15", "9:05:00");
    // Added after StoreRow, whose own insert it would otherwise refuse. From here on a save fails
    // at its insert, and the old row must still be there afterwards.
    OpenSettingsDatabase()->RunStatement(
        "create trigger refuse before insert on m_schedule begin select raise(abort, "
        "'refused'); end");
    TMessageRecorder boxes;
    Show([](QWidget* d) {
        SelectInterval(d, 1);
        CheckWeekdays(d, {3});
        Click(d, "OKBtn");
    });
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    // The database's own text has to reach the user, not just a general notice.
    EXPECT_TRUE(boxes.requests[0].text.contains("refused"));
    const TScheduleRow row = StoredRow();
    EXPECT_EQ(row.type, "2");
    EXPECT_EQ(row.month, "1,15");
    EXPECT_EQ(row.time, "9:05:00");
}

TEST(CheckComboBoxTest, OnlyAClickInTheOpenListTogglesAnItemAndKeepsTheListOpen) {
    TCheckComboBox combo;
    for (const char* text : {"1", "2", "3"})
        combo.AddItem(QString::fromLatin1(text));
    combo.show();
    combo.showPopup();
    QAbstractItemView* list = combo.view();
    const QPoint third = list->visualRect(list->model()->index(2, 0)).center();
    // The button is let go over the list that its press has just opened.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, third);
    // A release without a press inside the list neither closes it nor marks the item under the
    // pointer.
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(combo.CheckedText(), "");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third);
    EXPECT_TRUE(list->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    // The text follows the order of the items, not of the clicks: 3 was clicked before 1.
    EXPECT_EQ(combo.CheckedText(), "1,3");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third);
    EXPECT_EQ(combo.CheckedText(), "1");
    combo.hidePopup();
}

} // namespace
