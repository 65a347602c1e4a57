/*
 * Tests the window helpers in two layers. The rectangle functions are pure arithmetic and run from
 * tables of inputs and expected results. The window rules, discovery and placement run against a
 * ScopedFakeWindowSystem, where the order of the add() calls is the stacking order from top to
 * bottom. Placement and the monitor checks also need a QGuiApplication with a primary screen,
 * because they take their expected values from its geometry. The final test installs no fake and
 * asks the default window system about a handle that should belong to no window.
 */
#include "core/WindowSystemResources.h"

#include "support/FakeWindowSystem.h"
#include "testsupport/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <climits>

using namespace WindowSystemResources;

// Content is scaled by the smaller of the two ratios and centred. Enlarging stops at 16/9: 640x400
// becomes 1137x711 and not 1280x800, with (1280 - 1137) / 2 = 71 and (800 - 711) / 2 = 44 as the
// offsets. Below a factor of 1.1 nothing is enlarged, so 1200x780, which could grow by about
// 1.026, keeps its size at (40, 10). Shrinking happens whatever the enlarge flag says.
TEST(WindowSystemResourcesTest, LetterboxRect)
{
    struct Case
    {
        QSize content, frame;
        bool enlarge;
        QRect expected;
    } cases[] = {
        {{1280, 800}, {1280, 800}, false, {0, 0, 1280, 800}},
        {{1920, 1200}, {1280, 800}, false, {0, 0, 1280, 800}},
        {{2560, 1600}, {1280, 800}, true, {0, 0, 1280, 800}},
        {{640, 400}, {1280, 800}, true, {71, 44, 1137, 711}},
        {{640, 400}, {1280, 800}, false, {320, 200, 640, 400}},
        {{1200, 780}, {1280, 800}, true, {40, 10, 1200, 780}},
        // Between 1.1 and 16/9 the smaller factor is used.
        {{1000, 640}, {1280, 800}, true, {15, 0, 1250, 800}},
        // Too wide: fitted to the width, bars above and below.
        {{2000, 500}, {1280, 800}, false, {0, 240, 1280, 320}},
        // Too tall: fitted to the height, bars left and right.
        {{500, 2000}, {1280, 800}, false, {540, 0, 200, 800}},
        // Larger in one direction only.
        {{1600, 400}, {1280, 800}, false, {0, 240, 1280, 320}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(letterboxRect(c.content, c.frame, c.enlarge), c.expected)
            << c.content.width() << "x" << c.content.height() << " enlarge " << c.enlarge;
    }
}

// A rectangle only grows, and its top left corner stays in place. Growth goes one pixel past the
// computed edge, and QRect corners are inclusive, so an 800x600 rectangle ends up 962 wide: 600 *
// 1.6 = 960, plus one for the extra pixel and one for the inclusive edge.
TEST(WindowSystemResourcesTest, ExpandToAspectRatio)
{
    struct Case
    {
        QRect rect;
        // The return value tells whether the ratio was off, not whether the rectangle moved. For
        // 798x500 the wanted width is 800, and the gap of 2 is within the tolerance, so the result
        // is true with the rectangle as it was.
        bool changed;
        QRect expected;
    } cases[] = {
        // Too narrow: the right edge moves to left + 960 + 1.
        {QRect(10, 20, 800, 600), true, QRect(QPoint(10, 20), QPoint(10 + 961, 20 + 599))},
        // Exactly 1.6: nothing to do.
        {QRect(0, 0, 1600, 1000), false, QRect(0, 0, 1600, 1000)},
        // Too wide: the bottom edge moves to top + 500 + 1.
        {QRect(0, 5, 800, 300), true, QRect(QPoint(0, 5), QPoint(799, 5 + 501))},
        // Within the tolerance of 4 pixels: reported but unchanged.
        {QRect(0, 0, 798, 500), true, QRect(0, 0, 798, 500)},
    };
    for (const Case &c : cases) {
        QRect rect = c.rect;
        EXPECT_EQ(expandToAspectRatio(rect, 1.6f, 4), c.changed) << c.rect.width() << "x" << c.rect.height();
        EXPECT_EQ(rect, c.expected) << c.rect.width() << "x" << c.rect.height();
    }
}

// Scaling comes before moving. In the last row 2000x1000 is first reduced to 1000x500 at (500,
// 500). It then has to go left by 500 and up by 200 to end at the area's edges, which gives {0,
// 300, 1000, 800}.
TEST(WindowSystemResourcesTest, FitRectIntoArea)
{
    const SystemRect area{0, 0, 1000, 800};
    struct Case
    {
        SystemRect rect, expected;
    } cases[] = {
        {{100, 100, 300, 300}, {100, 100, 300, 300}},     // inside: unchanged
        {{-50, -20, 150, 180}, {0, 0, 200, 200}},         // moved right and down
        {{900, 700, 1100, 900}, {800, 600, 1000, 800}},   // moved left and up
        {{0, 0, 2000, 1000}, {0, 0, 1000, 500}},          // too wide: aspect kept
        {{0, 0, 800, 1600}, {0, 0, 400, 800}},            // too tall: aspect kept
        {{500, 500, 2500, 1500}, {0, 300, 1000, 800}},    // too wide, then pushed up
    };
    for (const Case &c : cases) {
        SystemRect rect = c.rect;
        fitRectIntoArea(rect, area);
        EXPECT_EQ(rect, c.expected) << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                                    << c.rect.bottom;
    }
    // An area that does not start at zero shows that its left and top are used as limits. The
    // 200x100 rectangle fits, so it is moved by (100, 50) and not scaled.
    const SystemRect offset{100, 50, 600, 450};
    SystemRect rect{0, 0, 200, 100};
    fitRectIntoArea(rect, offset);
    EXPECT_EQ(rect, (SystemRect{100, 50, 300, 150}));
}

TEST(WindowSystemResourcesTest, RectConversionsKeepTheEdges)
{
    // SystemRect holds exclusive right and bottom edges, so the width is 110 - 10 = 100.
    // QRect::right() would give 109 for the same rectangle, which is why the conversion must go
    // through width and height.
    const SystemRect system{10, 20, 110, 70};
    EXPECT_EQ(toQRect(system), QRect(10, 20, 100, 50));
    EXPECT_EQ(toWinRect(QRect(10, 20, 100, 50)), system);
}

TEST(WindowSystemResourcesTest, ApplicationWindowRules)
{
    ScopedFakeWindowSystem fake;
    using W = FakeWindowSystem::Window;
    fake.add(1, W{"plain", 100});
    W hidden{"hidden", 100};
    hidden.visible = false;
    fake.add(2, hidden);
    W minimized{"minimized", 100};
    minimized.minimized = true;
    // A minimized window counts as an application window even with an empty rectangle, whereas the
    // window "empty" below is refused for having one.
    minimized.rect = QRect();
    fake.add(3, minimized);
    W empty{"empty", 100};
    empty.rect = QRect(5, 5, 0, 0);
    fake.add(4, empty);
    W tool{"tool", 100};
    tool.tool = true;
    fake.add(5, tool);
    // The third value is the owner. A window owned by an ordinary visible window is treated as its
    // dialog and not as an application window.
    W ownedByVisible{"owned by visible", 100, 1};
    fake.add(6, ownedByVisible);
    // An invisible owner of zero size does not disqualify the windows it owns, so window 8 is
    // accepted.
    W invisibleOwner{"zero-size owner", 100};
    invisibleOwner.visible = false;
    invisibleOwner.rect = QRect(0, 0, 0, 0);
    fake.add(7, invisibleOwner);
    fake.add(8, W{"owned by zero-size", 100, 7});
    // A tool window as owner does disqualify, even at zero size: this one is visible, unlike
    // window 7, and window 10 is refused.
    W toolOwner{"zero-size tool owner", 100};
    toolOwner.tool = true;
    toolOwner.rect = QRect();
    fake.add(9, toolOwner);
    fake.add(10, W{"owned by tool", 100, 9});
    W unreadable{"unreadable", 100};
    unreadable.rectReadable = false;
    fake.add(11, unreadable);

    const struct
    {
        // 0 and 999 were never added and stand for no window and a window that is gone.
        WindowHandle window;
        bool application;
    } cases[] = {{1, true}, {2, false}, {3, true}, {4, false}, {5, false}, {6, false},
                 {8, true}, {10, false}, {11, false}, {0, false}, {999, false}};
    for (const auto &c : cases)
        EXPECT_EQ(isApplicationWindow(c.window), c.application) << "window " << c.window;

    // Being an application window does not guarantee a root. The search goes from 8 to its owner
    // 7, which is not an application window itself, so the answer is 0. From 6 it reaches 1, which
    // is.
    EXPECT_EQ(rootApplicationWindow(8), 0u) << "its root owner is the zero-size window";
    EXPECT_EQ(rootApplicationWindow(6), 1u);
    EXPECT_EQ(rootApplicationWindow(1), 1u);
}

TEST(WindowSystemResourcesTest, DiscoveryFollowsTheStackingOrder)
{
    ScopedFakeWindowSystem fake;
    using W = FakeWindowSystem::Window;
    W toolOfOther{"palette", 200};
    toolOfOther.tool = true;
    fake.add(1, toolOfOther);
    fake.add(2, W{"editor", 200});
    // A window of the running process, which listApplicationWindows leaves out.
    fake.add(3, W{"own window", PID(getpid())});
    fake.add(4, W{"second editor", 200});
    fake.add(5, W{"viewer", 300});

    // Window 1 of the same process lies higher but is a tool window, so the search goes on to 2
    // and stops there, before 4.
    EXPECT_EQ(findMainWindow(200), 2u);
    EXPECT_EQ(findMainWindow(400), 0u);

    QList<ApplicationWindowInfo> list;
    listApplicationWindows(list);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].window, 2u);
    EXPECT_EQ(list[0].title, QStringLiteral("editor"));
    EXPECT_EQ(list[0].pid, 200u);
    EXPECT_EQ(list[1].window, 4u);
    EXPECT_EQ(list[2].window, 5u);

    ApplicationWindowInfo info;
    windowInfoForProcess(300, info);
    EXPECT_EQ(info.window, 5u);
    EXPECT_EQ(info.title, QStringLiteral("viewer"));
    // The structure still holds the viewer's data. The call must clear the title and process and
    // keep the handle it was given, even though no such window exists.
    windowInfoForWindow(999, info);
    EXPECT_EQ(info.pid, 0u);
    EXPECT_EQ(info.window, 999u);
    EXPECT_TRUE(info.title.isEmpty());

    // This looks at the plain stacking order, so it finds window 3 although the list above omits
    // it. The topmost window has nothing above it and gives 0.
    EXPECT_EQ(windowAbove(4), 3u);
    EXPECT_EQ(windowAbove(1), 0u);
}

