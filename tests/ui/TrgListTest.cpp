// The backup target list, its button frame and its confirmation dialog.
#include "UiTestSupport.h"

#include "ui/qt/uDPickFolder.h"
#include "ui/qt/uFLogList.h"
#include "ui/qt/uFSchedule.h"
#include "ui/qt/uFTrgList.h"
#include "ui/qt/uFrmBtn2.h"
#include "ui/qt/uOKRightDlg2.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

using TPairs = std::vector<TBackupPair>;

// Runs the backup target list window against a private database, clicking its buttons while a
// TModalScript answers the dialog that opens. Most checks compare two views of the same data:
// StoredPairs reads the database, and Listed reads the rows on screen. The window fills its rows
// when it is shown, so pairs must be stored first, and a hide followed by a show reloads them. The
// last tests use the button frame and the confirmation dialog without that window.
const TBackupPair kData{"/データ/O'Brien", "/mnt/バックアップ"};
const TBackupPair kMail{"/home/user/メール", "/mnt/backup/mail"};
// The apostrophes here and in kData would end an SQL string early if a pair were pasted into a
// statement, and the Japanese names must come back unchanged.
const TBackupPair kPhotos{"/home/user/写真", "/mnt/backup/写真's"};

TBackupPair Pair(const std::string& number) {
    return {"/source/" + number, "/backup/" + number};
}

// Each button's caption, marked "-" when disabled.
std::string ButtonLooks(QWidget* window) {
    // The order is fixed as new, update, remove, so "登録 更新- 削除-" means the first button is enabled
    // and the other two are not.
    std::string looks;
    for (const char* name : {"btnnew", "btnupdate", "btnremove"}) {
        const auto* button = Find<QPushButton>(window, name);
        looks += (looks.empty() ? "" : " ") + button->text().toStdString() +
                 (button->isEnabled() ? "" : "-");
    }
    return looks;
}

class TrgListTest : public ::testing::Test {
protected:
    // Runs before any member is destroyed, so the window is hidden while its dialogs and the
    // database still exist.
    ~TrgListTest() override { window.hide(); }

    // The order matters: showing the window is what loads the list.
    void Open(const TPairs& pairs) {
        StorePairs(pairs);
        window.show();
    }
    QTreeWidget* View() { return Find<QTreeWidget>(&window, "ListViewBK"); }
    // Column 0 is the source and column 1 the backup folder, matching the field order of
    // TBackupPair.
    TPairs Listed() {
        TPairs pairs;
        for (int row = 0; row < View()->topLevelItemCount(); ++row) {
            pairs.push_back({View()->topLevelItem(row)->text(0).toStdString(),
                             View()->topLevelItem(row)->text(1).toStdString()});
        }
        return pairs;
    }
    void Select(std::initializer_list<int> rows) { SelectRows(View(), rows); }

    TemporarySettings settings{TemporarySettings::WithTables};
    TDlgPickFolder pickFolder;
    TfrmSchedule schedule;
    TOKRightDlg2 confirm;
    // Built from the three dialogs, so it is declared after them and destroyed before them.
    TfrmTrgList window{pickFolder, schedule, confirm};
};

TEST_F(TrgListTest, ShowingListsEveryStoredPairInOrder) {
    Open({kData, kMail, kData});
    EXPECT_EQ(Listed(), (TPairs{kData, kMail, kData}));
    StorePairs({kPhotos});
    // Pairs stored behind the window's back appear only after it is shown again. The reload
    // replaces the rows; appending would list the first three twice.
    window.hide();
    window.show();
    EXPECT_EQ(Listed(), (TPairs{kData, kMail, kData, kPhotos}));
}

