// The restore window over a backup made by hand: a current copy and one run's versions. Browsed
// at both moments, restored into a picked folder and into the source place, refused during a
// run, held open while it restores, empty over a database it cannot read, and reached from both
// menus.
#include "UiTestSupport.h"

#include "CountingIndicator.h"
#include "engine/FilePrimitives.h"
#include "engine/RestoreReport.h"
#include "engine/Versions.h"
#include "engine/VersionsFolder.h"
#include "system/RunLock.h"
#include "ui/RestoreRules.h"
#include "ui/qt/uFRestore.h"
#include "ui/qt/uFmain.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <fstream>
#include <future>

namespace {

namespace fs = std::filesystem;

// Folder name of the run in the versions folder. The next two labels are the same moment as the
// window must show it: "2026-01-10_120000" becomes "2026-01-10 12:00:00", so the three constants
// have to change together.
const std::string kRun = "2026-01-10_120000";
const QString kRunPoint = QStringLiteral("2026-01-10 12:00:00 の実行の前");
const QString kKeptByRun = QStringLiteral("2026-01-10 12:00:00 の実行で保存");
const QString kCurrentCopy = QStringLiteral("現在のコピー");
// Seconds since 1970 (UTC), months away from the run, so that no time zone moves them across it.
constexpr std::int64_t k2025May = 1746100800;
// Noon UTC on 1 June. From UTC-12 (midnight on 1 June) to UTC+14 (2:00 on 2 June) the local date
// stays in June, which the check for the "2025-06-" prefix relies on.
constexpr std::int64_t k2025June = 1748779200;
constexpr std::int64_t k2026March = 1772366400;
// Later than both the current copy (March) and the kept version (June 2025), so a source file with
// this time counts as newer whichever of them is restored.
constexpr std::int64_t k2026April = 1775044800;

void WriteFile(const std::string& path, const std::string& content, std::int64_t modified) {
    fs::create_directories(PathOf(path).parent_path());
    // The temporary stream is closed at the end of this statement. The time is set after that,
    // since a later flush would overwrite it with the present time.
    std::ofstream(PathOf(path), std::ios::binary) << content;
    SetModifiedTime(path, modified);
}

// A row as "name|kept by", its size and time left out.
QStringList Rows(QWidget* window) {
    // Rows keep the order of the list, so comparing the result also checks the sorting: folders
    // come before files.
    QStringList rows;
    auto* list = Find<QTreeWidget>(window, "lvEntries");
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        rows << list->topLevelItem(row)->text(0) + "|" + list->topLevelItem(row)->text(3);
    return rows;
}

// Matches the whole name in the first column, so a folder needs its trailing slash, as in "旅行/".
// With no match the expectation fails and the result is null.
QTreeWidgetItem* Row(QWidget* window, const QString& name) {
    const auto found = Find<QTreeWidget>(window, "lvEntries")->findItems(name, Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    return found.value(0);
}

void DoubleClickRow(QWidget* window, const QString& name) {
    auto* list = Find<QTreeWidget>(window, "lvEntries");
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the tree widget itself.
    DoubleClick(list->viewport(), list->visualItemRect(Row(window, name)).center());
}

QComboBox* Combo(QWidget* window, const char* name) {
    return Find<QComboBox>(window, name);
}

QString Folder(QWidget* window) {
    return Find<QLabel>(window, "lblFolder")->text();
}

// Members are built in the order declared and destroyed in reverse: the paths need the temporary
// directory, and the window goes before the directory and the settings. The window exists before
// the constructor body stores the pairs, so it has to read them when shown, not when built.
class RestoreWindowTest : public ::testing::Test {
protected:
    // The source "写真" backed up in "バックアップ先": 日記.txt was replaced after its version
    // was kept by the run of 2026-01-10; 旅行/京都.txt never changed.
    RestoreWindowTest() {
        // The source stays empty, so a file found there later can only have been put there by a
        // restore or by the test itself.
        fs::create_directories(PathOf(source));
        WriteFile(destination + "/写真/日記.txt", "今の日記", k2026March);
        WriteFile(destination + "/写真/旅行/京都.txt", "京都", k2025May);
        EXPECT_TRUE(PrepareVersionsFolder(files::OpenFolderPath(destination)));
        // A version repeats the path of the current copy, source folder name included, below the
        // folder of its run. The run holds no version of 京都.txt, so at the run's moment that file
        // has to come from the current copy.
        WriteFile(Versions() + "/" + kRun + "/写真/日記.txt", "昔の日記", k2025June);
        // Neither folder of the second pair is ever created, which makes it a backup whose drive
        // is missing.
        StorePairs({{source, destination}, {work.Path("音楽"), work.Path("外れた ドライブ")}});
    }

    std::string Versions() const { return destination + "/" + kVersionsFolderName; }

    // Shows the window at the run's moment, the entry selected (none: the top folder).
    void ShowAtTheRun(const QString& entry) {
        // Showing comes first because that fills the lists. Index 0 is the latest copy and index 1
        // the run's moment; the entry is selected last, in the rows of that moment.
        window.show();
        Combo(&window, "cbPoint")->setCurrentIndex(1);
        if (!entry.isEmpty())
            Row(&window, entry)->setSelected(true);
    }

    TemporarySettings settings{TemporarySettings::WithTables};
    TemporaryDirectory work;
    const std::string source = work.Path("写真");
    const std::string destination = work.Path("バックアップ先");
    TfrmRestore window;
};

TEST_F(RestoreWindowTest, BrowsesTheBackupAtEachMoment) {
    TMessageRecorder boxes;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("復元"));
    QComboBox* pairs = Combo(&window, "cbPair");
    QComboBox* points = Combo(&window, "cbPoint");
    ASSERT_EQ(pairs->count(), 2);
    EXPECT_EQ(pairs->itemText(0), QString::fromStdString(source + " → " + destination));
    ASSERT_EQ(points->count(), 2);
    EXPECT_EQ(points->itemText(0), QStringLiteral("最新のコピー"));
    EXPECT_EQ(points->itemText(1), kRunPoint);
    EXPECT_EQ(Rows(&window), QStringList({"旅行/|" + kCurrentCopy, "日記.txt|" + kCurrentCopy}));
    EXPECT_EQ(Folder(&window), QStringLiteral("/"));
    EXPECT_FALSE(Find<QWidget>(&window, "btnUp")->isEnabled());

    Row(&window, "日記.txt")->setSelected(true);
    points->setCurrentIndex(1);
    // Only the file with a version from the run changes its origin. The time checked below is the
    // version's, June 2025, not March 2026 of the current copy.
    EXPECT_EQ(Rows(&window), QStringList({"旅行/|" + kCurrentCopy, "日記.txt|" + kKeptByRun}));
    EXPECT_TRUE(Row(&window, "日記.txt")->isSelected()) << "another moment keeps the entry";
    EXPECT_TRUE(Row(&window, "日記.txt")->text(1).startsWith(QStringLiteral("2025-06-")));

    DoubleClickRow(&window, "旅行/");
    EXPECT_EQ(Folder(&window), QStringLiteral("/旅行"));
    EXPECT_EQ(Rows(&window), QStringList({"京都.txt|" + kCurrentCopy}));
    points->setCurrentIndex(0);
    EXPECT_EQ(Folder(&window), QStringLiteral("/旅行")) << "a moment keeps the folder";
    Click(&window, "btnUp");
    EXPECT_EQ(Folder(&window), QStringLiteral("/"));
    EXPECT_FALSE(Find<QWidget>(&window, "btnUp")->isEnabled());

    // Enter opens a folder too, and presses no button.
    auto* list = Find<QTreeWidget>(&window, "lvEntries");
    // The key acts on the current item, so it is set first. Return could also press a dialog's
    // default button, hence the check that the window is still visible.
    list->setCurrentItem(Row(&window, "旅行/"));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(Folder(&window), QStringLiteral("/旅行"));
    EXPECT_TRUE(window.isVisible());

    // Another pair starts at its top, at its latest copy; its drive is not there.
    pairs->setCurrentIndex(1);
    EXPECT_EQ(Folder(&window), QStringLiteral("/"));
    EXPECT_EQ(points->count(), 1);
    EXPECT_EQ(Rows(&window), QStringList());
    EXPECT_TRUE(boxes.requests.empty()) << boxes.Texts().join("\n").toStdString();
}

TEST_F(RestoreWindowTest, OpensEmptyWhenTheDatabaseCannotBeRead) {
    ExpectOpensDespiteUnreadableDatabase(settings, window, "lvEntries");
    EXPECT_EQ(Combo(&window, "cbPair")->count(), 0);
    EXPECT_FALSE(Find<QWidget>(&window, "btnRestoreHere")->isEnabled());
}

TEST_F(RestoreWindowTest, RestoresIntoAPickedFolderAsTheBackupStoodAtTheMoment) {
    // A selected file lands directly in the picked folder. With nothing selected the whole top
    // folder is restored, below a folder named after the source.
    const struct {
        const char* selected;
        std::vector<std::pair<const char*, const char*>> written; // path below the folder, content
    } cases[] = {
        {"日記.txt", {{"日記.txt", "昔の日記"}}},
        {"", {{"写真/日記.txt", "昔の日記"}, {"写真/旅行/京都.txt", "京都"}}},
    };
    for (const auto& c : cases) {
        const TemporaryDirectory picked(work.Path());
        AppDialogs::SetFolderResponder(
            [&picked](const QString&) { return QString::fromStdString(picked.Path()); });
        TMessageRecorder boxes;
        ShowAtTheRun(QString::fromUtf8(c.selected));
        Click(&window, "btnRestoreTo");
        // The responder refers to the picked directory of this round, so it is removed before that
        // directory goes out of scope.
        AppDialogs::SetFolderResponder({});
        for (const auto& [path, content] : c.written)
            EXPECT_EQ(ReadFileBytes(picked.Path(path)), content) << path;
        // The first file of both cases is the kept version, so the restored file must carry the
        // version's June time and not the time of the restore.
        EXPECT_EQ(ModifiedTime(picked.Path(c.written[0].first)), k2025June);
        ASSERT_EQ(boxes.requests.size(), 1u) << boxes.Texts().join("\n").toStdString();
        EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Information);
        EXPECT_TRUE(boxes.requests[0].text.startsWith(
            QStringLiteral("復元したファイル: %1 件").arg(c.written.size())));
        // The second case needs nothing selected, and ShowAtTheRun clears no selection for an
        // empty entry. It relies on the window dropping the first case's selection when it is
        // shown again.
        window.hide();
    }
}

