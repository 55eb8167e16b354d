// The folder pair dialog with its drive and folder lists.
#include "UiTestSupport.h"

#include "store/ExclusionSettings.h"
#include "ui/qt/FolderListBox.h"
#include "ui/qt/VolumeComboBox.h"
#include "ui/qt/uDPickFolder.h"

#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>

namespace {

using TPairs = std::vector<TBackupPair>;

QLineEdit* Edit(QWidget* dialog, const char* name) {
    return Find<QLineEdit>(dialog, name);
}

TFolderListBox* List(QWidget* dialog, const char* name) {
    return Find<TFolderListBox>(dialog, name);
}

// Despite their names, EditFolder holds the source and EditFile the destination. The texts are set
// directly, without moving the focus, so nothing is taken over from the lists.
void Type(QWidget* dialog, const QString& source, const QString& destination) {
    Edit(dialog, "EditFolder")->setText(source);
    Edit(dialog, "EditFile")->setText(destination);
}

// Pairs are stored as UTF-8 in std::string while the dialog works with QString, so expected paths
// pass through here.
std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

using TPatterns = std::vector<std::string>;

// Reads through a new connection and so sees only what the dialog has committed.
TPatterns StoredExclusions(const TBackupPair& pair) {
    return ExclusionCatalogue::Patterns(*OpenSettingsDatabase(), pair);
}

// Clicked once the running action has returned, so that the script's next action answers the
// exclusions dialog it opens.
void OpenExclusionsLater(QWidget* dialog) {
    // The button is also the timer's context object, so no click is delivered if it has been
    // destroyed in the meantime.
    QTimer::singleShot(0, Find<QPushButton>(dialog, "btnExclusions"), &QPushButton::click);
}

// The label reads like "3 件" and is empty when the pair has no patterns.
QString ExclusionCount(QWidget* dialog) {
    return Find<QLabel>(dialog, "lblExclusions")->text();
}

// The user's own patterns as the exclusions dialog lists them.
TPatterns OwnPatterns(QWidget* exclusions) {
    // Only the list's rows are taken, in their order. Patterns that belong to one of the common
    // check boxes are not among them.
    TPatterns patterns;
    const QListWidget* list = Find<QListWidget>(exclusions, "lbPatterns");
    for (int row = 0; row < list->count(); ++row)
        patterns.push_back(Utf8(list->item(row)->text()));
    return patterns;
}

void Tick(QWidget* exclusions, const char* name) {
    // Flips the box and does not set it, so a box that was ticked before ends up unticked.
    Find<QCheckBox>(exclusions, name)->click();
}

class PickFolderTest : public ::testing::Test {
protected:
    // Shows the dialog modally and answers it with the action.
    int Show(TModalScript::TAction action) { return Show(std::vector{std::move(action)}); }
    // The actions answer the pair dialog and the dialogs opened from it, in order.
    int Show(std::vector<TModalScript::TAction> actions) {
        // One action is used up for each modal dialog that becomes active, including the pair
        // dialog again after a dialog on top of it has closed. Finished() fails the test if an
        // expected dialog never came.
        TModalScript script(std::move(actions));
        const int result = AppDialogs::ExecModal(dialog);
        EXPECT_TRUE(script.Finished());
        return result;
    }
    // A folder below the temporary directory, created.
    QString Folder(const QString& relative) {
        const QString path = QString::fromStdString(settings.Path()) + QLatin1Char('/') + relative;
        // Creates missing parents as well, so "dst/copy" needs no separate call for "dst".
        QDir().mkpath(path);
        return path;
    }

