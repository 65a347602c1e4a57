// The recorder's global hot keys through the real X server: keys pressed with
// XTest while the main window exists reach Hotkeys::hotkeyEvent.
#include "ui/main/MainWindow.h"

#include "core/Preferences.h"
#include "platform/X11GlobalHotkeys.h"
#include "testsupport/TestSupport.h"
#include "ui/desktop/Hotkeys.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

using TestSupport::xdotool;

} // namespace

TEST(MainWindowHotkeysSerialTest, PressedHotkeysFireTheirIds)
{
    VIDORRA_REQUIRE_DISPLAY();
    {
        Preferences preferences;
        preferences.setStopHotkey(QKeySequence(QStringLiteral("Alt+Shift+S")));
        preferences.setScreenshotHotkey(QKeySequence()); // none
    }
    auto window = std::make_unique<MainWindow>();
    QSignalSpy fired(Hotkeys::instance(), &Hotkeys::hotkeyEvent);
    EXPECT_EQ(Hotkeys::instance()->hotkey(Hotkeys::RecordOrPause), QKeySequence(QStringLiteral("Ctrl+F9")));
    EXPECT_FALSE(Hotkeys::instance()->isRegistered(Hotkeys::Screenshot));

    const struct
    {
        const char *keys;
        int id; // 0: nothing fires
    } cases[] = {
        {"ctrl+F9", Hotkeys::RecordOrPause},
        {"alt+shift+s", Hotkeys::Stop},
        {"ctrl+F10", 0}, // the default stop key, replaced in the preferences
        {"ctrl+F11", 0},
        {"F9", 0},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(c.keys)}));
        if (c.id) {
            ASSERT_TRUE(fired.wait(3000)) << c.keys;
            EXPECT_EQ(fired.takeFirst().at(0).toInt(), c.id) << c.keys;
        } else {
            EXPECT_FALSE(fired.wait(300)) << c.keys;
        }
    }

    // The window takes its keys along.
    window.reset();
    EXPECT_FALSE(Hotkeys::instance()->isRegistered(Hotkeys::RecordOrPause));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F9")}));
    EXPECT_FALSE(fired.wait(300));
}

TEST(MainWindowHotkeysSerialTest, RegistrationRefusesWhatCannotBeHad)
{
    VIDORRA_REQUIRE_DISPLAY();
    QWidget window;
    Hotkeys *hotkeys = Hotkeys::instance();
    ASSERT_TRUE(hotkeys->registerHotkey(1, QKeySequence(QStringLiteral("Ctrl+F9")), &window));

    const struct
    {
        int id;
        const char *keys;
        bool withWindow;
    } refused[] = {
        {0, "Ctrl+F8", true},        // kept for probes
        {1, "Ctrl+F8", true},        // already registered
        {2, "Ctrl+F8", false},       // no window
        {2, "", true},               // no key
        {2, "Ctrl+F8, Ctrl+F7", true}, // two keys
        {2, "Ctrl+F13", true},       // not F1 to F12 or A to Z
        {2, "Ctrl+5", true},
        {2, "Ctrl+F9", true},        // taken by id 1
    };
    for (const auto &c : refused) {
        EXPECT_FALSE(hotkeys->registerHotkey(c.id, QKeySequence(QString::fromLatin1(c.keys)),
                                             c.withWindow ? &window : nullptr))
            << c.id << " " << c.keys;
        EXPECT_EQ(hotkeys->hotkey(1), QKeySequence(QStringLiteral("Ctrl+F9")));
        EXPECT_FALSE(hotkeys->isRegistered(2));
    }
    EXPECT_FALSE(hotkeys->unregisterHotkey(2));

    // Another client of the display holding a combination makes it
    // unavailable here until it lets go.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    {
        X11GlobalHotkeys holder(other, xcb_setup_roots_iterator(xcb_get_setup(other)).data->root);
        ASSERT_TRUE(holder.registerHotkey(7, Qt::ControlModifier, Qt::Key_F8));
        EXPECT_FALSE(hotkeys->registerHotkey(2, QKeySequence(QStringLiteral("Ctrl+F8")), &window));
        EXPECT_FALSE(hotkeys->isRegistered(2));
    }
    // A round trip: the server has let go of the grab before we ask.
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_disconnect(other);
    EXPECT_TRUE(hotkeys->registerHotkey(2, QKeySequence(QStringLiteral("Ctrl+F8")), &window));

    hotkeys->unregisterAll();
    EXPECT_TRUE(hotkeys->hotkey(1).isEmpty());
    EXPECT_FALSE(hotkeys->isRegistered(1));
    EXPECT_TRUE(hotkeys->registerHotkey(1, QKeySequence(QStringLiteral("Ctrl+F9")), &window));
    hotkeys->unregisterAll();
}
