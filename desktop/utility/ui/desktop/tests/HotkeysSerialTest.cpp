// The global hot keys fire while a window of another X client has the
// keyboard focus, as they do while the user works in another program.
#include "core/Preferences.h"
#include "testsupport/TestSupport.h"
#include "ui/desktop/Hotkeys.h"
#include "ui/main/MainWindow.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// A mapped window of another client that holds the input focus.
class FocusedClient
{
public:
    FocusedClient() : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 50, 50, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(connection, window);
        xcb_flush(connection);
    }
    ~FocusedClient() { xcb_disconnect(connection); }

    // Gives the window the focus; true once the server reports it has it.
    bool takeFocus()
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
            xcb_get_input_focus_reply_t *focus =
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
            const bool focused = focus && focus->focus == window;
            std::free(focus);
            if (focused)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    bool stillFocused()
    {
        xcb_get_input_focus_reply_t *focus =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const bool focused = focus && focus->focus == window;
        std::free(focus);
        return focused;
    }

private:
    xcb_connection_t *connection;
    xcb_window_t window = 0;
};

} // namespace

TEST(HotkeysSerialTest, FireWhileAnotherClientHasTheFocus)
{
    ASSERT_TRUE(TestSupport::hasDisplay());
    {
        Preferences preferences;
        preferences.setRecordPauseHotkey(QKeySequence(Qt::CTRL | Qt::Key_F9));
        preferences.setStopHotkey(QKeySequence(Qt::CTRL | Qt::Key_F10));
        preferences.setScreenshotHotkey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    }
    // The window's native hook turns the key messages into hot-key events;
    // what the window itself would do with them (record, stop, screenshot)
    // is not wanted here.
    auto window = std::make_unique<MainWindow>();
    QObject::disconnect(Hotkeys::instance(), &Hotkeys::hotkeyEvent, window.get(), nullptr);
    QSignalSpy fired(Hotkeys::instance(), &Hotkeys::hotkeyEvent);

    FocusedClient other;
    ASSERT_TRUE(other.takeFocus());
    const struct
    {
        const char *keys;
        int id;
    } cases[] = {{"ctrl+F9", Hotkeys::RecordOrPause}, {"ctrl+F10", Hotkeys::Stop}, {"ctrl+shift+p", Hotkeys::Screenshot}};
    for (const auto &c : cases) {
        ASSERT_EQ(TestSupport::runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(c.keys)}), 0);
        ASSERT_TRUE(fired.wait(10000)) << c.keys;
        EXPECT_EQ(fired.takeFirst().at(0).toInt(), c.id) << c.keys;
    }
    EXPECT_TRUE(other.stillFocused()) << "the keys did not move the focus";
    window.reset();
}
