/*
 * Passes hot-key identifiers on as a signal of one shared object.
 */
#include "ui/Hotkeys.h"

Hotkeys *Hotkeys::instance()
{
    static Hotkeys hotkeys;
    return &hotkeys;
}

void Hotkeys::emitHotkeyEvent(int id)
{
    emit hotkeyEvent(id);
}
