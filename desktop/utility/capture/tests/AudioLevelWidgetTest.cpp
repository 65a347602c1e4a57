/*
 * Tests the level meter's values, its drawing and how often it repaints. Elapsed seconds are
 * passed to applyLevel along with the level, so the peak marker's hold and fall can be stepped
 * through without real waiting. Drawing is checked by rendering into an image and reading pixels,
 * repainting by counting paint events on a shown widget.
 */
#include "capture/AudioLevelWidget.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QImage render(AudioLevelWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // Passing only DrawChildren leaves out the window background, so pixels the widget doesn't
    // paint stay black.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool columnHas(const QImage &image, int x, QColor colour)
{
    // Searches only the bottom six rows, 14 to 19 at a height of 20, and needs an exact colour
    // match.
    for (int y = image.height() - 6; y < image.height(); ++y)
        if (image.pixelColor(x, y) == colour)
            return true;
    return false;
}

TEST(AudioLevelWidget, LevelsAreClamped)
{
    AudioLevelWidget widget;
    widget.applyLevel(1.7f, 0.1f);
    EXPECT_FLOAT_EQ(widget.levelValue(), 1.0f);
    EXPECT_FLOAT_EQ(widget.peakValue(), 1.0f);
    widget.applyLevel(-0.5f, 0.1f);
    EXPECT_FLOAT_EQ(widget.levelValue(), 0.0f);
    // Only 0.1 s has passed since the peak reached 1, which is within its hold, so the zero
    // afterwards comes from the reset.
    widget.reset();
    EXPECT_FLOAT_EQ(widget.peakValue(), 0.0f);
}

TEST(AudioLevelWidget, PeakHoldsForAMomentThenFallsFasterAndFaster)
{
    AudioLevelWidget widget;
    widget.applyLevel(1.0f, 0.0f);
    std::vector<float> peaks;
    // Sixty steps of 0.05 s make 3 s. After the 0.3 s hold, a fall from 1 to 0 at 0.5 per second
    // squared takes about 2 s, so the marker reaches the bottom before the loop ends.
    for (int step = 0; step < 60; ++step) {
        widget.applyLevel(0.0f, 0.05f);
        peaks.push_back(widget.peakValue());
    }
    // 0.3 s of hold: the speed climbs from -0.15 to 0 at 0.5 per second squared.
    for (int step = 0; step < 6; ++step)
        EXPECT_FLOAT_EQ(peaks[step], 1.0f) << step;
    float lastDrop = 0.0f;
    // Stops once the peak is zero, because the last drop is cut short at the bottom and may be
    // smaller than the one before.
    for (size_t step = 7; step < peaks.size() && peaks[step] > 0.0f; ++step) {
        const float drop = peaks[step - 1] - peaks[step];
        EXPECT_GT(drop, lastDrop) << step;
        lastDrop = drop;
    }
    EXPECT_FLOAT_EQ(peaks.back(), 0.0f);
    // A new level above the marker takes it at once.
    widget.applyLevel(0.4f, 0.05f);
    EXPECT_FLOAT_EQ(widget.peakValue(), 0.4f);
}

TEST(AudioLevelWidget, PaintsBarAndMarkerOnlyWhenEnabled)
{
    AudioLevelWidget widget;
    widget.resize(150, 20);
    widget.applyLevel(0.3f, 0.0f); // marker at x = 45
    const QImage enabled = render(widget);
    EXPECT_TRUE(columnHas(enabled, 45, Qt::yellow));
    // The bar ends near x = 45, so x = 20 lies inside it and x = 100 beyond it; row 17 is within
    // the band.
    EXPECT_NE(enabled.pixelColor(20, 17), QColor(Qt::lightGray)); // the bar covers the band there
    EXPECT_EQ(enabled.pixelColor(100, 17), QColor(Qt::lightGray));

    widget.setEnabled(false);
    const QImage disabled = render(widget);
    EXPECT_FALSE(columnHas(disabled, 45, Qt::yellow));
    EXPECT_EQ(disabled.pixelColor(20, 17), QColor(Qt::white));
    EXPECT_EQ(disabled.pixelColor(100, 17), QColor(Qt::white));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the widget, which still paints as usual.
        return false;
    }
};

// The meter is fed whenever the microphone hands over a block, also while a
// recording waits paused: it repaints only when a pixel of it would change.
TEST(AudioLevelWidget, RepaintsWhatChangesAndNothingForASteadyInput)
{
    AudioLevelWidget widget;
    widget.resize(150, 20);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    PaintCounter counter;
    widget.installEventFilter(&counter);
    const auto paintsAfter = [&](float level, float elapsed) {
        const int before = counter.paints;
        widget.applyLevel(level, elapsed);
        // Repaints requested with update() arrive through the event loop, so it must run before
        // counting. Several requests can merge into one event, which is why callers test for more
        // than zero and not for an exact number.
        QTest::qWait(20);
        return counter.paints - before;
    };
    struct Step {
        const char *what;
        float level;
        float elapsed;
        bool repaints;
    };
    // The steps share one widget and depend on their order. At 150 pixels wide, 0.5 ends at 75 and
    // 0.51 at 76.5, just enough to reach another pixel. The one-second step runs past the end of
    // the hold, yet the marker is expected to move only in the step after it.
    const Step steps[] = {
        {"a new level", 0.5f, 0.1f, true},
        {"the same level", 0.5f, 0.1f, false},
        {"the same level again", 0.5f, 0.1f, false},
        {"a level one pixel higher", 0.51f, 0.1f, true},
        {"a lower level: the bar shrinks, the marker holds", 0.2f, 0.1f, true},
        {"that level while the marker still holds", 0.2f, 0.1f, false},
        {"that level as the hold ends", 0.2f, 1.0f, false},
        {"that level while the marker falls", 0.2f, 0.1f, true},
        {"silence after a fall to the bottom", 0.0f, 5.0f, true},
        {"silence", 0.0f, 0.1f, false},
    };
    for (const Step &step : steps)
        EXPECT_EQ(paintsAfter(step.level, step.elapsed) > 0, step.repaints) << step.what;
}

} // namespace
