/*
 * Checks the frame arithmetic on plain rectangles, with no window or display. The tests follow a
 * region through it: to a border rectangle and band width, to the handle rectangles and what a
 * point hits, to the new region after a drag, and to the room left for texts. Most cases sit in
 * tables, and the case's name or point goes into the failure message. Regions are in screen
 * coordinates, while handles, hit points and text areas count from the frame window's top-left
 * corner.
 */
#include "capture/BorderGeometry.h"

#include <gtest/gtest.h>

using namespace BorderGeometry;
using WindowSystemResources::SystemRect;

TEST(BorderGeometryTest, FrameAroundRegion)
{
    struct Case
    {
        const char *name;
        QRect region;
        bool fillsMonitor;
        QRect window;
        int width;
    };
    // A 16 pixel band lies outside the region: 100 - 16 = 84 and 800 + 2 * 16 = 832. A region that
    // fills the monitor has no room outside it, so its 2 pixel band lies inside and the window
    // equals the region.
    const Case cases[] = {
        {"800x600 window: bands outside", QRect(100, 100, 800, 600), false, QRect(84, 84, 832, 632), 16},
        {"whole monitor: thin frame on its edge", QRect(0, 0, 1280, 1024), true, QRect(0, 0, 1280, 1024), 2},
        {"work area of a second monitor", QRect(1280, 0, 1920, 1050), true, QRect(1280, 0, 1920, 1050), 2},
    };
    for (const Case &c : cases) {
        const Frame frame = frameFor(c.region, c.fillsMonitor);
        EXPECT_EQ(frame.borderWidth, c.width) << c.name;
        EXPECT_EQ(windowRect(WindowSystemResources::toWinRect(frame.borderRect), frame.borderWidth), c.window)
            << c.name;
    }
    // The thin frame covers exactly the two outermost pixels of the region.
    EXPECT_EQ(frameFor(QRect(0, 0, 1280, 1024), true).borderRect, QRect(QPoint(2, 2), QPoint(1277, 1021)));
}

TEST(BorderGeometryTest, HandlesAndHitTesting)
{
    // The frame window of an 800x600 region.
    const auto handles = handleRects(QSize(832, 632), 16);
    // Both corners are inclusive: -2 to 17 is 20 pixels, the 16 pixel band and 2 more on either
    // side. Edge handles are 36 long and centred, so 398 to 433 on a width of 832.
    EXPECT_EQ(handles[TopLeft], QRect(QPoint(-2, -2), QPoint(17, 17)));
    EXPECT_EQ(handles[Top], QRect(QPoint(398, -2), QPoint(433, 17)));
    EXPECT_EQ(handles[Right], QRect(QPoint(814, 298), QPoint(833, 333)));
    EXPECT_EQ(handles[BottomRight], QRect(QPoint(814, 614), QPoint(833, 633)));
    EXPECT_EQ(handles[Left], QRect(QPoint(-2, 298), QPoint(17, 333)));

    struct Case
    {
        QPoint point;
        int handle;
    };
    // A point that no handle covers counts as Move: 18,18 is one pixel past the top-left handle,
    // which ends at 17.
    const Case cases[] = {
        {{0, 0}, TopLeft},      {{416, 8}, Top},        {{831, 0}, TopRight},   {{825, 316}, Right},
        {{831, 631}, BottomRight}, {{416, 625}, Bottom}, {{3, 630}, BottomLeft}, {{8, 316}, Left},
        {{200, 8}, Move},       {{8, 200}, Move},       {{18, 18}, Move},
    };
    for (const Case &c : cases)
        EXPECT_EQ(handleAt(handles, c.point), c.handle) << c.point.x() << "," << c.point.y();
}

TEST(BorderGeometryTest, DraggingHandles)
{
    const SystemRect region{100, 100, 400, 300}; // 300 x 200
    const SystemRect small{100, 100, 220, 180};  // 120 x 80
    const SystemRect wide{100, 100, 500, 300};   // 400 x 200
    struct Case
    {
        const char *name;
        SystemRect start;
        int handle;
        QPoint offset;
        // With shift an edge handle derives the other dimension, and a corner trims the one that
        // is too long: 300 wide and 300 high becomes 300 / 1.6 = 187 high, so the top moves to 300
        // - 187 = 113.
        bool shift;
        SystemRect expected;
    };
    const Case cases[] = {
        {"move", region, Move, {30, -20}, false, {130, 80, 430, 280}},
        {"right edge outward", region, Right, {50, 9}, false, {100, 100, 450, 300}},
        {"right edge inward stops at 160", region, Right, {-500, 0}, false, {100, 100, 260, 300}},
        {"left edge inward stops at 160, right edge stays", region, Left, {500, 0}, false, {240, 100, 400, 300}},
        {"bottom edge inward stops at 100", region, Bottom, {0, -500}, false, {100, 100, 400, 200}},
        {"top-left corner inward stops at 160x100", region, TopLeft, {500, 500}, false, {240, 200, 400, 300}},
        {"bottom-right corner", region, BottomRight, {20, 40}, false, {100, 100, 420, 340}},
        {"a small start keeps its size", small, BottomRight, {-100, -100}, false, {100, 100, 220, 180}},
        {"a small start may grow", small, Right, {10, 0}, false, {100, 100, 230, 180}},
        // height 200 -> width 320, centred on the 300 wide start
        {"shift bottom: 16:10 from the height", region, Bottom, {0, 0}, true, {91, 100, 411, 300}},
        {"shift top: height 250 -> width 400", region, Top, {0, -50}, true, {51, 50, 451, 300}},
        // width 400 -> height 250, centred on the 200 high start
        {"shift right: 16:10 from the width", region, Right, {100, 0}, true, {100, 76, 500, 326}},
        {"shift corner: too wide, width shrinks at the moving edge", wide, BottomRight, {0, 0}, true,
         {100, 100, 420, 300}},
        {"shift corner: too high, height shrinks at the moving edge", region, TopLeft, {0, -100}, true,
         {100, 113, 400, 300}},
        {"shift corner on 16:10 keeps it", SystemRect{0, 0, 320, 200}, BottomLeft, {0, 0}, true,
         {0, 0, 320, 200}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dragFrame(c.start, c.handle, c.offset, c.shift), c.expected) << c.name;
}

TEST(BorderGeometryTest, TextAreaLeavesRoomForCornerHandles)
{
    EXPECT_EQ(textArea(QSize(832, 632), 16, false), QRect(4, 0, 824, 632));
    // The corner handles reach x 17, so the texts start at 20 and give up 20 pixels at both ends:
    // 832 - 40 = 792.
    EXPECT_EQ(textArea(QSize(832, 632), 16, true), QRect(20, 0, 792, 632));
}
