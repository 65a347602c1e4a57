#pragma once

typedef struct _XDisplay Display;

// The window's ancestor that is a child of the root: the window manager's
// frame about a managed window, the window itself without one. 0 when the
// tree cannot be read (the window has gone) or for the root itself.
unsigned long topLevelAncestor(Display *display, unsigned long window);
