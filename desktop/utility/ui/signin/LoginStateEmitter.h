#pragma once

#include <QObject>

// The one process-wide notifier of login-state changes: the web-services
// observer makes it emit, and the main window, the session button and the
// upload manager listen. Receivers read the actual state from the
// web-services library, never from the argument.
//
// Created and deleted by the main window (no parent); instance() is null
// before and after. Lives on the GUI thread; the observer may emit from the
// library's thread, and the receivers' automatic connections bring the signal
// to the GUI thread.
class LoginStateEmitter : public QObject
{
    Q_OBJECT

public:
    LoginStateEmitter();
    ~LoginStateEmitter() override;

    // The live emitter, or null.
    static LoginStateEmitter *instance();

signals:
    void loginStateChanged(int state);
};
