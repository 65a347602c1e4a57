#pragma once

#include <QtGlobal>

// A private message to the recorder's main window. Another start of the
// recorder posts these to the window whose id is stored in "mainWindowHandle";
// on X11 they travel as ClientMessage events (see X11WindowSystem).
struct WindowMessage
{
    quint32 message = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;

    static constexpr quint32 User = 0x0400;
    static constexpr quint32 Hide = User + 125;
    static constexpr quint32 Show = User + 126;
    static constexpr quint32 Exit = User + 127;
    // A global hot key fired; wParam carries the hot key's id.
    static constexpr quint32 Hotkey = 0x0312;
    // The window's taskbar button was (re)created: on X11 the window was
    // mapped. A number from the range of messages a program defines for itself.
    static constexpr quint32 TaskbarButtonCreated = 0xC000;

    // The exit message carries both values so that a stray message cannot end
    // the recorder; sender and receiver use these same constants.
    static constexpr quint16 ExitGuardWParam = 0x5AD3;
    static constexpr quint32 ExitGuardLParam = 0x6E1F0C47;

    static WindowMessage exitMessage() { return {Exit, ExitGuardWParam, ExitGuardLParam}; }
    bool carriesExitGuard() const { return wParam == ExitGuardWParam && lParam == qint64(ExitGuardLParam); }
};