TEST(WindowSystemResourcesTest, WindowRectLeavesTheRectangleOnFailure)
{
    ScopedFakeWindowSystem fake;
    FakeWindowSystem::Window window;
    window.rect = QRect(3, 4, 50, 60);
    fake.add(1, window);
    // A recognisable starting value, so that a failed query which wrote something would show.
    QRect rect(7, 7, 7, 7);
    windowRect(2, rect);
    EXPECT_EQ(rect, QRect(7, 7, 7, 7));
    windowRect(1, rect);
    EXPECT_EQ(rect, QRect(3, 4, 50, 60));
}

TEST(WindowSystemResourcesTest, SetWindowRectFitsIntoTheWorkArea)
{
    ScopedFakeWindowSystem fake;
    FakeWindowSystem::Window fixed;
    fixed.resizable = false;
    fixed.rect = QRect(1, 2, 30, 40);
    fake.add(1, fixed);
    FakeWindowSystem::Window sizable;
    sizable.maximized = true;
    fake.add(2, sizable);

    // A window that cannot be resized is refused outright and not merely moved, so its rectangle
    // must stay as it was.
    EXPECT_FALSE(setWindowRect(1, QRect(10, 10, 200, 100)));
    EXPECT_EQ(fake.windows[1].rect, QRect(1, 2, 30, 40));
    EXPECT_FALSE(setWindowRect(0, QRect(10, 10, 200, 100)));

    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The requested rectangle sticks out on the right. QRect::right() is the last column inside,
    // so the moved window starts at right() + 1 - 200. On a work area covering columns 0 to 1279,
    // a request at 1229 ends up at 1080.
    ASSERT_TRUE(setWindowRect(2, QRect(work.right() - 50, work.top() + 10, 200, 100)));
    EXPECT_EQ(fake.windows[2].rect, QRect(work.right() + 1 - 200, work.top() + 10, 200, 100));
    EXPECT_FALSE(fake.windows[2].maximized);
}

