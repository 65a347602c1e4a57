/*
 * Checks that WaitCursorGuard shows the wait cursor from activate() until the end of its scope and
 * then takes back only what it pushed. Qt keeps override cursors on a stack, so each push needs
 * exactly one restore.
 */
#include "core/WaitCursorGuard.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

TEST(WaitCursorGuardTest, LeavesNoCursorBehind)
{
    // Later checks compare with an empty stack, so a cursor left over from elsewhere would make
    // them meaningless.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        WaitCursorGuard idle; // never activated: changes nothing
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        WaitCursorGuard guard;
        guard.activate();
        guard.activate(); // a second activation pushes nothing more
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    // If the second activation had pushed again, the guard's one restore would leave a wait cursor
    // here.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A cursor pushed by someone else stays.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    {
        WaitCursorGuard guard;
        guard.activate();
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // The test pushed the cross cursor itself and removes it, leaving the application-wide stack
    // as it was.
    QGuiApplication::restoreOverrideCursor();
}