    // Declared before the dialog so that the dialog is constructed on the temporary settings and
    // destroyed before they go.
    TemporarySettings settings{TemporarySettings::WithTables};
    TDlgPickFolder dialog;
};

TEST_F(PickFolderTest, FirstAddWithEmptyBoxesClosesAndStoresNothing) {
    // The starting value differs from the expected empty text, so an action that was never run
    // cannot pass for empty boxes.
    QString source = QStringLiteral("unset"), destination = QStringLiteral("unset");
    Show([&](QWidget* d) {
        source = Edit(d, "EditFolder")->text();
        destination = Edit(d, "EditFile")->text();
        Click(d, "OKBtn");
    });
    EXPECT_EQ(source, QString());
    EXPECT_EQ(destination, QString());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(StoredPairs(), TPairs{});
}

TEST_F(PickFolderTest, OkStoresExactlyTheTwoTexts) {
    // The quotes, the blanks at both ends and the relative path must come back unchanged, and none
    // of the folders exists, so OK neither trims nor checks them. A pair with one empty side is
    // dropped without being stored.
    const TPairs cases = {
        {"/データ/O'Brien's 写真", "/mnt/バックアップ先"},
        {" /not/trimmed/ ", "relative/path"},
        {"/only/source", ""},
        {"", "/only/destination"},
    };
    for (const TBackupPair& pair : cases) {
        SCOPED_TRACE(pair.targetFolder + " | " + pair.bkupFolder);
        // All rows share one database and one dialog, so the previous row's pair has to go first.
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        Show([&](QWidget* d) {
            Type(d, QString::fromStdString(pair.targetFolder),
                 QString::fromStdString(pair.bkupFolder));
            Click(d, "OKBtn");
        });
        const bool complete = !pair.targetFolder.empty() && !pair.bkupFolder.empty();
        EXPECT_EQ(StoredPairs(), complete ? TPairs{pair} : TPairs{});
    }
}

TEST_F(PickFolderTest, PathThatCodePage932CannotHoldIsRefusedAndTheDialogStaysOpen) {
    for (const bool inSource : {true, false}) {
        SCOPED_TRACE(inSource ? "source" : "destination");
        const QString refused = QStringLiteral("/data/😀");
        // New for each round, so the expected count stays at one box per refusal.
        TMessageRecorder boxes;
        bool stayedOpen = false;
        Show([&](QWidget* d) {
            Type(d, inSource ? refused : QStringLiteral("/ok"),
                 inSource ? QStringLiteral("/ok") : refused);
            Click(d, "OKBtn");
            // Noted inside the loop, directly after OK; once the dialog has been cancelled it
            // would be hidden in either case. The message names just the character that does not
            // fit, not the whole path.
            stayedOpen = d->isVisible();
            Click(d, "CancelBtn");
        });
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(boxes.requests[0].text.contains(QStringLiteral("「😀」")));
        EXPECT_EQ(StoredPairs(), TPairs{});
    }
}

TEST_F(PickFolderTest, EditPresentsThePairInTheListsAndBoxes) {
    const QString source = Folder(QStringLiteral("元 データ/O'Brien"));
    const QString destination = Folder(QStringLiteral("先/コピー"));
    // Must come before the showing, which takes the pair over and then ends edit mode.
    dialog.PrepareEdit(source, destination);
    TMessageRecorder boxes;
    Show([&](QWidget* d) {
        EXPECT_EQ(Find<TVolumeComboBox>(d, "DriveComboBox1")->Drive(),
                  QStorageInfo(source).rootPath());
        EXPECT_EQ(List(d, "DirectoryListBox1")->Directory(), source);
        EXPECT_EQ(Find<TVolumeComboBox>(d, "DriveComboBox2")->Drive(),
                  QStorageInfo(destination).rootPath());
        // The two lists differ on purpose in what they show: the source list opens the source
        // folder itself, but the destination list opens the parent of the destination. For
        // ".../先/コピー" it stands at ".../先" while the box holds the full path.
        EXPECT_EQ(List(d, "DirectoryListBox2")->Directory(),
                  QString::fromStdString(settings.Path()) + "/先");
        EXPECT_EQ(Edit(d, "EditFolder")->text(), source);
        EXPECT_EQ(Edit(d, "EditFile")->text(), destination);
        Click(d, "CancelBtn");
    });
    EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(PickFolderTest, EditOfAMissingFolderIsReportedAndTheBoxesStillGetThePair) {
    const QString missing = QString::fromStdString(settings.Path()) + "/gone";
    // Both lists' folders are noted before the edit is prepared, so the checks can tell that the
    // failure moved neither of them.
    const QString sourceListBefore = List(&dialog, "DirectoryListBox1")->Directory();
    const QString destinationListBefore = List(&dialog, "DirectoryListBox2")->Directory();
    TMessageRecorder boxes;
    dialog.PrepareEdit(missing, missing + "/copy");
    Show([&](QWidget* d) {
        EXPECT_EQ(Edit(d, "EditFolder")->text(), missing);
        EXPECT_EQ(Edit(d, "EditFile")->text(), missing + "/copy");
        // The source list failed; it and the steps after it were left as they were.
        EXPECT_EQ(List(d, "DirectoryListBox1")->Directory(), sourceListBefore);
        EXPECT_EQ(List(d, "DirectoryListBox2")->Directory(), destinationListBefore);
        Click(d, "CancelBtn");
    });
    // The destination is missing too, yet only one box appears, because the steps after the failed
    // source list are not tried.
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.requests[0].text.contains(missing));
}

TEST_F(PickFolderTest, EditConfirmedUnchangedLeavesOneRowOfAPairStoredTwice) {
    const TBackupPair pair{Utf8(Folder("a")), Utf8(Folder("b"))};
    // Saving an edit removes the rows equal to the old pair and adds the new one at the end. From
    // pair, other, pair the two equal rows go and one comes back, which leaves other, pair.
    StorePairs({pair, {"/other", "/x"}, pair});
    dialog.PrepareEdit(QString::fromStdString(pair.targetFolder),
                       QString::fromStdString(pair.bkupFolder));
    Show([](QWidget* d) { Click(d, "OKBtn"); });
    EXPECT_EQ(StoredPairs(), (TPairs{{"/other", "/x"}, pair}));
}

TEST_F(PickFolderTest, EditModeLastsOneShowingHoweverItEnds) {
    const TBackupPair pair{Utf8(Folder("a")), Utf8(Folder("b"))};
    const std::vector<std::pair<const char*, TModalScript::TAction>> endings = {
        {"cancel", [](QWidget* d) { Click(d, "CancelBtn"); }},
        {"escape", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"title bar", [](QWidget* d) { d->close(); }},
    };
    // Each way out must store nothing and end edit mode. Were the mode still on, the following OK
    // would replace the row and leave one pair, as the test above shows, instead of two.
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        StorePairs({pair});
        dialog.PrepareEdit(QString::fromStdString(pair.targetFolder),
                           QString::fromStdString(pair.bkupFolder));
        Show(ending);
        EXPECT_EQ(StoredPairs(), TPairs{pair});
        // The add after it keeps the edit's texts and stores them as a new pair.
        Show([](QWidget* d) { Click(d, "OKBtn"); });
        EXPECT_EQ(StoredPairs(), (TPairs{pair, pair}));
    }
}

