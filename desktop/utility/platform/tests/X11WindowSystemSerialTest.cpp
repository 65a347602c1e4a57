#include "platform/X11WindowSystem.h"

#include "testsupport/TestSupport.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Focus belongs to the whole display: these cases run alone.
namespace {

using WindowId = WindowSystem::WindowId;

std::unique_ptr<QWidget> showWindow(const QString &title, const QRect &rect)
{
    auto widget = std::make_unique<QWidget>();
    widget->setWindowTitle(title);
    widget->setGeometry(rect);
    widget->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    return widget;
}

WindowId idOf(const QWidget &widget)
{
    return WindowId(widget.winId());
}

} // namespace

TEST(X11WindowSystemSerialTest, ActivateGivesTheFocusWithoutWindowManager)
{
    VIDORRA_REQUIRE_DISPLAY();
    X11WindowSystem x11;
    auto first = showWindow(QStringLiteral("first"), QRect(0, 0, 100, 100));
    auto second = showWindow(QStringLiteral("second"), QRect(200, 0, 100, 100));
    ASSERT_TRUE(x11.activate(idOf(*first)));
    EXPECT_EQ(x11.activeWindow(), idOf(*first));
    EXPECT_EQ(x11.topLevelWindows().value(0), idOf(*first)) << "raised to the top";
    ASSERT_TRUE(x11.activate(idOf(*second)));
    EXPECT_EQ(x11.activeWindow(), idOf(*second));
}

// A window manager that was killed leaves its properties on the root window,
// naming a window that no longer exists: without a window manager the focus
// is still given directly, and the stale window is no error of the call.
TEST(X11WindowSystemSerialTest, ActivateWorksBesideTheStalePropertiesOfAWindowManagerThatHasGone)
{
    VIDORRA_REQUIRE_DISPLAY();
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Window gone = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(display, gone, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&gone), 1);
    XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&gone), 1);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&active), 1);
    XDestroyWindow(display, gone);
    XSync(display, False);

    X11WindowSystem x11;
    auto first = showWindow(QStringLiteral("first"), QRect(0, 0, 100, 100));
    auto second = showWindow(QStringLiteral("second"), QRect(200, 0, 100, 100));
    EXPECT_TRUE(x11.activate(idOf(*first)));
    EXPECT_EQ(x11.activeWindow(), idOf(*first));
    EXPECT_TRUE(x11.activate(idOf(*second)));
    EXPECT_EQ(x11.activeWindow(), idOf(*second));

    XDeleteProperty(display, root, check);
    XDeleteProperty(display, root, supported);
    XCloseDisplay(display);
}

// The change monitor tells a poller of the window in front when to look
// again: at a watched window's move, title, focus or unmapping, and at the
// root window's active-window property; not at a property of a window nobody
// watches, nor of one no longer watched.
TEST(X11WindowSystemSerialTest, ChangeMonitorReportsChangesOfWatchedWindowsAndTheRoot)
{
    VIDORRA_REQUIRE_DISPLAY();
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Window watched = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
    const Window other = XCreateSimpleWindow(display, root, 300, 10, 200, 100, 0, 0, 0);
    XMapWindow(display, watched);
    XMapWindow(display, other);
    XSync(display, False);

    X11WindowSystem x11;
    std::unique_ptr<WindowChangeMonitor> monitor = x11.createChangeMonitor();
    ASSERT_NE(monitor, nullptr);
    const QList<WindowId> list{WindowId(watched)};
    EXPECT_TRUE(monitor->changed(list)) << "what happened before it was watched was not seen";
    // A change wakes a caller waiting on the descriptor, then changed() reports it.
    const auto reports = [&] {
        pollfd wake{monitor->wakeDescriptor(), POLLIN, 0};
        return ::poll(&wake, 1, 10000) == 1 && monitor->changed(list);
    };
    // Settled: everything under way has arrived and been read.
    const auto settle = [&](const QList<WindowId> &watching) {
        XSync(display, False);
        return TestSupport::waitUntil([&] { return !monitor->changed(watching); }, 10000);
    };
    // Nothing reported once the changing side's requests are done (two round
    // trips, so that the server has sent whatever they caused). Any window
    // that another program maps or moves on the display is reported too, so
    // the change is made again a few times: one quiet try shows it.
    const auto silentAfter = [&](const QList<WindowId> &watching, const std::function<void()> &change) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!settle(watching))
                return false;
            change();
            XSync(display, False);
            XSync(display, False);
            if (!monitor->changed(watching))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(settle(list));

    XMoveWindow(display, watched, 40, 10);
    XFlush(display);
    EXPECT_TRUE(reports()) << "moved";
    ASSERT_TRUE(settle(list));
    XStoreName(display, watched, "renamed");
    XFlush(display);
    EXPECT_TRUE(reports()) << "retitled";
    ASSERT_TRUE(settle(list));

    EXPECT_TRUE(silentAfter(list, [&] { XStoreName(display, other, "not watched"); }))
        << "a property of a window nobody watches";

    const unsigned long active = other;
    XChangeProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&active), 1);
    XFlush(display);
    EXPECT_TRUE(reports()) << "another window in front";
    ASSERT_TRUE(settle(list));

    // Without a window manager the focused window is the one in front.
    XSetInputFocus(display, watched, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(reports()) << "focused";
    ASSERT_TRUE(settle(list));
    XSetInputFocus(display, other, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(reports()) << "the focus went elsewhere";
    ASSERT_TRUE(settle(list));

    XUnmapWindow(display, watched);
    XFlush(display);
    EXPECT_TRUE(reports()) << "unmapped";

    EXPECT_TRUE(silentAfter({}, [&] { XStoreName(display, watched, "no longer watched"); }));

    XDeleteProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False));
    XDestroyWindow(display, watched);
    XDestroyWindow(display, other);
    XCloseDisplay(display);
}