TEST_F(TrgListTest, ButtonFrameShowsRegisterWhileThePairDialogIsOpen) {
    struct Case {
        const char* button;
        std::string whileOpen;
    };
    Open({kData});
    TMessageRecorder boxes; // the pair's folders do not exist
    for (const Case& c :
         {Case{"btnnew", "登録 更新- 削除-"}, Case{"btnupdate", "追加- 登録 削除-"}}) {
        SCOPED_TRACE(c.button);
        // Update needs a selected row to open its dialog; for the add button the selection makes
        // no difference to the result.
        Select({0});
        std::string looksWhileOpen;
        TModalScript script({[&](QWidget* dialog) {
            // The looks are taken inside the action, because the normal captions are back by the
            // time Click returns.
            looksWhileOpen = ButtonLooks(&window);
            static_cast<QDialog*>(dialog)->reject();
        }});
        Click(&window, c.button);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(looksWhileOpen, c.whileOpen);
        EXPECT_EQ(ButtonLooks(&window), "追加 更新 削除");
        // Rejecting the dialog must also end the registration, or the frame would still count one
        // as pending.
        EXPECT_EQ(window.findChild<TFrmBtn2*>("FrmBtn21")->RegisterPending(), 0);
        EXPECT_EQ(StoredPairs(), (TPairs{kData}));
        EXPECT_EQ(Listed(), (TPairs{kData}));
    }
}

TEST_F(TrgListTest, AddStoresTheTypedPairAndTheListShowsItExactly) {
    Open({kMail});
    TModalScript script({[](QWidget* dialog) {
        // Despite the control names, both edits hold folders: EditFolder the source and EditFile
        // the backup.
        Find<QLineEdit>(dialog, "EditFolder")->setText(QString::fromStdString(kData.targetFolder));
        Find<QLineEdit>(dialog, "EditFile")->setText(QString::fromStdString(kData.bkupFolder));
        Click(dialog, "OKBtn");
    }});
    Click(&window, "btnnew");
    EXPECT_EQ(StoredPairs(), (TPairs{kMail, kData}));
    EXPECT_EQ(Listed(), (TPairs{kMail, kData}));
}

TEST_F(TrgListTest, UpdateEditsTheSelectedRowNearestTheTop) {
    Open({Pair("1"), Pair("2"), Pair("3"), Pair("4"), Pair("5")});
    // Selected bottom row first, to show that position decides and not the order of selection: row
    // 1, holding pair 2, is the one edited.
    Select({4, 1});
    TMessageRecorder boxes; // the folders of these pairs do not exist
    QString shownSource, shownBackup;
    TModalScript script({[&](QWidget* dialog) {
        shownSource = Find<QLineEdit>(dialog, "EditFolder")->text();
        shownBackup = Find<QLineEdit>(dialog, "EditFile")->text();
        Find<QLineEdit>(dialog, "EditFile")->setText(QStringLiteral("/backup/新しい"));
        Click(dialog, "OKBtn");
    }});
    Click(&window, "btnupdate");
    EXPECT_EQ(shownSource, "/source/2");
    EXPECT_EQ(shownBackup, "/backup/2");
    // The edited pair moves to the end, both in the database and on screen, so a row number does
    // not survive an update.
    const TPairs expected{
        Pair("1"), Pair("3"), Pair("4"), Pair("5"), {"/source/2", "/backup/新しい"}};
    EXPECT_EQ(StoredPairs(), expected);
    EXPECT_EQ(Listed(), expected);
    EXPECT_EQ(ButtonLooks(&window), "追加 更新 削除");
}

TEST_F(TrgListTest, UpdateWithNothingSelectedOpensNothing) {
    Open({kData, kMail});
    bool opened = false;
    TModalScript script({[&](QWidget* dialog) {
        opened = true;
        static_cast<QDialog*>(dialog)->reject();
    }});
    Click(&window, "btnupdate");
    // Gives the script's 10 ms timer several chances to notice a dialog that opens without
    // blocking the click. Finished is not checked, because the action is expected never to run.
    QTest::qWait(50);
    EXPECT_FALSE(opened);
    EXPECT_EQ(ButtonLooks(&window), "追加 更新 削除");
    EXPECT_EQ(StoredPairs(), (TPairs{kData, kMail}));
}