TEST_F(PickFolderTest, SourceBoxFollowsItsListButTheDestinationBoxOnlyOnEntering) {
    const QString source = Folder("src");
    const QString destination = Folder("dst/copy");
    const QString otherSource = Folder("other/source");
    const QString otherDestination = Folder("other/destination");
    StorePairs({{Utf8(source), Utf8(destination)}});
    dialog.PrepareEdit(source, destination);
    Show([&](QWidget* d) {
        // Moving the source list writes its folder into the source box at once, while moving the
        // destination list leaves that box alone. So OK stores the new source together with the
        // old destination.
        List(d, "DirectoryListBox1")->SetDirectory(otherSource);
        List(d, "DirectoryListBox2")->SetDirectory(otherDestination);
        EXPECT_EQ(Edit(d, "EditFolder")->text(), otherSource);
        EXPECT_EQ(Edit(d, "EditFile")->text(), destination);
        Click(d, "OKBtn");
    });
    EXPECT_EQ(StoredPairs(), (TPairs{{Utf8(otherSource), Utf8(destination)}}));
}

TEST_F(PickFolderTest, OnlyTheUsersMoveIntoABoxTakesItsListsFolder) {
    const QString source = Folder("src");
    const QString destination = Folder("dst");
    const TBackupPair pair{Utf8(Folder("pair/source")), Utf8(Folder("pair/destination"))};
    StorePairs({pair});
    Show([&](QWidget* d) {
        List(d, "DirectoryListBox1")->SetDirectory(source);
        List(d, "DirectoryListBox2")->SetDirectory(destination);
        // Typed after the lists are moved, since moving the source list would overwrite the source
        // box.
        Type(d, QStringLiteral("typed 1"), QStringLiteral("typed 2"));
        // The window's activation, and the focus-in the dialog sends by itself to a box that
        // does not hold the focus, are not the user entering the box.
        for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::TabFocusReason}) {
            // Both boxes get both kinds of event without really taking the focus, so four
            // deliveries must all leave the typed texts as they are.
            for (const char* name : {"EditFolder", "EditFile"}) {
                QFocusEvent focusIn(QEvent::FocusIn, reason);
                QApplication::sendEvent(Edit(d, name), &focusIn);
            }
        }
        EXPECT_EQ(Edit(d, "EditFolder")->text(), "typed 1");
        EXPECT_EQ(Edit(d, "EditFile")->text(), "typed 2");
        // Focus moves reach a box only in the active window; on a busy machine the dialog may
        // not be active yet.
        QApplication::setActiveWindow(d);
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        // A real move into the box, by key here and by mouse below, replaces the typed text with
        // the folder of the list beside it.
        Edit(d, "EditFolder")->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(Edit(d, "EditFolder")->text(), source);
        Edit(d, "EditFile")->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(Edit(d, "EditFile")->text(), destination);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    // Shown again with the focus still recorded in the destination box: the edit shows and
    // stores the pair's own folders.
    dialog.PrepareEdit(QString::fromStdString(pair.targetFolder),
                       QString::fromStdString(pair.bkupFolder));
    // If the remembered focus counted as entering, the destination box would show the list's
    // folder and Enter would store that in place of the pair's own.
    Show([&](QWidget* d) {
        EXPECT_EQ(Edit(d, "EditFolder")->text().toStdString(), pair.targetFolder);
        EXPECT_EQ(Edit(d, "EditFile")->text().toStdString(), pair.bkupFolder);
        QTest::keyClick(d, Qt::Key_Return);
    });
    EXPECT_EQ(StoredPairs(), TPairs{pair});
}