TEST_F(RestoreWindowTest, CancellingTheFolderQuestionRestoresNothing) {
    AppDialogs::SetFolderResponder([](const QString&) { return QString(); });
    TMessageRecorder boxes;
    ShowAtTheRun(QStringLiteral("日記.txt"));
    Click(&window, "btnRestoreTo");
    AppDialogs::SetFolderResponder({});
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_FALSE(fs::exists(PathOf(source + "/日記.txt")));
}

// A newer file in the source place is replaced only on yes; what it held is then kept.
TEST_F(RestoreWindowTest, AsksBeforeReplacingANewerFileInTheSourcePlace) {
    // Cancel ends after the question; No and Yes go on to a second box with the result. Yes has to
    // be last, because it replaces the source file the other two expect to find unchanged.
    const struct {
        QMessageBox::StandardButton answer;
        const char* content;
        size_t boxes;
    } cases[] = {
        {QMessageBox::Cancel, "新しい日記", 1},
        {QMessageBox::No, "新しい日記", 2},
        {QMessageBox::Yes, "昔の日記", 2},
    };
    WriteFile(source + "/日記.txt", "新しい日記", k2026April);
    for (const auto& c : cases) {
        TMessageRecorder boxes({c.answer});
        ShowAtTheRun(QStringLiteral("日記.txt"));
        Click(&window, "btnRestoreHere");
        EXPECT_EQ(ReadFileBytes(source + "/日記.txt"), c.content);
        ASSERT_EQ(boxes.requests.size(), c.boxes) << boxes.Texts().join("\n").toStdString();
        EXPECT_EQ(boxes.requests[0].text, QString::fromStdString(RestoreQuestionText(1, true)));
        EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Question);
        EXPECT_EQ(boxes.requests[0].buttons,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_TRUE(Row(&window, "日記.txt")->isSelected()) << "to be restored again";
        window.hide();
    }
    // Collects what was kept in version folders other than the first run's. One entry is expected
    // in all: a folder left behind by Cancel or No would add another and fail the comparison.
    std::vector<std::string> kept;
    for (const auto& run : fs::directory_iterator(PathOf(Versions()))) {
        const std::string name = TextOf(run.path().filename());
        if (run.is_directory() && name != kRun)
            kept.push_back(ReadFileBytes(Versions() + "/" + name + "/写真/日記.txt"));
    }
    EXPECT_EQ(kept, std::vector<std::string>{"新しい日記"});
    // Compared by text and not by index, since the newly kept version can add a moment to the list
    // and shift positions.
    EXPECT_EQ(Combo(&window, "cbPoint")->currentText(), kRunPoint) << "the moment stays chosen";
}

