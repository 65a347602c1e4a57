#include "capture/AudioLevelWidget.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage render(AudioLevelWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool columnHas(const QImage &image, int x, QColor colour)
{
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
    widget.reset();
    EXPECT_FLOAT_EQ(widget.peakValue(), 0.0f);
}

TEST(AudioLevelWidget, PeakHoldsForAMomentThenFallsFasterAndFaster)
{
    AudioLevelWidget widget;
    widget.applyLevel(1.0f, 0.0f);
    std::vector<float> peaks;
    for (int step = 0; step < 60; ++step) {
        widget.applyLevel(0.0f, 0.05f);
        peaks.push_back(widget.peakValue());
    }
    // 0.3 s of hold: the speed climbs from -0.15 to 0 at 0.5 per second squared.
    for (int step = 0; step < 6; ++step)
        EXPECT_FLOAT_EQ(peaks[step], 1.0f) << step;
    float lastDrop = 0.0f;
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
    EXPECT_NE(enabled.pixelColor(20, 17), QColor(Qt::lightGray)); // the bar covers the band there
    EXPECT_EQ(enabled.pixelColor(100, 17), QColor(Qt::lightGray));

    widget.setEnabled(false);
    const QImage disabled = render(widget);
    EXPECT_FALSE(columnHas(disabled, 45, Qt::yellow));
    EXPECT_EQ(disabled.pixelColor(20, 17), QColor(Qt::white));
    EXPECT_EQ(disabled.pixelColor(100, 17), QColor(Qt::white));
}

} // namespace
