// The version dialog names the settings database in use, whole, below its panel.
#include "UiTestSupport.h"

#include "ui/qt/uDlgVersion.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {

TEST(VersionDialog, ShowsTheWholePathOfTheDatabaseInUse) {
    TemporarySettings settings;
    // Where an installed copy keeps it for a user with a long name.
    SetSettingsDirectoryForTesting("/home/yamada-taro.example/.local/share/tovanel");
    TDlgVersion dialog;
    dialog.show();
    auto* path = Find<QPlainTextEdit>(&dialog, "DatabasePath");
    EXPECT_EQ(path->toPlainText().toStdString(), SettingsDatabasePath());
    // Its layout counts lines, of the field's width.
    EXPECT_GE(path->document()->documentLayout()->documentSize().height(), 2)
        << "broken over lines";
    EXPECT_EQ(path->verticalScrollBar()->maximum(), 0) << "every line in sight";
    EXPECT_LE(path->geometry().bottom(), Find<QWidget>(&dialog, "OKButton")->geometry().top());
    dialog.hide();
}

} // namespace
