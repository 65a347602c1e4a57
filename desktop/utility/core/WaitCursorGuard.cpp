/*
 * Pushes the wait cursor at most once and pops it only if it was pushed.
 */
#include "core/WaitCursorGuard.h"

#include <QCursor>
#include <QGuiApplication>

WaitCursorGuard::~WaitCursorGuard()
{
    if (active)
        QGuiApplication::restoreOverrideCursor();
}

void WaitCursorGuard::activate()
{
    if (active)
        return;
    active = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}