TEST(WindowSystemResourcesTest, FillsMonitorComparesWithTheScreen)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(fillsMonitor(screen->geometry()));
    // Filling the work area is enough to count as filling the monitor.
    EXPECT_TRUE(fillsMonitor(screen->availableGeometry()));
    EXPECT_TRUE(fillsWorkArea(screen->availableGeometry()));
    // One column short on the right is already too small.
    EXPECT_FALSE(fillsMonitor(screen->geometry().adjusted(0, 0, -1, 0)));
    EXPECT_FALSE(fillsMonitor(QRect(-5000, -5000, 100, 100)));
}

TEST(WindowSystemResourcesTest, HandlesOfNoWindowFailQuietly)
{
    VIDORRA_REQUIRE_DISPLAY();
    const WindowHandle bogus = 0x3fffff01;
    EXPECT_FALSE(isLiveWindow(0));
    EXPECT_FALSE(isLiveWindow(bogus));
    EXPECT_TRUE(windowTitle(bogus).isEmpty());
    EXPECT_EQ(windowProcessId(bogus), 0u);
    EXPECT_FALSE(isApplicationWindow(bogus));
    EXPECT_FALSE(isResizable(bogus));
    EXPECT_FALSE(makeForegroundWindow(bogus));
    EXPECT_FALSE(raiseWindow(bogus));
    EXPECT_FALSE(setWindowRect(bogus, QRect(0, 0, 10, 10)));
    EXPECT_TRUE(windowIcon(bogus).isNull());
    // The output rectangle must survive a failed query here too, as it does with the fake.
    QRect rect(1, 1, 1, 1);
    windowRect(bogus, rect);
    EXPECT_EQ(rect, QRect(1, 1, 1, 1));
    const QPoint cursor = cursorPosition();
    EXPECT_NE(cursor.x(), INT_MIN);
}