TEST_F(TrgListTest, RemoveDeletesTheSelectedRowsOnlyWhenConfirmed) {
    struct Case {
        const char* answer;
        TModalScript::TAction action;
        TPairs remaining;
    };
    const Case cases[] = {
        {"cancel", [](QWidget* d) { Click(d, "btncancel"); }, {kData, kMail, kPhotos}},
        {"title bar", [](QWidget* d) { d->close(); }, {kData, kMail, kPhotos}},
        {"OK", [](QWidget* d) { Click(d, "OKBtn"); }, {kMail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The database lasts for the whole test, so pairs left by the previous case would
        // otherwise be listed along with the new three.
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        Open({kData, kMail, kPhotos});
        Select({0, 2});
        QString question;
        TModalScript script({[&](QWidget* dialog) {
            // Read before the action, since either button of the dialog clears the question.
            question = Find<QLabel>(dialog, "Label1")->text();
            c.action(dialog);
        }});
        Click(&window, "btnremove");
        EXPECT_EQ(question, "削除しますか？");
        EXPECT_EQ(StoredPairs(), c.remaining);
        EXPECT_EQ(Listed(), c.remaining);
        EXPECT_EQ(ButtonLooks(&window), "追加 更新 削除");
        // Open only reloads if the window was hidden; showing a visible window does nothing.
        window.hide();
    }
}

TEST_F(TrgListTest, RemovingOneOfTwoEqualPairsDeletesBothButDropsOnlyTheSelectedRow) {
    Open({kData, kData, kMail});
    Select({1});
    TModalScript script({[](QWidget* dialog) { Click(dialog, "OKBtn"); }});
    Click(&window, "btnremove");
    // The delete matches the folders and not the row, so both equal pairs leave the database. Only
    // the selected row leaves the screen, and the list differs from the store until the window is
    // next shown.
    EXPECT_EQ(StoredPairs(), (TPairs{kMail}));
    EXPECT_EQ(Listed(), (TPairs{kData, kMail}));
}

TEST_F(TrgListTest, FailedRemoveCommitsNothingAndTheVisitedRowsStayDropped) {
    Open({kData, kMail});
    // A row the store refuses to encode makes the last delete of the walk fail.
    View()->insertTopLevelItem(0,
                               new QTreeWidgetItem({QStringLiteral("/😀"), QStringLiteral("/b")}));
    // The walk goes from the bottom up, so kMail and kData are deleted before the added top row
    // fails.
    Select({0, 1, 2});
    TMessageRecorder boxes;
    TModalScript script({[](QWidget* dialog) { Click(dialog, "OKBtn"); }});
    Click(&window, "btnremove");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    // The two deletes that had succeeded are undone with the failed one, while their rows, and the
    // failing row, are already gone from the list. Showing the window again brings back what is
    // stored.
    EXPECT_EQ(StoredPairs(), (TPairs{kData, kMail}));
    EXPECT_EQ(Listed(), TPairs{});
    window.hide();
    window.show();
    EXPECT_EQ(Listed(), (TPairs{kData, kMail}));
}

TEST_F(TrgListTest, ScheduleButtonOpensTheScheduleDialog) {
    Open({});
    QString opened;
    TModalScript script({[&](QWidget* dialog) {
        opened = dialog->objectName();
        static_cast<QDialog*>(dialog)->reject();
    }});
    Click(&window, "cxBtnsc");
    EXPECT_EQ(opened, schedule.objectName());
}

// Forms without a cancel button: Escape leaves them open, only their close box closes them.
TEST_F(TrgListTest, EscapeLeavesTheTargetListAndTheHistoryWindowOpen) {
    TfrmLogList history;
    for (QDialog* form : std::initializer_list<QDialog*>{&window, &history}) {
        bool openAfterEscape = false;
        TModalScript script({[&](QWidget* modal) {
            // QDialog rejects on Escape by default, so these forms have to override that. The
            // result is kept before close(), which then ends ExecModal.
            QTest::keyClick(modal, Qt::Key_Escape);
            openAfterEscape = modal->isVisible();
            modal->close();
        }});
        AppDialogs::ExecModal(*form);
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(openAfterEscape) << form->objectName().toStdString();
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(TrgListTest, UnreadableDatabaseIsReportedAndTheWindowOpensAnyway) {
    ExpectOpensDespiteUnreadableDatabase(settings, window, "ListViewBK");
}

TEST(FrmBtn2Test, EachStateSetsOnlyWhatItsRowNames) {
    // From all three disabled with blank captions, a state shows what it changes.
    const std::vector<std::string> looks = {
        "登録- x- x-", "追加- x x", "x- 登録- x-", "x 更新- x", "x- x- x-", "x x x", "x- x- x-",
    };
    for (unsigned state = 0; state < looks.size(); ++state) {
        SCOPED_TRACE(state);
        QWidget window;
        // A new frame for each state, so nothing set by the previous one shows through.
        TFrmBtn2 frame(&window);
        for (QPushButton* button : {frame.btnnew, frame.btnupdate, frame.btnremove}) {
            button->setText(QStringLiteral("x"));
            button->setEnabled(false);
        }
        frame.SetButtonState(state);
        EXPECT_EQ(ButtonLooks(&window), looks[state]);
    }
}

TEST(FrmBtn2Test, ClicksToggleTheRegistrationAndResetEndsIt) {
    QWidget window;
    TFrmBtn2 frame(&window);
    frame.ResetButtons();
    frame.ToggleAdding();
    EXPECT_EQ(frame.RegisterPending(), 1);
    EXPECT_EQ(ButtonLooks(&window), "登録 更新- 削除-");
    frame.ToggleAdding();
    EXPECT_EQ(frame.RegisterPending(), 0);
    EXPECT_EQ(ButtonLooks(&window), "追加 更新 削除");
    frame.ToggleEditing();
    EXPECT_EQ(ButtonLooks(&window), "追加- 登録 削除-");
    frame.ToggleEditing();
    EXPECT_EQ(ButtonLooks(&window), "追加 更新 削除");
    // Resets in the middle of a registration, where a second toggle would otherwise be needed to
    // end it.
    frame.ToggleAdding();
    frame.ResetButtons();
    EXPECT_EQ(frame.RegisterPending(), 0);
    EXPECT_EQ(ButtonLooks(&window), "追加 更新 削除");
}

TEST(OKRightDlg2Test, OnlyOKConfirmsAndEitherButtonClearsTheQuestion) {
    struct Case {
        const char* answer;
        TModalScript::TAction action;
        int cancelled;
        bool questionCleared;
    };
    // Closing by the title bar counts as cancelled but leaves the question in place, because
    // neither button was clicked.
    const Case cases[] = {
        {"OK", [](QWidget* d) { Click(d, "OKBtn"); }, 0, true},
        {"cancel", [](QWidget* d) { Click(d, "btncancel"); }, 1, true},
        {"title bar", [](QWidget* d) { d->close(); }, 1, false},
        {"Escape then OK",
         [](QWidget* d) {
             QTest::keyClick(d, Qt::Key_Escape);
             EXPECT_TRUE(d->isVisible());
             Click(d, "OKBtn");
         },
         0, true},
    };
    // Shared by all cases, so the answer must be set anew each time: "Escape then OK" expects 0
    // right after the title bar case left 1.
    TOKRightDlg2 dialog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        dialog.SetQuestion(QStringLiteral("削除しますか？"));
        TModalScript script({c.action});
        AppDialogs::ExecModal(dialog);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(dialog.Cancelled(), c.cancelled);
        EXPECT_EQ(dialog.Label1->text().isEmpty(), c.questionCleared);
    }
}

} // namespace