TEST_F(PickFolderTest, FailedStoreIsRolledBackSilently) {
    const TBackupPair pair{Utf8(Folder("a")), Utf8(Folder("b"))};
    StorePairs({pair});
    // Makes SQLite abort the insert while the removal of the old row still works. The old pair can
    // only be there afterwards if both belong to one transaction that is rolled back.
    OpenSettingsDatabase()->RunStatement(
        "create trigger refuse before insert on m_bkup begin select raise(abort, 'no'); end");
    TMessageRecorder boxes;
    dialog.PrepareEdit(QString::fromStdString(pair.targetFolder),
                       QString::fromStdString(pair.bkupFolder));
    Show([](QWidget* d) {
        Type(d, QStringLiteral("/new/source"), QStringLiteral("/new/destination"));
        Click(d, "OKBtn");
    });
    // The user sees the dialog close as after a success, with no box; only the stored rows show
    // that the change was not kept.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_EQ(StoredPairs(), TPairs{pair});
}

TEST_F(PickFolderTest, DatabaseThatCannotBeOpenedIsReportedAndTheDialogCloses) {
    TMessageRecorder boxes;
    Show([&](QWidget* d) {
        Type(d, QStringLiteral("/a"), QStringLiteral("/b"));
        // Broken while the dialog is open, so that the failure falls on OK. Unlike a refused
        // insert, a database that cannot be opened is reported, and the dialog closes all the
        // same.
        settings.Break();
        Click(d, "OKBtn");
    });
    // Mended before the last check, because StoredPairs() needs a database that opens.
    settings.Mend();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    EXPECT_EQ(StoredPairs(), TPairs{});
}

