// A global hot key: a passive X grab on the root window, read on its own Display connection.
#pragma once

#include "platform/Desktop.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

typedef struct _XDisplay Display;

// The X atom interned for the name, as the hot key identifier; 0 without a display.
int GlobalAddAtom(const char* name);

class THotKey : public QObject, public IHotKey {
    Q_OBJECT
public:
    explicit THotKey(QObject* parent = nullptr);
    ~THotKey() override;

    // Grabs the key (also with Caps Lock and Num Lock held). Returns false, silently, when
    // there is no display or another client holds the grab.
    bool Register(int id, unsigned modifiers, unsigned virtualKey) override;
    void Unregister() override;

signals:
    // As WM_HOTKEY: id, modifiers in the low 16 bits and the virtual key in the high 16 bits.
    void hotKeyPressed(int id, quint32 lParam);

private:
    void ReadEvents();

    Display* display_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    int id_ = 0;
    unsigned modifiers_ = 0;
    unsigned virtualKey_ = 0;
    int keycode_ = 0;
    bool registered_ = false;
};
