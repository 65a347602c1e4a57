/*
 * Drives an ApplicationWatcher against a real X server, with a second Xlib connection acting as
 * the window manager. That helper publishes the root properties a window manager owns, then sets
 * the active window, class hint and process ids; each setter ends in XSync, so the server holds
 * the value before the watcher looks. The test shows three Qt windows, relabels two of them as
 * foreign processes, activates them in turn and calls update() by hand after each step, comparing
 * what was announced with the main window the watcher keeps.
 */
#include "capture/ApplicationWatcher.h"

#include "capture/ApplicationInfo.h"
#include "platform/ProcessTable.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace {

// Plays the part of a window manager on the test's X server: announces
// _NET_ACTIVE_WINDOW support and sets the active window and window pids.
// The root properties are removed again at the end.
class PretendWindowManager
{
public:
    // A failed connection leaves display null. isOpen() then tells the test to stop, and the
    // destructor has nothing to undo.
    PretendWindowManager()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        root = DefaultRootWindow(display);
        check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        // EWMH wants the check property on the root and on the named window itself, both naming
        // that window. This is how a client tells a running window manager from a stale root
        // property.
        setWindowProperty(check, "_NET_SUPPORTING_WM_CHECK", check);
        setWindowProperty(root, "_NET_SUPPORTING_WM_CHECK", check);
        const unsigned long supported = atom("_NET_ACTIVE_WINDOW");
        XChangeProperty(display, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&supported), 1);
        XSync(display, False);
    }

    ~PretendWindowManager()
    {
        if (!display)
            return;
        // Properties on the root window outlive the connection that set them, so without this a
        // later client of the same server would still see a window manager.
        for (const char *name : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW"})
            XDeleteProperty(display, root, atom(name));
        XDestroyWindow(display, check);
        XCloseDisplay(display);
    }

    bool isOpen() const { return display != nullptr; }

    void activate(WId window)
    {
        setWindowProperty(root, "_NET_ACTIVE_WINDOW", Window(window));
        XSync(display, False);
    }

    void setClass(WId window, const char *name, const char *className)
    {
        // XClassHint declares its fields as char *, though XSetClassHint only reads them; hence
        // the casts.
        XClassHint hint{const_cast<char *>(name), const_cast<char *>(className)};
        XSetClassHint(display, Window(window), &hint);
        XSync(display, False);
    }

    void setPid(WId window, unsigned long pid)
    {
        XChangeProperty(display, Window(window), atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&pid), 1);
        XSync(display, False);
    }

private:
    // False creates the atom when no client has interned the name yet.
    Atom atom(const char *name) { return XInternAtom(display, name, False); }

    void setWindowProperty(Window on, const char *name, Window value)
    {
        // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the value
        // must sit in an unsigned long.
        const unsigned long data = value;
        XChangeProperty(display, on, atom(name), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&data), 1);
    }

    Display *display = nullptr;
    Window root = 0;
    Window check = 0;
};

TEST(ApplicationWatcherSerialTest, FollowsTheActiveWindowOfTheXServer)
{
    VIDORRA_REQUIRE_DISPLAY();
    PretendWindowManager wm;
    ASSERT_TRUE(wm.isOpen());

    QWidget application;
    application.setGeometry(100, 120, 400, 300);
    application.show();
    QDialog dialog(&application); // its owner is the application's window
    dialog.setGeometry(150, 150, 200, 120);
    dialog.show();
    QWidget recorder;
    recorder.setGeometry(700, 100, 200, 200);
    recorder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&application));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recorder));

    // The application and its dialog claim other processes; the recorder's
    // window keeps this process's id.
    const pid_t other = getppid();
    // The parent is a running process whose executable can be looked up, which the path checks
    // below rely on. The dialog gets a different id from its owner, so only the ownership can tie
    // it to the application.
    wm.setPid(application.winId(), other);
    wm.setPid(dialog.winId(), 1);
    wm.setClass(application.winId(), "drafter", "DrafterMain");

    ApplicationWatcher watcher;
    watcher.setVersionStrings(VersionStrings(QStringList())); // no desktop entries: the class describes it
    std::vector<std::tuple<qint64, QString, bool>> announced;
    QString productName;
    QObject::connect(&watcher, &ApplicationWatcher::fgApplicationChanged, [&](const ApplicationInfo *info) {
        announced.emplace_back(info->processId, info->path, info->isSelf);
        productName = info->productName;
    });

    wm.activate(application.winId());
    watcher.update();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(std::get<0>(announced[0]), other);
    EXPECT_EQ(std::get<1>(announced[0]), ProcessTable::executablePath(quint32(other)));
    EXPECT_FALSE(std::get<1>(announced[0]).isEmpty());
    EXPECT_FALSE(std::get<2>(announced[0]));
    // The class part of the hint is used, not the instance name "drafter".
    EXPECT_EQ(productName, QStringLiteral("DrafterMain"));
    EXPECT_EQ(watcher.mainWindow(), ApplicationWatcher::WindowHandle(application.winId()));

    wm.activate(dialog.winId());
    watcher.update();
    EXPECT_EQ(announced.size(), 1u) << "the dialog belongs to the application";
    EXPECT_EQ(watcher.mainWindow(), ApplicationWatcher::WindowHandle(application.winId()));

    wm.activate(recorder.winId());
    watcher.update();
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(std::get<0>(announced[1]), QCoreApplication::applicationPid());
    EXPECT_TRUE(std::get<2>(announced[1]));
    // The recorder's own window is announced with isSelf set, yet the main window stays the
    // application's.
    EXPECT_EQ(watcher.mainWindow(), ApplicationWatcher::WindowHandle(application.winId()));
}

} // namespace