TEST_F(PickFolderTest, ATickedItemAndAddedPatternsAreStoredWithTheNewPairOnOk) {
    const TBackupPair pair{"/データ/写真", "/mnt/控え"};
    QString count;
    // Three actions for two dialogs: the pair dialog is answered, then the exclusions dialog on
    // top of it, then the pair dialog once more when it is active again.
    Show({[&](QWidget* d) {
              Type(d, QString::fromStdString(pair.targetFolder),
                   QString::fromStdString(pair.bkupFolder));
              OpenExclusionsLater(d);
          },
          [&](QWidget* x) {
              EXPECT_EQ(x->windowTitle(), QStringLiteral("除外するもの"));
              Tick(x, "chkCommon0");
              // Enter in the pattern box adds the pattern and leaves the dialog open.
              Edit(x, "edPattern")->setText(QStringLiteral("作業/**/*.log"));
              QTest::keyClick(Edit(x, "edPattern"), Qt::Key_Return);
              EXPECT_TRUE(x->isVisible());
              Edit(x, "edPattern")->setText(QStringLiteral("*.bak"));
              Click(x, "btnAdd");
              // The ticked common item is missing here because its pattern is kept in its check
              // box, not in the list. Both ways of adding, Enter and the button, empty the box for
              // the next pattern.
              EXPECT_EQ(OwnPatterns(x), (TPatterns{"作業/**/*.log", "*.bak"}));
              EXPECT_EQ(Edit(x, "edPattern")->text(), QString());
              Click(x, "btnOK");
          },
          [&](QWidget* d) {
              count = ExclusionCount(d);
              Click(d, "OKBtn");
          }});
    EXPECT_EQ(count, QStringLiteral("3 件"));
    EXPECT_EQ(StoredPairs(), TPairs{pair});
    // One ticked item and two own patterns make the count of 3. The common pattern is stored first
    // and the user's follow in the order they were added, although the tick also came first here.
    EXPECT_EQ(StoredExclusions(pair), (TPatterns{"~$*", "作業/**/*.log", "*.bak"}));
}

TEST_F(PickFolderTest, ARefusedPatternIsSaidAndNothingIsAdded) {
    const TBackupPair pair{"/データ", "/控え"};
    TMessageRecorder boxes;
    Show({[&](QWidget* d) {
              Type(d, QString::fromStdString(pair.targetFolder),
                   QString::fromStdString(pair.bkupFolder));
              OpenExclusionsLater(d);
          },
          [&](QWidget* x) {
              // This pattern matches the whole source, so it is refused with a message that quotes
              // it, and the dialog stays open for another try.
              Edit(x, "edPattern")->setText(QStringLiteral("**"));
              Click(x, "btnAdd");
              EXPECT_TRUE(x->isVisible());
              EXPECT_EQ(OwnPatterns(x), TPatterns{});
              // Left in the box to be mended.
              EXPECT_EQ(Edit(x, "edPattern")->text(), QStringLiteral("**"));
              Click(x, "btnOK");
          },
          [&](QWidget* d) {
              EXPECT_EQ(ExclusionCount(d), QString());
              // The refusal does not spoil the pair: OK still stores it, with no patterns.
              Click(d, "OKBtn");
          }});
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.requests[0].text,
              QStringLiteral("このパターンはコピー元のすべてを除外してしまいます: **"));
    EXPECT_EQ(StoredPairs(), TPairs{pair});
    EXPECT_EQ(StoredExclusions(pair), TPatterns{});
}

