/*
 * Checks the drawing of mouse cursor, click rings, button highlights and wheel symbol over a
 * picture, and the fitting of that picture onto a canvas of fixed size. A renderer is fed step by
 * step: setters give it base image, mouse position and buttons, advance ages rings and highlights
 * by a span of time, and compose draws the current state. The order matters, as a press makes its
 * ring at the position set before it.
 */
#include "core/WindowSystemResources.h"
#include "postprocess/OverlayRenderer.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cmath>

namespace {

// One frame at 10 frames per second, as the worker computes it.
const double frameSeconds = 100000 * 0.000001;

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(OverlayRendererTest, OverlayImagesComeFromTheResourceBundle)
{
    // A QImage stays null when its resource can't be loaded, so a picture missing from the bundle
    // fails here instead of being absent from the drawn frames.
    for (int kind : {0, 1, 2}) {
        const auto &table = OverlayRenderer::ringImageTable(kind);
        for (const QImage &image : table)
            ASSERT_FALSE(image.isNull()) << "ring kind " << kind;
        EXPECT_EQ(table[0].size(), table[59].size());
    }
    for (const char *name : {"ch__0000_NoButtons.png", "ch__0001_LeftButton.png", "ch__0002_RightButton.png",
                             "ch__0003_MiddleButton.png", "ch__0004_Wheel.png", "ch__0010_ScrollUp.png",
                             "ch__0009_ScrollDown.png"})
        EXPECT_FALSE(QImage(OverlayRenderer::overlayImagePrefix() + QLatin1String(name)).isNull()) << name;
}

TEST(OverlayRendererTest, RingShowsSixImagesThenDisappears)
{
    OverlayRenderer renderer(QSize(320, 240), QImage::Format_ARGB32);
    renderer.setMouseButtons(true, false, false, 0);
    std::vector<int> indices;
    // Each step adds about 0.1 s to the ring's age. The seventh must leave no ring and end the
    // loop; a ring that lived longer would add a seventh index and fail the comparison.
    for (int frame = 0; frame < 7; ++frame) {
        renderer.advance(frameSeconds);
        if (renderer.liveRings().empty())
            break;
        indices.push_back(OverlayRenderer::ringImageIndex(renderer.liveRings().front().age));
    }
    EXPECT_EQ(indices, (std::vector<int>{10, 20, 30, 40, 49, 0}));
}

TEST(OverlayRendererTest, ReleasedButtonFadesOverThreeFrames)
{
    OverlayRenderer renderer(QSize(320, 240), QImage::Format_ARGB32);
    renderer.setMouseButtons(false, true, false, 0);
    renderer.advance(frameSeconds);
    EXPECT_DOUBLE_EQ(OverlayRenderer::highlightOpacity(renderer.rightButton()), 1.0);

    // The release starts the fade: each frame takes a third off the opacity, from 1 to 2/3, 1/3
    // and 0. The two extra frames show that it then stays at 0 and doesn't turn negative.
    renderer.setMouseButtons(false, false, false, 0);
    std::vector<double> opacities;
    for (int frame = 0; frame < 5; ++frame) {
        renderer.advance(frameSeconds);
        opacities.push_back(OverlayRenderer::highlightOpacity(renderer.rightButton()));
    }
    const double expected[] = {2.0 / 3.0, 1.0 / 3.0, 0.0, 0.0, 0.0};
    for (size_t i = 0; i < opacities.size(); ++i)
        EXPECT_NEAR(opacities[i], expected[i], 1e-9) << "frame " << i;
    EXPECT_TRUE(renderer.rightButton().finished);
}

TEST(OverlayRendererTest, PressesInOneSpanMakeRingsLeftMiddleRight)
{
    OverlayRenderer renderer(QSize(320, 240), QImage::Format_ARGB32);
    renderer.setMousePosition(0.25, 0.75);
    renderer.setMouseButtons(true, true, true, 0);
    ASSERT_EQ(renderer.liveRings().size(), 3u);
    // Rings are made left, middle, right while the arguments run left, right, middle, so the kinds
    // come out as 0, 2, 1.
    EXPECT_EQ(renderer.liveRings()[0].kind, 0);
    EXPECT_EQ(renderer.liveRings()[1].kind, 2);
    EXPECT_EQ(renderer.liveRings()[2].kind, 1);
    EXPECT_DOUBLE_EQ(renderer.liveRings()[0].x, 0.25);
    EXPECT_DOUBLE_EQ(renderer.liveRings()[0].y, 0.75);
    // Held buttons make no further rings.
    renderer.setMouseButtons(true, true, true, 0);
    EXPECT_EQ(renderer.liveRings().size(), 3u);
}

TEST(OverlayRendererTest, LetterboxCases)
{
    struct Case
    {
        QSize content;
        QSize frame;
        bool enlarge;
        QRect expected;
    };
    // The scale is the smaller of the two side ratios. 1200x780 could grow by 800 / 780 = 1.03,
    // under 1.1, so it keeps its size with margins of 40 and 10. 320x200 could grow fourfold but
    // stops at 16/9, about 568.9x355.6; its left margin is (1280 - 568.9) / 2 = 355.6, cut to 355,
    // so it follows from the unrounded width. Without enlarge a picture may still shrink, and a
    // side of zero gives a null rectangle.
    const Case cases[] = {
        {{1280, 800}, {1280, 800}, true, {0, 0, 1280, 800}},
        {{1024, 640}, {1280, 800}, true, {0, 0, 1280, 800}},     // 1.25 times
        {{1200, 780}, {1280, 800}, true, {40, 10, 1200, 780}},   // factor below 1.1: as is
        {{2560, 1600}, {1280, 800}, true, {0, 0, 1280, 800}},    // shrunk
        {{2560, 800}, {1280, 800}, false, {0, 200, 1280, 400}},  // shrunk to the width
        {{320, 200}, {1280, 800}, true, {355, 222, 568, 355}},   // enlarged by 16/9 at most
        {{320, 200}, {1280, 800}, false, {480, 300, 320, 200}},
        {{0, 200}, {1280, 800}, true, QRect()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowSystemResources::letterboxRect(c.content, c.frame, c.enlarge), c.expected)
            << c.content.width() << "x" << c.content.height() << " in " << c.frame.width() << "x"
            << c.frame.height();
}

TEST(OverlayRendererTest, RegionIsLetterboxedOnBlack)
{
    OverlayRenderer renderer(QSize(320, 240), QImage::Format_ARGB32);
    renderer.mouseOverlayEnabled = false;
    // A 200x100 green region inside a red frame: only the region is drawn.
    QImage frame = solid(400, 300, Qt::red);
    for (int y = 50; y < 150; ++y)
        for (int x = 100; x < 300; ++x)
            frame.setPixel(x, y, qRgb(0, 255, 0));
    renderer.setBaseImage(frame, QRect(100, 50, 200, 100));
    const QImage out = renderer.compose();
    ASSERT_EQ(out.size(), QSize(320, 240));
    // 200x100 is enlarged 1.6 times to 320x160, centred: rows 40..199.
    EXPECT_EQ(out.pixel(5, 5), qRgba(0, 0, 0, 255));
    EXPECT_EQ(out.pixel(160, 20), qRgba(0, 0, 0, 255));
    EXPECT_EQ(out.pixel(160, 230), qRgba(0, 0, 0, 255));
    for (QPoint p : {QPoint(2, 45), QPoint(160, 120), QPoint(317, 195)}) {
        const QColor c = QColor::fromRgba(out.pixel(p));
        EXPECT_GT(c.green(), 240) << p.x() << "," << p.y();
        EXPECT_LT(c.red(), 15) << p.x() << "," << p.y();
    }
}

// A composed frame shares the canvas's pixels; one still held when the next
// frame is composed keeps its own picture.
TEST(OverlayRendererTest, AHeldFrameKeepsItsPictureWhenTheNextIsComposed)
{
    OverlayRenderer renderer(QSize(320, 240), QImage::Format_ARGB32);
    renderer.setMousePosition(0.5, 0.5);
    renderer.setBaseImage(solid(320, 240, Qt::white), QRect(0, 0, 320, 240));
    const QImage first = renderer.compose();
    // copy() duplicates the pixels. A plain assignment would share them with first, and the
    // comparison below would hold even if the canvas had been drawn over.
    const QImage firstCopy = first.copy();
    renderer.setBaseImage(solid(320, 240, Qt::blue), QRect(0, 0, 320, 240));
    renderer.setMousePosition(0.2, 0.3);
    const QImage second = renderer.compose();
    EXPECT_EQ(first, firstCopy);
    EXPECT_EQ(second.pixel(300, 220), qRgba(0, 0, 255, 255));
    EXPECT_EQ(first.pixel(300, 220), qRgba(255, 255, 255, 255));
}

TEST(OverlayRendererTest, CursorRingAndHighlightAreDrawnWhereExpected)
{
    OverlayRenderer renderer(QSize(320, 240), QImage::Format_ARGB32);
    renderer.setBaseImage(solid(320, 240, Qt::white), QRect(0, 0, 320, 240));
    // The reference page comes from a second renderer with the overlay off, so it shows the same
    // picture without any mouse drawing.
    const QImage plain = [&] {
        OverlayRenderer bare(QSize(320, 240), QImage::Format_ARGB32);
        bare.mouseOverlayEnabled = false;
        bare.setBaseImage(solid(320, 240, Qt::white), QRect(0, 0, 320, 240));
        return bare.compose();
    }();

    // A left press at the centre, then the cursor moves to the top left.
    renderer.setMousePosition(0.5, 0.5);
    renderer.setMouseButtons(true, false, false, 0);
    renderer.advance(frameSeconds);
    // The ring stays where the press happened, while cursor and highlight move to 0.1 * 320 = 32
    // and 0.1 * 240 = 24. That keeps them apart for the pixel checks.
    renderer.setMousePosition(0.1, 0.1);
    const QImage out = renderer.compose();

    // The cursor's outline runs down from its tip at (32, 24); far from cursor
    // and ring the page is untouched.
    EXPECT_LT(QColor::fromRgba(out.pixel(32, 30)).lightness(), 160);
    EXPECT_EQ(out.pixel(300, 20), plain.pixel(300, 20));
    // The blue ring is around (160, 120): some pixel on the horizontal line
    // through its centre is clearly blue, and its centre is not.
    bool blueFound = false;
    // The scan runs to the right from the centre, so the ring's exact radius need not be known.
    // White has red 255, and the limit on red keeps the page from counting as blue.
    for (int x = 160; x < 200; ++x) {
        const QColor c = QColor::fromRgba(out.pixel(x, 120));
        blueFound = blueFound || (c.blue() > 200 && c.red() < 160);
    }
    EXPECT_TRUE(blueFound);
    EXPECT_EQ(out.pixel(160, 120), plain.pixel(160, 120));
    // The held left button is highlighted in blue on the mouse body.
    bool highlight = false;
    for (int y = 24 + 18; y < 24 + 28; ++y)
        for (int x = 32 + 16; x < 32 + 23; ++x) {
            const QColor c = QColor::fromRgba(out.pixel(x, y));
            highlight = highlight || (c.blue() > 180 && c.red() < 120);
        }
    EXPECT_TRUE(highlight);
}

TEST(OverlayRendererTest, DisabledOverlayStillAgesState)
{
    OverlayRenderer renderer(QSize(320, 240), QImage::Format_ARGB32);
    renderer.mouseOverlayEnabled = false;
    renderer.setBaseImage(solid(320, 240, Qt::white), QRect(0, 0, 320, 240));
    renderer.setMousePosition(0.5, 0.5);
    renderer.setMouseButtons(false, false, true, 2);
    // With drawing off, the press must still make a ring that ages, and the button state must
    // still read back, while the picture stays white at the pixels sampled.
    renderer.advance(frameSeconds);
    const QImage out = renderer.compose();
    for (int y = 0; y < out.height(); y += 7)
        for (int x = 0; x < out.width(); x += 7)
            ASSERT_EQ(out.pixel(x, y), qRgba(255, 255, 255, 255)) << x << "," << y;
    ASSERT_EQ(renderer.liveRings().size(), 1u);
    EXPECT_NEAR(renderer.liveRings()[0].age, 0.1, 1e-12);
    bool l, r, m;
    int wheel;
    renderer.mouseButtons(l, r, m, wheel);
    EXPECT_TRUE(m);
    EXPECT_EQ(wheel, 2);
}

TEST(OverlayRendererTest, WheelSymbolOnlyInItsSpan)
{
    OverlayRenderer renderer(QSize(320, 240), QImage::Format_ARGB32);
    renderer.setBaseImage(solid(320, 240, Qt::white), QRect(0, 0, 320, 240));
    renderer.setMousePosition(0.5, 0.5);
    // Counts greenish pixels in a box of 60 by 80 around the cursor's tip at (160, 120); a true
    // condition adds 1.
    const auto greenPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 100; y < 180; ++y)
            for (int x = 150; x < 210; ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                count += c.green() > 150 && c.red() < 140 && c.blue() < 160;
            }
        return count;
    };
    renderer.setMouseButtons(false, false, false, 1);
    const QImage up = renderer.compose();
    renderer.setMouseButtons(false, false, false, 2);
    const QImage down = renderer.compose();
    renderer.setMouseButtons(false, false, false, 0);
    // No time passes between the three pictures, so they differ by the wheel value alone. With 0
    // the symbol is gone at once, without a fade like that of the buttons.
    const QImage none = renderer.compose();
    EXPECT_GT(greenPixels(up), 0);
    EXPECT_GT(greenPixels(down), 0);
    EXPECT_NE(up, down);
    EXPECT_EQ(greenPixels(none), 0);
}

TEST(OverlayRendererTest, UnusableBaseImageGivesBlackCanvas)
{
    OverlayRenderer renderer(QSize(320, 240), QImage::Format_ARGB32);
    renderer.setMousePosition(0.5, 0.5);
    // No base image has been set. The canvas is then plain black, without even the cursor,
    // although the overlay is on by default and a position is known.
    const QImage out = renderer.compose();
    ASSERT_EQ(out.size(), QSize(320, 240));
    for (int y = 0; y < out.height(); y += 5)
        for (int x = 0; x < out.width(); x += 5)
            ASSERT_EQ(out.pixel(x, y), qRgba(0, 0, 0, 255));
}
