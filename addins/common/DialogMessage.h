#pragma once

#include <QRect>
#include <QString>

// What the dialog watch reports about one dialog: it opened, was asked to
// close, or was destroyed; with what the dialog showed at that moment.
struct DialogMessage {
    enum Kind { Opened, Closing, Destroyed };

    Kind kind = Opened;
    QString title;
    // The client area, in the dialog's own coordinates.
    QRect clientRect;
    // The window on the screen, its frame included once the window manager
    // has framed it.
    QRect windowRect;
    // The client area on the screen. The frame is left out: the window
    // manager adds it only after the dialog is shown, so a rectangle with it
    // would differ between a dialog's opening and its closing.
    QRect screenRect;
    // Embedded in another window rather than a window of its own.
    bool child = false;
    // Has a parent window that it blocks while open.
    bool modal = false;
};
