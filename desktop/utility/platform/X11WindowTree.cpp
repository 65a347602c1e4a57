/*
 * Climbs parent by parent from a window until the next parent is the root, asking the server once
 * per level.
 */
#include "platform/X11WindowTree.h"

#include <X11/Xlib.h>

unsigned long topLevelAncestor(Display *display, unsigned long window)
{
    const Window root = DefaultRootWindow(display);
    // Nesting is shallow; the bound only guards against a broken tree.
    for (int depth = 0; depth < 64 && window; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return 0;
        // Xlib allocates the child list on each level, though just the parent is wanted.
        if (children)
            XFree(children);
        if (parent == root)
            return window;
        // The root's own parent is 0, which ends the loop.
        window = parent;
    }
    return 0;
}
