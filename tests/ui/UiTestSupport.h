// Helpers for window tests: a private settings database, answered message boxes and modal
// dialogs driven from the test.
#pragma once

#include "TestSupport.h"
#include "store/SettingsDatabase.h"
#include "ui/qt/AppDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Records every message box and answers them in order (then with the default, Ok).
class TMessageRecorder {
public:
    explicit TMessageRecorder(std::deque<QMessageBox::StandardButton> answers = {})
        : answers_(std::move(answers)) {
        AppDialogs::SetResponder([this](const AppDialogs::TMessageRequest& request) {
            requests.push_back(request);
            if (answers_.empty())
                return QMessageBox::Ok;
            auto answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }
    ~TMessageRecorder() { AppDialogs::SetResponder({}); }
    QStringList Texts() const {
        QStringList texts;
        for (const auto& r : requests)
            texts << r.text;
        return texts;
    }
    std::vector<AppDialogs::TMessageRequest> requests;

private:
    std::deque<QMessageBox::StandardButton> answers_;
};

// Runs each action, in order, on the next modal widget that opens (nested ones included);
// a modal left open past the time limit is rejected so that no test can hang.
class TModalScript {
public:
    using TAction = std::function<void(QWidget*)>;
    explicit TModalScript(std::vector<TAction> actions, int timeoutMs = 5000)
        : actions_(std::move(actions)), timeoutMs_(timeoutMs) {
        elapsed_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    bool Finished() const { return next_ >= actions_.size(); }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != handled_ && !Finished()) {
            handled_ = modal;
            actions_[next_++](modal);
            return;
        }
        if (!modal)
            handled_ = nullptr;
        if (elapsed_.elapsed() > timeoutMs_ && modal) {
            ADD_FAILURE() << "modal widget left open: " << modal->objectName().toStdString();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }
    std::vector<TAction> actions_;
    size_t next_ = 0;
    int timeoutMs_;
    QPointer<QWidget> handled_;
    QElapsedTimer elapsed_;
    QTimer timer_;
};

inline std::vector<TBackupPair> StoredPairs() {
    return SettingsCatalogue::ListPairs(*OpenSettingsDatabase());
}

inline void StorePairs(const std::vector<TBackupPair>& pairs) {
    const auto db = OpenSettingsDatabase();
    for (const TBackupPair& pair : pairs)
        SettingsCatalogue::InsertPair(*db, pair);
}

inline void SelectRows(QTreeWidget* view, std::initializer_list<int> rows) {
    for (int row : rows)
        view->topLevelItem(row)->setSelected(true);
}

template <class T> T* Find(QWidget* parent, const char* name);

// A window whose list cannot be read from the database reports it and opens all the same.
inline void ExpectOpensDespiteUnreadableDatabase(TemporarySettings& settings, QWidget& window,
                                                 const char* listName) {
    settings.Break();
    TMessageRecorder boxes;
    window.show();
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Find<QTreeWidget>(&window, listName)->topLevelItemCount(), 0);
}

template <class T> T* Find(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << "no widget named " << name;
    return child;
}

// What a double click delivers: a click, then a press followed by the double-click event.
inline void DoubleClick(QWidget* widget, QPoint position) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, position);
    QTest::mousePress(widget, Qt::LeftButton, {}, position);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, position, widget->mapToGlobal(position),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &doubleClick);
}

inline void Click(QWidget* parent, const char* buttonName) {
    if (auto* button = Find<QAbstractButton>(parent, buttonName))
        button->click();
}