TEST_F(RestoreWindowTest, IsRefusedWhileARunHoldsTheLock) {
    // The lock must be held through the click, so it stays in a variable until the test ends. The
    // refusal is the sole box: the question about replacing files is not asked first.
    const auto held = TakeRunLock(SettingsDatabasePath());
    ASSERT_NE(held, nullptr);
    TMessageRecorder boxes;
    ShowAtTheRun(QStringLiteral("日記.txt"));
    Click(&window, "btnRestoreHere");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, QString::fromUtf8(kRestoreWhileRunningText));
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Warning);
    EXPECT_FALSE(fs::exists(PathOf(source + "/日記.txt")));
}

// While the restore runs the window paints, takes no input and stays open; then all comes back.
TEST_F(RestoreWindowTest, StaysOpenAndTakesNoInputWhileItRestores) {
    // Set once by the window thread when its checks are done; the restore waits for it, so the
    // window is examined while the restore is certainly still running.
    std::promise<void> checked;
    std::future<void> released = checked.get_future();
    QWidget* shown = nullptr;
    // Asks the window thread to look at the window, and waits until it has.
    const auto lookMeanwhile = [&shown, &checked] {
        EXPECT_TRUE(Find<QWidget>(shown, "lblBusy")->isVisible());
        for (const char* name : {"cbPair", "cbPoint", "lvEntries", "btnUp", "btnRestoreHere",
                                 "btnRestoreTo", "btnClose"})
            EXPECT_FALSE(Find<QWidget>(shown, name)->isEnabled()) << name;
        shown->close();
        QTest::keyClick(shown, Qt::Key_Escape);
        EXPECT_TRUE(shown->isVisible());
        checked.set_value();
    };
    // Stands in for the real restore and touches no files. It has to be called off the window's
    // thread: the queued call needs that thread's event loop, and if this wait blocked it, the
    // wait would fail after 20 seconds.
    TfrmRestore held([&](const TRestoreRequest&, bool, const TLocalDateTime&) {
        QMetaObject::invokeMethod(qApp, lookMeanwhile, Qt::QueuedConnection);
        EXPECT_EQ(released.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        TRestoreResult result;
        result.filesRestored = 1;
        return result;
    });
    // The lambda holds the pointer by reference, so setting it after the window is built, but
    // before the click, is enough.
    shown = &held;
    TMessageRecorder boxes;
    held.show();
    // The checks below follow directly, so the click may return only once the restore has ended
    // and its result box was answered.
    Click(&held, "btnRestoreHere");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Information);
    EXPECT_TRUE(held.isVisible());
    EXPECT_FALSE(Find<QWidget>(&held, "lblBusy")->isVisible());
    EXPECT_TRUE(Find<QWidget>(&held, "btnClose")->isEnabled());
    Click(&held, "btnClose");
    EXPECT_FALSE(held.isVisible());
}

