#pragma once

typedef struct _XDisplay Display;

// The calling thread's own Xlib connection to $DISPLAY. Each thread gets a
// connection of its own (opened on first use, closed when the thread ends), so
// that no Xlib state is shared between the GUI thread and the capture threads
// and XInitThreads is not needed. Every call on it must run under an
// X11ErrorTrap, since no X error may end the process.
class X11Connection
{
public:
    // Null when no X display can be opened.
    static Display *display();
};