// The edited pair keeps the patterns it had, whether the exclusions dialog was opened or not,
// less any the user removed there.
TEST_F(PickFolderTest, AnEditedPairKeepsItsExclusions) {
    const TBackupPair old{Utf8(Folder("src")), Utf8(Folder("dst"))};
    // Patterns are looked up by source and destination together, so changing the destination means
    // that they have to move to the new pair and leave the old one empty.
    const TBackupPair edited{old.targetFolder, old.bkupFolder + "/新"};
    const TPatterns patterns{"~$*", "キャッシュ/", "*.bak"};
    const struct {
        const char* name;
        TModalScript::TAction inExclusions; // none: the dialog is not opened
        TPatterns stored;
    } cases[] = {
        {"not opened", nullptr, patterns},
        {"confirmed", [](QWidget* x) { Click(x, "btnOK"); }, patterns},
        {"one removed",
         [](QWidget* x) {
             // Row 1 is counted within the user's own patterns, "キャッシュ/" and "*.bak", as "~$*" is
             // shown by its check box. So "*.bak" is the one removed.
             Find<QListWidget>(x, "lbPatterns")->setCurrentRow(1);
             Click(x, "btnRemove");
             Click(x, "btnOK");
         },
         {"~$*", "キャッシュ/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        StorePairs({old});
        ExclusionCatalogue::Replace(*OpenSettingsDatabase(), old, patterns);
        dialog.PrepareEdit(QString::fromStdString(old.targetFolder),
                           QString::fromStdString(old.bkupFolder));
        std::vector<TModalScript::TAction> actions{[&](QWidget* d) {
            EXPECT_EQ(ExclusionCount(d), QStringLiteral("3 件"));
            Edit(d, "EditFile")->setText(QString::fromStdString(edited.bkupFolder));
            // With no action for the exclusions dialog this one confirms the pair directly and
            // stays the script's only action. Otherwise two more are added below, one for the
            // exclusions dialog and one for the OK after it.
            if (c.inExclusions)
                OpenExclusionsLater(d);
            else
                Click(d, "OKBtn");
        }};
        if (c.inExclusions) {
            actions.push_back([&](QWidget* x) {
                // The stored "~$*" comes back as the tick of its common item, while an item whose
                // patterns are not stored stays clear.
                EXPECT_TRUE(Find<QCheckBox>(x, "chkCommon0")->isChecked());
                EXPECT_FALSE(Find<QCheckBox>(x, "chkCommon3")->isChecked());
                EXPECT_EQ(OwnPatterns(x), (TPatterns{"キャッシュ/", "*.bak"}));
                c.inExclusions(x);
            });
            actions.push_back([](QWidget* d) { Click(d, "OKBtn"); });
        }
        Show(std::move(actions));
        EXPECT_EQ(StoredPairs(), TPairs{edited});
        EXPECT_EQ(StoredExclusions(edited), c.stored);
        EXPECT_EQ(StoredExclusions(old), TPatterns{});
        // Emptying m_bkup directly does not go through the dialog, so the patterns of the edited
        // pair are taken away here before the next row starts.
        ExclusionCatalogue::Forget(*OpenSettingsDatabase(), edited);
    }
}

// Patterns that could not be read when the dialog opened are not replaced by an empty list.
TEST_F(PickFolderTest, ExclusionsThatCouldNotBeReadStayAsStored) {
    const TBackupPair old{Utf8(Folder("src")), Utf8(Folder("dst"))};
    const TBackupPair edited{old.targetFolder, old.bkupFolder + "/新"};
    StorePairs({old});
    ExclusionCatalogue::Replace(*OpenSettingsDatabase(), old, {"*.bak"});
    TMessageRecorder boxes;
    // Broken before the edit is prepared, so the patterns cannot be read; the pair and its pattern
    // were stored earlier and are still in the database.
    settings.Break();
    dialog.PrepareEdit(QString::fromStdString(old.targetFolder),
                       QString::fromStdString(old.bkupFolder));
    Show([&](QWidget* d) {
        // Works again by the time OK is clicked. The pair is saved under its new destination and
        // the unread pattern has to move along with it, with no second box.
        settings.Mend();
        Edit(d, "EditFile")->setText(QString::fromStdString(edited.bkupFolder));
        Click(d, "OKBtn");
    });
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    EXPECT_EQ(StoredPairs(), TPairs{edited});
    EXPECT_EQ(StoredExclusions(edited), TPatterns{"*.bak"});
}

// Cancelling the exclusions dialog keeps the pair dialog's list; cancelling the pair dialog
// stores neither the pair nor the patterns.
TEST_F(PickFolderTest, CancelStoresNoExclusions) {
    const TBackupPair pair{Utf8(Folder("src")), Utf8(Folder("dst"))};
    // The ticked item stands for three patterns. Cancelling the exclusions dialog drops them and
    // leaves the 1 stored before; confirming it shows 1 + 3 = 4, which cancelling the pair dialog
    // then discards.
    const struct {
        const char* name;
        const char* closesExclusions;
        const char* closesPair;
        QString count;
    } cases[] = {
        {"exclusions cancelled", "btnCancel", "OKBtn", QStringLiteral("1 件")},
        {"pair dialog cancelled", "btnOK", "CancelBtn", QStringLiteral("4 件")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSettingsDatabase()->RunStatement("delete from m_bkup");
        StorePairs({pair});
        ExclusionCatalogue::Replace(*OpenSettingsDatabase(), pair, {"*.bak"});
        dialog.PrepareEdit(QString::fromStdString(pair.targetFolder),
                           QString::fromStdString(pair.bkupFolder));
        QString count;
        // The helper itself serves as the first action, since it takes the dialog and does nothing
        // but open the exclusions.
        Show({OpenExclusionsLater,
              [&](QWidget* x) {
                  Tick(x, "chkCommon2");
                  Click(x, c.closesExclusions);
              },
              [&](QWidget* d) {
                  count = ExclusionCount(d);
                  Click(d, c.closesPair);
              }});
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(StoredPairs(), TPairs{pair});
        EXPECT_EQ(StoredExclusions(pair), TPatterns{"*.bak"});
    }
    // The next new pair starts with none.
    Show([](QWidget* d) {
        EXPECT_EQ(ExclusionCount(d), QString());
        Click(d, "CancelBtn");
    });
}

TEST(ParentFolderOfTest, CutsAtTheLastSlashButKeepsTheRoot) {
    // A slash at the end is itself the last one, so "/a/" only loses that and gives "/a". Cutting
    // "/a" would leave nothing, so the root is returned instead, and a name without a slash has no
    // parent.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b", "/a"},
        {"/a", "/"},
        {"/", "/"},
        {"/a/", "/a"},
        {"/バックアップ/日次", "/バックアップ"},
        {"name", ""},
    };
    for (const auto& [path, parent] : cases)
        EXPECT_EQ(ParentFolderOf(QString::fromUtf8(path)), QString::fromUtf8(parent)) << path;
}

TEST(VolumeRootOfTest, TakesTheLongestMountPointThatHoldsThePath) {
    const QStringList roots = {"/", "/home", "/home/user/usb", "/media/ディスク"};
    // A mount point must match whole path parts. "/home/user/usbstick" begins with the text
    // "/home/user/usb" but is not below it, so it belongs to "/home"; likewise "/homeland" falls
    // to "/". A relative path belongs to none.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/user/usb/photos", "/home/user/usb"},
        {"/home/user/usb", "/home/user/usb"},
        {"/home/user/usbstick", "/home"},
        {"/homeland", "/"},
        {"/media/ディスク/a", "/media/ディスク"},
        {"/", "/"},
        {"relative/path", ""},
    };
    for (const auto& [path, root] : cases)
        EXPECT_EQ(VolumeRootOf(QString::fromUtf8(path), roots), QString::fromUtf8(root)) << path;
    EXPECT_EQ(DriveLetterOf(QStringLiteral("/")), QStorageInfo(QStringLiteral("/")).rootPath());
}

class FolderListBoxTest : public ::testing::Test {
protected:
    // The folders are made before the list is pointed at them, in an order other than the sorted
    // one, and one of them is hidden.
    FolderListBoxTest() {
        for (const char* folder : {"top/b 二", "top/a", "top/.hidden"})
            QDir().mkpath(QString::fromStdString(dir.Path(folder)));
        list.SetDirectory(Top());
    }
    QString Top() const { return QString::fromStdString(dir.Path("top")); }
    // Gives the full path behind each row, as the rows themselves show only names.
    QStringList Entries() const {
        QStringList entries;
        for (int i = 0; i < list.count(); ++i)
            entries << TFolderListBox::FolderOfItem(*list.item(i));
        return entries;
    }

    TemporaryDirectory dir;
    TFolderListBox list;
};

TEST_F(FolderListBoxTest, ShowsTheAncestorsTheFolderAndItsSubFolders) {
    // For "/tmp/x/top" this builds "/", "/tmp", "/tmp/x" and "/tmp/x/top", followed by the
    // subfolders a and b in sorted order. The hidden folder is expected to be left out.
    QStringList expected;
    QString ancestor;
    for (const QString& name : Top().split('/', Qt::SkipEmptyParts))
        expected << (ancestor += '/' + name);
    expected.prepend(QStringLiteral("/"));
    expected << Top() + "/a" << Top() + "/b 二";
    EXPECT_EQ(Entries(), expected);
    // The current row is the opened folder itself, not its first subfolder.
    EXPECT_EQ(TFolderListBox::FolderOfItem(*list.currentItem()), Top());
    EXPECT_EQ(list.item(list.count() - 1)->text(), QStringLiteral("b 二"));
}

TEST_F(FolderListBoxTest, DoubleClickAndEnterOpenAnEntry) {
    QStringList changes;
    QObject::connect(&list, &TFolderListBox::DirectoryChanged,
                     [&](const QString& folder) { changes << folder; });
    list.show();
    // The last two rows are the subfolders a and b, so the one before the last is a. Once a is
    // open it has no subfolders and is the last row, which makes the same position its parent.
    const QListWidgetItem* sub = list.item(list.count() - 2);
    DoubleClick(list.viewport(), list.visualItemRect(sub).center());
    EXPECT_EQ(list.Directory(), Top() + "/a");
    list.setCurrentRow(list.count() - 2); // the parent, "top"
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.Directory(), Top());
    // Each opening is signalled once, with the new folder's full path.
    EXPECT_EQ(changes, (QStringList{Top() + "/a", Top()}));
}

