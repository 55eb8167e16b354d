// Colours, fonts, placement, text and guarded event wiring shared by the settings and history
// windows.
#pragma once

#include "ui/qt/AppDialogs.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <string>

// A colour written as a Windows COLORREF, 0x00BBGGRR.
inline QColor ColorFromBgr(unsigned value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

inline QFont PixelFont(const QStringList& families, int pixelHeight) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelHeight);
    return font;
}

inline QFont TahomaFont(int pixelHeight) {
    // Where Tahoma is missing, one Japanese face keeps Latin and Japanese text alike.
    return PixelFont({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK JP")}, pixelHeight);
}

inline void SetFormColor(QWidget& form, const QColor& color) {
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, color);
    form.setPalette(palette);
    form.setAutoFillBackground(true);
}

// A click handler runs behind the error box, so no exception reaches the event loop.
template <class Handler> void OnClick(QAbstractButton* button, QWidget* window, Handler handler) {
    QObject::connect(button, &QAbstractButton::clicked, window,
                     [window, handler] { AppDialogs::Guarded(window, handler); });
}

// Names the control and puts it at its place in the client area.
template <class T>
T* Place(T* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// The form in which the settings database takes texts.
inline std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}
