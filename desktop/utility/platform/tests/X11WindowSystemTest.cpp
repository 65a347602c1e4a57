#include "platform/X11WindowSystem.h"

#include "testsupport/TestSupport.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

#include <unistd.h>

namespace {

using WindowId = WindowSystem::WindowId;

// Shows a top-level window at a known place and waits until it is mapped.
std::unique_ptr<QWidget> showWindow(const QString &title, const QRect &rect,
                                    Qt::WindowFlags flags = Qt::Window, QWidget *parent = nullptr)
{
    auto widget = std::make_unique<QWidget>(parent, flags);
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

// Collects the private messages that reach this process's windows.
class MessageCatcher : public QAbstractNativeEventFilter
{
public:
    MessageCatcher() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~MessageCatcher() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &eventType, void *event, qintptr *) override
    {
        WindowId target = 0;
        WindowMessage message;
        if (!X11WindowSystem::decodeMessage(eventType, event, &target, &message))
            return false;
        received.append({target, message});
        return true;
    }

    QList<QPair<WindowId, WindowMessage>> received;
};

} // namespace

TEST(X11WindowSystemTest, ListsAndDescribesOwnWindows)
{
    VIDORRA_REQUIRE_DISPLAY();
    X11WindowSystem x11;
    auto first = showWindow(QStringLiteral("Erste Ansicht \u00e9"), QRect(40, 50, 320, 200));
    auto second = showWindow(QStringLiteral("second"), QRect(400, 300, 200, 100));
    QCoreApplication::processEvents();

    const QList<WindowId> windows = x11.topLevelWindows();
    const qsizetype firstAt = windows.indexOf(idOf(*first));
    const qsizetype secondAt = windows.indexOf(idOf(*second));
    ASSERT_GE(firstAt, 0);
    ASSERT_GE(secondAt, 0);
    EXPECT_LT(secondAt, firstAt) << "the window shown last is on top";

    EXPECT_EQ(x11.title(idOf(*first)), QStringLiteral("Erste Ansicht \u00e9"));
    EXPECT_EQ(x11.processId(idOf(*first)), WindowSystem::ProcessId(getpid()));
    EXPECT_TRUE(x11.windowExists(idOf(*first)));
    EXPECT_TRUE(x11.isVisible(idOf(*first)));
    EXPECT_FALSE(x11.isMinimized(idOf(*first)));
    EXPECT_FALSE(x11.isToolWindow(idOf(*first)));
    EXPECT_TRUE(x11.isResizable(idOf(*first)));
    QRect rect;
    ASSERT_TRUE(x11.geometry(idOf(*second), &rect));
    EXPECT_EQ(rect, QRect(400, 300, 200, 100));

    first->hide();
    QTest::qWait(50);
    EXPECT_FALSE(x11.isVisible(idOf(*first)));

    const WindowId gone = idOf(*second);
    second.reset();
    QTest::qWait(50);
    EXPECT_FALSE(x11.windowExists(gone));
    EXPECT_FALSE(x11.topLevelWindows().contains(gone));
    EXPECT_FALSE(x11.geometry(gone, &rect));
    EXPECT_TRUE(x11.title(gone).isEmpty());
}