TEST_F(RestoreWindowTest, BothMenusOpenIt) {
    // Static state, set before the main window is built and put to -1 at the end so that it does
    // not carry over into other tests.
    TfrmMain::SetTrayAvailableForTesting(1);
    TCountingIndicator indicator;
    TfrmMain frmMain(TMainWindowSystem{&indicator, {}, {}});
    frmMain.SetWindows(nullptr, nullptr, nullptr, nullptr, &window);
    // Each item must come directly after the one named in "before". Only the first menu's text
    // carries a shortcut letter and dots.
    const struct {
        const char* menu;
        const char* item;
        const char* before;
        QString text;
    } cases[] = {
        {"R1", "E2", "O1", QStringLiteral("復元(&E)...")},
        {"PopupMenu1", "N11", "N10", QStringLiteral("復元")},
    };
    for (const auto& c : cases) {
        QAction* item = Find<QAction>(&frmMain, c.item);
        EXPECT_EQ(item->text(), c.text);
        const QList<QAction*> menu = Find<QMenu>(&frmMain, c.menu)->actions();
        EXPECT_EQ(menu.indexOf(item), menu.indexOf(Find<QAction>(&frmMain, c.before)) + 1);
        QString opened;
        // The script is set up before the trigger, because opening the modal window blocks until
        // it is closed. It notes which window came up, then closes it.
        TModalScript script({[&opened](QWidget* d) {
            opened = d->objectName();
            Click(d, "btnClose");
        }});
        item->trigger();
        EXPECT_TRUE(script.Finished()) << c.item;
        EXPECT_EQ(opened, QStringLiteral("frmRestore")) << c.item;
        EXPECT_FALSE(window.isVisible());
    }
    TfrmMain::SetTrayAvailableForTesting(-1);
}

} // namespace