TEST_F(FolderListBoxTest, MissingFolderRaisesAndTheListStays) {
    EXPECT_THROW(list.SetDirectory(Top() + "/none"), std::runtime_error);
    EXPECT_EQ(list.Directory(), Top());
    // An empty path is passed over without an exception, unlike a missing folder, and the list
    // stays in both cases.
    list.SetDirectory(QString());
    EXPECT_EQ(list.Directory(), Top());
}

// A mount that never answers (a dead network share) must not hold the dialog: it is left out,
// not asked again while its first question hangs, and listed once it answers.
TEST(VolumeComboBoxTest, AMountThatDoesNotAnswerIsLeftOutInsteadOfWaitedFor) {
    std::promise<void> release;
    // A shared future can be copied into the callback, which a plain one could not, as
    // std::function needs a copyable target. The counter is shared for the same reason: a question
    // that still hangs keeps its own hold on both.
    const std::shared_future<void> released = release.get_future().share();
    auto asked = std::make_shared<std::atomic<int>>(0);
    SetVolumeSourcesForTesting(
        [] {
            return QStringList{"/", "/mnt/dead", "/mnt/usb"};
        },
        [released, asked](const QString& root) -> std::optional<TVolume> {
            if (root == QLatin1String("/mnt/dead")) {
                // Counted before the wait, so a question that is still hanging has already been
                // recorded.
                ++*asked;
                released.wait();
            }
            return TVolume{root, QString()};
        });

    TVolumeComboBox drives;
    EXPECT_EQ(drives.ListedRoots(), (QStringList{"/", "/mnt/usb"}));
    // Still blocked at this point. The list must come back without the dead mount again, and the
    // counter staying at 1 shows that no second question was started for it.
    drives.Refresh();
    EXPECT_EQ(drives.ListedRoots(), (QStringList{"/", "/mnt/usb"}));
    EXPECT_EQ(asked->load(), 1) << "a hanging mount was asked again";
    // Lets the hanging question return, after which the next refresh lists the mount in its place
    // among the roots and not at the end.
    release.set_value();
    drives.Refresh();
    EXPECT_EQ(drives.ListedRoots(), (QStringList{"/", "/mnt/dead", "/mnt/usb"}));
    // Empty functions take the test's sources out again, so later combo boxes do not get the three
    // invented roots.
    SetVolumeSourcesForTesting({}, {});
}

TEST(VolumeComboBoxTest, SelectsTheVolumeHoldingItsListsFolder) {
    const TemporaryDirectory dir;
    const QString folder = QString::fromStdString(dir.Path());
    TFolderListBox list;
    TVolumeComboBox drives;
    // Linked before the list moves, so the combo box has to follow the move. The last check makes
    // sure that selecting the volume does not send the list to the volume's root in return.
    drives.SetDirList(&list);
    list.SetDirectory(folder);
    EXPECT_EQ(drives.Drive(), QStorageInfo(folder).rootPath());
    EXPECT_EQ(list.Directory(), folder);
}

} // namespace
