/*
 * Keeps two maps under the same ids, one for the key sequence and one for the native window handle
 * that took the grab, and passes the grabs themselves to WindowSystemResources. Both maps gain and
 * lose an id together, so either one tells whether it is registered.
 */
#include "ui/desktop/Hotkeys.h"

#include "core/WindowSystemResources.h"

#include <QWidget>

Hotkeys *Hotkeys::instance()
{
    static Hotkeys *hotkeys = new Hotkeys;
    return hotkeys;
}

bool Hotkeys::registerHotkey(int id, const QKeySequence &keys, QWidget *window)
{
    if (id == 0 || keySequences.contains(id) || !window)
        return false;
    // Nothing is stored until the window system has accepted the grab, so a refusal leaves both
    // maps as they were.
    const qint64 handle = WindowSystemResources::windowHandle(window);
    if (handle == 0 || !WindowSystemResources::registerHotkey(handle, id, keys))
        return false;
    keySequences.insert(id, keys);
    windowHandles.insert(id, handle);
    return true;
}

bool Hotkeys::unregisterHotkey(int id)
{
    // The stored handle is used, so no widget is needed to release the grab. Zero marks an unknown
    // id, as registerHotkey never stores a zero handle.
    const qint64 handle = windowHandles.value(id, 0);
    if (handle == 0)
        return false;
    keySequences.remove(id);
    windowHandles.remove(id);
    WindowSystemResources::unregisterHotkey(handle, id);
    return true;
}

void Hotkeys::unregisterAll()
{
    for (auto it = windowHandles.cbegin(); it != windowHandles.cend(); ++it)
        WindowSystemResources::unregisterHotkey(it.value(), it.key());
    keySequences.clear();
    windowHandles.clear();
}

QKeySequence Hotkeys::hotkey(int id) const
{
    return keySequences.value(id);
}

bool Hotkeys::isRegistered(int id) const
{
    return windowHandles.value(id, 0) != 0;
}

bool Hotkeys::isHotkeyAvailable(const QKeySequence &keys, QWidget *widget)
{
    // The handle only names the window the probe is made on (the grab itself
    // is on the root window); taking the top-level one keeps child widgets
    // from becoming native windows.
    const qint64 handle = WindowSystemResources::windowHandle(widget ? widget->window() : nullptr);
    return handle != 0 && WindowSystemResources::isHotkeyAvailable(handle, keys);
}

void Hotkeys::emitHotkeyEvent(int id)
{
    emit hotkeyEvent(id);
}
