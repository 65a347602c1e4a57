/*
 * Registers key combinations, has xdotool type them on the display and checks that the signal
 * carries the id given at registration. The display's keyboard state is shared, so a lock key
 * switched on is switched off again.
 */
#include "platform/X11GlobalHotkeys.h"

#include "testsupport/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using TestSupport::xdotool;

TEST(X11GlobalHotkeys, GrabbedCombinationsFireWithAndWithoutLockKeys)
{
    VIDORRA_REQUIRE_DISPLAY();
    std::unique_ptr<GlobalHotkeys> hotkeys = GlobalHotkeys::create();
    ASSERT_TRUE(hotkeys);
    QSignalSpy pressed(hotkeys.get(), &GlobalHotkeys::hotkeyPressed);
    ASSERT_TRUE(hotkeys->registerHotkey(1, Qt::ControlModifier, Qt::Key_F9));
    ASSERT_TRUE(hotkeys->registerHotkey(2, Qt::ControlModifier, Qt::Key_F10));

    ASSERT_TRUE(xdotool({"key", "ctrl+F10"}));
    ASSERT_TRUE(pressed.wait(3000));
    // Taking the signal out empties the spy, so the next check reads its own signal.
    EXPECT_EQ(pressed.takeFirst().at(0).toInt(), 2);

    // Num Lock on does not disable the hot key.
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+F9"}));
    ASSERT_TRUE(pressed.wait(3000));
    EXPECT_EQ(pressed.takeFirst().at(0).toInt(), 1);
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));

    // Other combinations and removed hot keys fire nothing.
    hotkeys->unregisterHotkey(2);
    ASSERT_TRUE(xdotool({"key", "ctrl+F10", "F9", "shift+F9"}));
    // Ctrl+F9 is still registered here, so this also shows that F9 needs its Ctrl.
    EXPECT_FALSE(pressed.wait(500));
}

TEST(X11GlobalHotkeys, QtKeysMapOntoKeySymbols)
{
    EXPECT_NE(X11GlobalHotkeys::keysymForQtKey(Qt::Key_F11), 0u);
    EXPECT_NE(X11GlobalHotkeys::keysymForQtKey(Qt::Key_S), 0u);
    // A modifier alone gives 0, no symbol.
    EXPECT_EQ(X11GlobalHotkeys::keysymForQtKey(Qt::Key_Shift), 0u);
}

} // namespace
