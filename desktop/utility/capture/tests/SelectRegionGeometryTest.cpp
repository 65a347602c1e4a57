/*
 * Checks the rectangle arithmetic of a region selection through plain function calls, then two
 * image helpers of SelectRegionWidget on small in-memory pictures. The geometry tests pass in
 * cursor, anchor and screen values and compare the returned rectangles exactly, so they need no
 * visible window.
 */
#include "capture/SelectRegionGeometry.h"
#include "capture/SelectRegionWidget.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace SelectRegionGeometry;

namespace {
const QRect desktop(0, 0, 1280, 1024);
const QSize noMinimum(-1, -1);
} // namespace

TEST(SelectRegionGeometryTest, DragRectangle)
{
    struct Case
    {
        const char *name;
        QPoint anchor, cursor;
        QSize minimum;
        bool snapping;
        QSize ratio;
        QRect expected;
    };
    // Sizes count both end pixels, so 100 to 399 is 300. At 16:10 this allows a height of 300 * 10
    // / 16 = 187, truncated. Dragged upward, the bottom stays at 399 and the top becomes 399 - 187
    // + 1 = 213. The last case fixes the order: 10x10 grows to 160x100, then shrinks to 100x100;
    // the ratio first would end at 160x100.
    const Case cases[] = {
        {"forward drag includes both points", {100, 100}, {400, 300}, noMinimum, false, {1, 1},
         QRect(QPoint(100, 100), QPoint(400, 300))},
        {"backward drag includes both points", {400, 300}, {100, 100}, noMinimum, false, {1, 1},
         QRect(QPoint(100, 100), QPoint(400, 300))},
        {"10x10 grows to the minimum from its top-left", {200, 200}, {209, 209}, {160, 100}, false, {16, 10},
         QRect(200, 200, 160, 100)},
        {"minimum near the right and bottom edges moves back inside", {1270, 1020}, {1279, 1023}, {160, 100},
         false, {16, 10}, QRect(1120, 924, 160, 100)},
        {"snapping 300x300 downward: height 187", {100, 100}, {399, 399}, noMinimum, true, {16, 10},
         QRect(100, 100, 300, 187)},
        {"snapping 300x300 upward keeps the anchor's bottom edge", {100, 399}, {399, 100}, noMinimum, true,
         {16, 10}, QRect(QPoint(100, 213), QPoint(399, 399))},
        {"snapping 500x100: width 160", {100, 100}, {599, 199}, noMinimum, true, {16, 10},
         QRect(100, 100, 160, 100)},
        {"snapping 500x100 leftward keeps the anchor's right edge", {599, 100}, {100, 199}, noMinimum, true,
         {16, 10}, QRect(QPoint(440, 100), QPoint(599, 199))},
        {"snapping 1:1", {0, 0}, {99, 49}, noMinimum, true, {1, 1}, QRect(0, 0, 50, 50)},
        {"minimum first, then the ratio", {0, 0}, {9, 9}, {160, 100}, true, {1, 1}, QRect(0, 0, 100, 100)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dragRectangle(c.anchor, c.cursor, c.minimum, desktop, c.snapping, c.ratio), c.expected)
            << c.name;
    }
}

TEST(SelectRegionGeometryTest, HoverRectangle)
{
    // The child is given in desktop coordinates, not relative to its parent: only so does it
    // contain (130, 160). Front and back both cover (300, 250), where list order decides.
    const QRect front(100, 100, 300, 200), back(50, 50, 800, 600), child(120, 150, 50, 40);
    const QList<WindowInfo> windows = {{1, front, {{3, child, {}}}}, {2, back, {}}};
    const QRect screen(0, 0, 1280, 1024), second(1280, 0, 1920, 1080);
    struct Case
    {
        const char *name;
        QPoint cursor;
        QRect screen;
        int screens;
        QRect expected;
    };
    const Case cases[] = {
        {"front window wins", {300, 250}, screen, 1, front},
        {"its child wins over it", {130, 160}, screen, 1, child},
        {"window behind where the front one is not", {700, 600}, screen, 1, back},
        {"nothing on a single screen", {1000, 900}, screen, 1, QRect()},
        {"the screen when there are several", {1500, 900}, second, 2, second},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hoverRectangle(windows, c.cursor, c.screen, c.screens), c.expected) << c.name;
}