TEST(X11WindowSystemTest, OwnersToolWindowsAndFixedSizes)
{
    VIDORRA_REQUIRE_DISPLAY();
    X11WindowSystem x11;
    auto main = showWindow(QStringLiteral("main"), QRect(10, 10, 300, 200));
    QDialog dialog(main.get());
    dialog.setWindowTitle(QStringLiteral("dialog"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto tool = showWindow(QStringLiteral("palette"), QRect(500, 10, 100, 100), Qt::Tool);
    auto fixed = showWindow(QStringLiteral("fixed"), QRect(500, 300, 100, 100));
    fixed->setFixedSize(120, 80);
    QTest::qWait(50);

    EXPECT_EQ(x11.owner(idOf(dialog)), idOf(*main));
    EXPECT_EQ(x11.owner(idOf(*main)), 0u);
    EXPECT_TRUE(x11.isToolWindow(idOf(*tool)));
    EXPECT_FALSE(x11.isToolWindow(idOf(dialog)));
    EXPECT_FALSE(x11.isResizable(idOf(*fixed)));
}

TEST(X11WindowSystemTest, PostedMessagesArriveWhole)
{
    VIDORRA_REQUIRE_DISPLAY();
    X11WindowSystem x11;
    MessageCatcher catcher;
    auto window = showWindow(QStringLiteral("receiver"), QRect(0, 0, 100, 100));
    const WindowMessage sent{WindowMessage::Exit, 0x1234'5678'9abcULL, -0x0102'0304'0506LL};
    ASSERT_TRUE(x11.postMessage(idOf(*window), sent));
    ASSERT_TRUE(x11.postMessage(idOf(*window), WindowMessage{WindowMessage::Hide, 0, 0}));
    QElapsedTimer timer;
    timer.start();
    while (catcher.received.size() < 2 && timer.elapsed() < 5000)
        QTest::qWait(10);
    ASSERT_EQ(catcher.received.size(), 2);
    EXPECT_EQ(catcher.received[0].first, idOf(*window));
    EXPECT_EQ(catcher.received[0].second.message, WindowMessage::Exit);
    EXPECT_EQ(catcher.received[0].second.wParam, sent.wParam);
    EXPECT_EQ(catcher.received[0].second.lParam, sent.lParam);
    EXPECT_EQ(catcher.received[1].second.message, WindowMessage::Hide);

    EXPECT_TRUE(WindowMessage::exitMessage().carriesExitGuard());
    EXPECT_FALSE(sent.carriesExitGuard());
}

TEST(X11WindowSystemTest, CallsOnMissingWindowsFailWithoutEndingTheProcess)
{
    VIDORRA_REQUIRE_DISPLAY();
    X11WindowSystem x11;
    WindowId gone = 0;
    {
        auto window = showWindow(QStringLiteral("short-lived"), QRect(0, 0, 50, 50));
        gone = idOf(*window);
    }
    QTest::qWait(50);
    for (WindowId window : {gone, WindowId(0x3ffffff1)}) {
        EXPECT_FALSE(x11.windowExists(window));
        EXPECT_FALSE(x11.postMessage(window, WindowMessage{WindowMessage::Show, 0, 0}));
        EXPECT_FALSE(x11.activate(window));
        EXPECT_FALSE(x11.raise(window));
        EXPECT_FALSE(x11.show(window, true));
        EXPECT_FALSE(x11.minimize(window));
        EXPECT_FALSE(x11.setGeometry(window, QRect(0, 0, 10, 10)));
        EXPECT_FALSE(x11.isVisible(window));
        EXPECT_EQ(x11.processId(window), 0u);
        EXPECT_EQ(x11.owner(window), 0u);
        EXPECT_TRUE(x11.icons(window).isEmpty());
        EXPECT_FALSE(x11.isHung(window, 100));
    }
}

TEST(X11WindowSystemTest, ReadsIconsLargestFirst)
{
    VIDORRA_REQUIRE_DISPLAY();
    X11WindowSystem x11;
    auto window = showWindow(QStringLiteral("icons"), QRect(0, 0, 50, 50));
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A 1x1 red icon, then a 2x2 green one.
    const unsigned long icon[] = {1, 1, 0xffff0000, 2, 2, 0xff00ff00, 0xff00ff00, 0xff00ff00, 0x8000ff00};
    XChangeProperty(display, idOf(*window), XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(icon), 9);
    XSync(display, False);
    XCloseDisplay(display);

    const QList<QImage> icons = x11.icons(idOf(*window));
    ASSERT_EQ(icons.size(), 2);
    EXPECT_EQ(icons[0].size(), QSize(2, 2));
    EXPECT_EQ(icons[0].pixel(1, 1), 0x8000ff00u);
    EXPECT_EQ(icons[1].pixel(0, 0), 0xffff0000u);
}

TEST(X11WindowSystemTest, HungWindowsAreThoseThatDoNotAnswerPings)
{
    VIDORRA_REQUIRE_DISPLAY();
    X11WindowSystem x11;
    // A window of a client that announces pings and never reads its events.
    Display *silent = XOpenDisplay(nullptr);
    ASSERT_NE(silent, nullptr);
    const Window stuck = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 50, 50, 0, 0, 0);
    Atom ping = XInternAtom(silent, "_NET_WM_PING", False);
    XSetWMProtocols(silent, stuck, &ping, 1);
    XMapWindow(silent, stuck);
    XSync(silent, False);
    EXPECT_TRUE(x11.isHung(WindowId(stuck), 200));

    // A toolkit window answers while its event loop runs; ask from another
    // thread so that this one keeps processing events.
    auto window = showWindow(QStringLiteral("responsive"), QRect(0, 0, 50, 50));
    const WindowId responsive = idOf(*window);
    std::atomic<int> result{-1};
    std::thread asker([&] { result = x11.isHung(responsive, 5000) ? 1 : 0; });
    QElapsedTimer timer;
    timer.start();
    while (result < 0 && timer.elapsed() < 10000)
        QTest::qWait(10);
    asker.join();
    EXPECT_EQ(result.load(), 0);
    XDestroyWindow(silent, stuck);
    XCloseDisplay(silent);
}
