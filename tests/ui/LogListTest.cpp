// The backup history window.
#include "UiTestSupport.h"

#include "store/Cp932.h"
#include "store/RunResults.h"
#include "ui/qt/uFLogList.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace {

using THistory = std::vector<THistoryRow>;

// kFirst and kSecond share their date, so only the folders tell them apart. The apostrophe and the
// Japanese text must come back from the store unchanged.
const THistoryRow kFirst{"/データ/O'Brien", "/mnt/バックアップ", "2024/01/03 09:05"};
const THistoryRow kSecond{"/home/user/メール", "/mnt/backup", "2024/01/03 09:05"};
const THistoryRow kThird{"/home/user/写真", "/mnt/backup/写真", "2024/01/04 21:30"};
const THistoryRow kFourth{"/srv", "/mnt/srv", "2024/02/29 00:00"};

// What the database holds, read through a handle of its own; Listed gives what the window shows.
THistory StoredHistory() {
    return SettingsCatalogue::ListHistory(*OpenSettingsDatabase());
}

// settings is declared before window, so the database folder is in place before the window is
// built and is removed after it is destroyed.
class LogListTest : public ::testing::Test {
protected:
    ~LogListTest() override { window.hide(); }

    // Rows go in before the window is shown, because showing is what fills the list.
    void Open(const THistory& rows) {
        const auto db = OpenSettingsDatabase();
        for (const THistoryRow& row : rows)
            SettingsCatalogue::InsertHistory(*db, row);
        window.show();
    }
    QTreeWidget* View() { return Find<QTreeWidget>(&window, "ListViewBK"); }
    THistory Listed() {
        THistory rows;
        for (int i = 0; i < View()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = View()->topLevelItem(i);
            rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(),
                            item->text(2).toStdString()});
        }
        return rows;
    }
    void Select(std::initializer_list<int> rows) { SelectRows(View(), rows); }

    TemporarySettings settings{TemporarySettings::WithTables};
    TfrmLogList window;
};

TEST_F(LogListTest, ListsEveryRowInOrderUnderItsColumns) {
    // Neither sorted by date nor stripped of duplicates: kThird stands before the older kFirst and
    // again after it.
    Open({kThird, kFirst, kThird});
    EXPECT_EQ(Listed(), (THistory{kThird, kFirst, kThird}));
    EXPECT_EQ(View()->headerItem()->text(0), "バックアップ対象");
    EXPECT_EQ(View()->headerItem()->text(1), "保存先");
    EXPECT_EQ(View()->headerItem()->text(2), "日付");
    EXPECT_EQ(View()->header()->sectionSize(2), 100);
}

TEST_F(LogListTest, DeleteRemovesTheSelectedRowsWithoutAsking) {
    Open({kFirst, kSecond, kThird, kFourth});
    // Rows 0 and 2 are kFirst and kThird. The recorder stays empty, so no question was shown.
    Select({0, 2});
    TMessageRecorder boxes;
    Click(&window, "cxButton1");
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_EQ(StoredHistory(), (THistory{kSecond, kFourth}));
    EXPECT_EQ(Listed(), (THistory{kSecond, kFourth}));
}

TEST_F(LogListTest, DeletingOneOfTwoEqualRowsDeletesBothButDropsOnlyTheSelectedRow) {
    Open({kFirst, kSecond, kFirst});
    // The store deletes by content, so both copies of kFirst go; the window drops only row 2 and
    // still lists the copy in row 0.
    Select({2});
    Click(&window, "cxButton1");
    EXPECT_EQ(StoredHistory(), (THistory{kSecond}));
    EXPECT_EQ(Listed(), (THistory{kFirst, kSecond}));
}

TEST_F(LogListTest, FailedDeleteCommitsNothingAndTheVisitedRowsStayDropped) {
    Open({kFirst, kSecond});
    // A row the store refuses to encode makes the last delete of the walk fail.
    View()->insertTopLevelItem(0, new QTreeWidgetItem({QStringLiteral("/😀"), "/b", "c"}));
    // The list is now the bad row, kFirst, kSecond. The walk runs from the bottom: kSecond is
    // deleted, then the bad row fails and the store keeps everything, while both rows are gone
    // from the window.
    Select({0, 2});
    TMessageRecorder boxes;
    Click(&window, "cxButton1");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    EXPECT_EQ(StoredHistory(), (THistory{kFirst, kSecond}));
    EXPECT_EQ(Listed(), (THistory{kFirst}));
    // Showing the window again reads the store, which brings kSecond back.
    window.hide();
    window.show();
    EXPECT_EQ(Listed(), (THistory{kFirst, kSecond}));
}

// Rows written by runs carry how the run went; rows from before say nothing; a deleted row
// takes its result with it.
TEST_F(LogListTest, AResultColumnSaysHowEachRunWentAndGoesWithItsRow) {
    {
        const auto db = OpenSettingsDatabase();
        SettingsCatalogue::InsertHistory(*db, kFirst);
        const auto store = [&](const THistoryRow& row, std::uint64_t failures) {
            ResultCatalogue::Record(*db, {ToCp932(row.targetFolder), ToCp932(row.bkupFolder)},
                                    row.bkupDate, {5, failures, 9, "/log/run.log"});
        };
        store(kSecond, 0);
        store(kThird, 26);
    }
    window.show();
    EXPECT_EQ(View()->headerItem()->text(3), "結果");
    std::vector<std::string> results;
    for (int i = 0; i < View()->topLevelItemCount(); ++i)
        results.push_back(View()->topLevelItem(i)->text(3).toStdString());
    // kFirst was stored without a result and shows none; 0 failures read as complete, 26 as partly
    // failed with the count.
    EXPECT_EQ(results, (std::vector<std::string>{"", "完了", "一部失敗 (26)"}));

    Select({2});
    Click(&window, "cxButton1");
    const auto left = ResultCatalogue::ListHistory(*OpenSettingsDatabase());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_FALSE(ResultCatalogue::Latest(
        *OpenSettingsDatabase(), {ToCp932(kThird.targetFolder), ToCp932(kThird.bkupFolder)}))
        << "the deleted row's result is gone";
}

TEST_F(LogListTest, UnreadableDatabaseIsReportedAndTheWindowOpensAnyway) {
    ExpectOpensDespiteUnreadableDatabase(settings, window, "ListViewBK");
}

} // namespace