TEST(SelectRegionGeometryTest, HighlightFrameAndCrosshair)
{
    const QRect screen(0, 0, 1280, 1024), available(0, 0, 1280, 1000);
    // An ordinary target is framed one pixel outside, 100x50 becoming 102x52, while the whole
    // screen and the available area keep their own edges.
    EXPECT_EQ(highlightFrame(QRect(10, 10, 100, 50), screen, available), QRect(9, 9, 102, 52));
    EXPECT_EQ(highlightFrame(screen, screen, available), screen);
    EXPECT_EQ(highlightFrame(available, screen, available), available);

    EXPECT_EQ(crosshairPoint({50, 60}, {0, 0}, false), QPoint(50, 60));
    EXPECT_EQ(crosshairPoint({50, 60}, {10, 10}, true), QPoint(51, 61));
    EXPECT_EQ(crosshairPoint({50, 60}, {90, 90}, true), QPoint(49, 59));

    // With the first flag set, a valid first rectangle wins and the third is the fallback; with
    // the second flag set, the second rectangle wins over the third.
    EXPECT_EQ(highlightedRectangle(true, false, QRect(1, 1, 5, 5), QRect(), QRect(2, 2, 9, 9)), QRect(1, 1, 5, 5));
    EXPECT_EQ(highlightedRectangle(true, false, QRect(), QRect(), QRect(2, 2, 9, 9)), QRect(2, 2, 9, 9));
    EXPECT_EQ(highlightedRectangle(false, true, QRect(), QRect(3, 3, 4, 4), QRect(2, 2, 9, 9)), QRect(3, 3, 4, 4));
}

TEST(SelectRegionGeometryTest, LabelAndMagnifierKeepClearOfTheCursor)
{
    const QRect text(590, 480, 100, 60);
    // The box adds 12 pixels at each side of the text and 4 above and below, so 100x60 becomes
    // 124x68. It keeps 8 pixels from the edge: 1024 - 8 - 68 = 948.
    const QRect top(578, 8, 124, 68), bottom(578, 948, 124, 68);
    EXPECT_EQ(labelBox(text, desktop, {10, 500}, false, QRect()), top);
    EXPECT_EQ(labelBox(text, desktop, {600, 40}, false, QRect()), bottom) << "cursor under the box";
    EXPECT_EQ(labelBox(text, desktop, {600, 80}, false, QRect()), bottom) << "cursor within 8 pixels";
    EXPECT_EQ(labelBox(text, desktop, {10, 500}, true, QRect(500, 0, 200, 200)), bottom) << "covers the drag";
    // Cursor at the bottom spot as well: back to the top.
    EXPECT_EQ(labelBox(text, QRect(0, 0, 1280, 100), {600, 40}, false, QRect()), QRect(578, 8, 124, 68));

    const QRect screen(0, 0, 1280, 1024);
    // The 144-pixel square fills a right-hand corner: 1280 - 144 = 1136 and 1024 - 144 = 880.
    const QRect magTop(1136, 0, 144, 144), magBottom(1136, 880, 144, 144);
    EXPECT_EQ(magnifierSquare(screen, {100, 100}, false, QRect()), magTop);
    EXPECT_EQ(magnifierSquare(screen, {1200, 50}, false, QRect()), magBottom);
    EXPECT_EQ(magnifierSquare(screen, {100, 100}, true, QRect(100, 100, 1100, 20)), magBottom);
    EXPECT_EQ(magnifierSquare(screen, {1200, 900}, true, QRect(1000, 100, 200, 900)), magTop)
        << "the bottom corner holds the cursor";

    EXPECT_EQ(magnifierSource({100, 100}, {0, 0}, false), QRect(84, 84, 32, 32));
    // The 32-pixel source normally starts at 100 - 16 = 84. A drag from the upper left shifts it
    // by one pixel; one from the lower right does not.
    EXPECT_EQ(magnifierSource({100, 100}, {0, 0}, true), QRect(85, 85, 32, 32));
    EXPECT_EQ(magnifierSource({100, 100}, {200, 200}, true), QRect(84, 84, 32, 32));
}

TEST(SelectRegionGeometryTest, DimmedCopyAveragesToAQuarter)
{
    QImage image(3, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(1, 0, qRgb(90, 60, 30));
    image.setPixel(2, 0, qRgb(0, 0, 0));
    const QImage dimmed = SelectRegionWidget::makeDimmedCopy(image);
    // Each output channel is the sum of the three input channels divided by four: (90 + 60 + 30) /
    // 4 = 45, and 765 / 4 = 191 truncated.
    EXPECT_EQ(dimmed.pixel(0, 0), qRgb(191, 191, 191));
    EXPECT_EQ(dimmed.pixel(1, 0), qRgb(45, 45, 45));
    EXPECT_EQ(dimmed.pixel(2, 0), qRgb(0, 0, 0));
}

TEST(SelectRegionGeometryTest, ComposeTakesEachScreensPart)
{
    QPixmap left(100, 100), right(100, 50);
    left.fill(Qt::red);
    right.fill(Qt::blue);
    const QList<QPixmap> shots = {left, right};
    const QList<QRect> screens = {QRect(0, 0, 100, 100), QRect(100, 0, 100, 50)};
    QPixmap target(80, 80);
    target.fill(Qt::black);
    SelectRegionWidget::composeRegion(shots, screens, QRect(60, 20, 80, 80), target);
    const QImage image = target.toImage();
    // The region starts at x 60, so the left screen fills columns 0 to 39 and the right one starts
    // at column 40. The right screen ends at y 50, 30 rows below the region's top, so row 29 is
    // its last.
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(39, 79), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(40, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(79, 29), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(79, 30), qRgb(0, 0, 0)) << "below the short screen";
}
