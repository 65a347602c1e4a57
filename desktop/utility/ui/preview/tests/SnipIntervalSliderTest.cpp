/*
 * Tests the slider's static tick and label arithmetic, the style's fixed metrics, its painting and
 * its input handling. The arithmetic and metric tests need no widget. The painting tests render
 * into a QImage without showing the slider and either read single pixels back or only run the
 * paint code over many sizes and modes. The input test shows the slider and sends it real events,
 * because a busy slider must refuse the user while still obeying setValue().
 */
#include "ui/preview/SnipIntervalSlider.h"

#include "core/AudioFormat.h"
#include "core/RawVideoEditList.h"
#include "postprocess/AudioTrack.h"
#include "ui/preview/SliderStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using TimeUtils::TimeCode;

const AudioFormat Mono16(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian);

// Delivers a turn at the widget's centre synchronously, so the caller can check the value on the
// next line. The pixel delta stays empty and only the angle delta is set; 120 is one notch of an
// ordinary wheel.
void wheel(QWidget *widget, int delta)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// A 400 x 84 slider over 0..100 with the timeline's style and no audio.
struct PlainSlider
{
    PlainSlider()
    {
        slider.setStyle(&style);
        slider.setOrientation(Qt::Horizontal);
        slider.setRange(0, 100);
        slider.resize(400, 84);
    }
    // The slider keeps pointers to both the edit list and the style, and setStyle() takes no
    // ownership. They are declared before it so that they are built first and destroyed last.
    RawVideoEditList edits;
    SliderStyle style;
    SnipIntervalSlider slider{&edits, nullptr};
};

} // namespace

TEST(SnipIntervalSliderTest, TickIntervals)
{
    struct Exact
    {
        int range;
        int zoom;
        int major;
        int minor;
    };
    // In each row minor is either equal to major or a fifth of it, and an empty range still gives
    // 10. Zoom is not a plain divisor of the range: 6000 at zoom 2 gives 600/120, while 3000 at
    // zoom 1 gives 300/60. The step from 900 to 1200 falls just above range 9000.
    const Exact exact[] = {
        {0, 1, 10, 10},    {100, 1, 10, 10},  {600, 1, 50, 10},    {400, 9, 10, 10},   {1500, 1, 150, 30}, {3000, 1, 300, 60},
        {6000, 1, 600, 120}, {9000, 1, 900, 180}, {9010, 1, 1200, 240}, {6000, 2, 600, 120}, {6000, 3, 300, 60},
        {3000, 2, 300, 60},  {1500, 3, 150, 30},  {1500, 5, 50, 10},  {700, 2, 150, 30},
    };
    for (const Exact &c : exact) {
        // No row expects 0, so an output left unwritten fails.
        int major = 0;
        int minor = 0;
        SnipIntervalSlider::tickIntervals(c.range, c.zoom, 10, major, minor);
        EXPECT_EQ(major, c.major) << "range " << c.range << " zoom " << c.zoom;
        EXPECT_EQ(minor, c.minor) << "range " << c.range << " zoom " << c.zoom;
    }
}

TEST(SnipIntervalSliderTest, TimeLabels)
{
    // Labels count ten frames to the second and drop the remainder: 599 is 59.9 s and reads 0:59.
    // Hours appear from frame 36000, and minutes are padded only then: 36650 is 3665 s, 1:01:05.
    const std::pair<int, const char *> cases[] = {
        {0, "0:00"}, {50, "0:05"}, {599, "0:59"}, {600, "1:00"}, {6150, "10:15"}, {36000, "1:00:00"}, {36650, "1:01:05"},
    };
    for (const auto &[frame, text] : cases)
        EXPECT_EQ(SnipIntervalSlider::timeLabel(frame), QString::fromLatin1(text)) << frame;
}

TEST(SnipIntervalSliderTest, StyleMetrics)
{
    SliderStyle style;
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SliderThickness), 84);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SliderLength), 17);
    EXPECT_EQ(style.styleHint(QStyle::SH_Slider_AbsoluteSetButtons), int(Qt::LeftButton));
}

TEST(SnipIntervalSliderTest, PaintsAtAnySizeWithoutFaults)
{
    QTemporaryDir dir;
    RawVideoEditList edits;
    // The pause takes 10 of the 100 raw frames, which is why the sound file lasts 90 and the
    // slider's usual maximum is 90.
    edits.addPause(TimeCode(uint64_t(30), 10), TimeCode(uint64_t(40), 10));
    writeSilenceWav(dir.filePath(QStringLiteral("capture.wav")), Mono16, TimeCode(uint64_t(90), 10));
    AudioTrack track(QDir(dir.path()), QStringLiteral("capture.wav"), TimeCode(uint64_t(100), 10), Mono16, &edits);
    SliderStyle style;

    struct Case
    {
        int width;
        int height;
        int maximum;
    };
    // Widths 10, 17 and 18 lie below, at and just above the 17-pixel handle, leaving it no room or
    // a single pixel to travel. Maximum 0 is an empty range, and 6000 runs far past the 90 frames
    // of sound.
    const Case cases[] = {{0, 84, 90},     {0, 0, 90},      {10, 84, 90},   {17, 84, 90},
                          {18, 84, 90},    {400, 100, 0},   {400, 100, 90}, {800, 120, 90},
                          {1280, 120, 6000}};
    for (const Case &c : cases) {
        SnipIntervalSlider slider(&edits, &track);
        slider.setStyle(&style);
        slider.setOrientation(Qt::Horizontal);
        slider.setTickPosition(QSlider::TicksAbove);
        slider.setFrameRate(10);
        slider.setRange(0, c.maximum);
        slider.setValue(c.maximum / 2);
        // Integer division puts the markers at 22 and 66 for maximum 90; for maximum 0 the
        // markers, value and stop frame all fall on 0.
        slider.setMarkerAFrame(c.maximum / 4);
        slider.setMarkerBFrame(c.maximum / 4 * 3);
        slider.setReRecordStopFrame(c.maximum / 3);
        slider.resize(c.width, c.height);
        // Counting through the modes relies on their values being consecutive from Initial to
        // ReviewingTake.
        for (int mode = SnipIntervalSlider::Initial; mode <= SnipIntervalSlider::ReviewingTake; ++mode) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " range " << c.maximum << " mode " << mode);
            slider.setMode(mode);
            slider.setBusy(mode == SnipIntervalSlider::ReRecording);
            // A QImage with a zero side is null and cannot be painted on, so the target is at
            // least one pixel each way.
            QImage image(qMax(1, c.width), qMax(1, c.height), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            slider.render(&image);
        }
    }
}

TEST(SnipIntervalSliderTest, PaintsBandSelectionAndImages)
{
    PlainSlider plain;
    SnipIntervalSlider &slider = plain.slider;
    QImage unmarked(400, 84, QImage::Format_RGB32);
    unmarked.fill(Qt::black);
    slider.render(&unmarked);
    const QRgb band = QColor(QStringLiteral("#4d5256")).rgb();
    EXPECT_EQ(unmarked.pixel(200, 35), band); // the middle row holds the (flat) waveform

    // Both markers shown: the span between them is lighter than the band;
    // one marker alone fills nothing.
    slider.setMarkerAFrame(25);
    QImage oneMarker(400, 84, QImage::Format_RGB32);
    slider.render(&oneMarker);
    // Frame 50 is midway between the markers at 25 and 75 and far from the handle, which stays at
    // 0.
    const int x50 = slider.positionForValue(50);
    EXPECT_EQ(oneMarker.pixel(x50 + 3, 35), band);
    slider.setMarkerBFrame(75);
    QImage selected(400, 84, QImage::Format_RGB32);
    slider.render(&selected);
    EXPECT_GT(qGray(selected.pixel(x50 + 3, 35)), qGray(band));
    // The green marker image sits on A, the red one on B.
    const QRgb atA = selected.pixel(slider.positionForValue(25), 42);
    const QRgb atB = selected.pixel(slider.positionForValue(75), 42);
    EXPECT_GT(qGreen(atA), qRed(atA));
    EXPECT_GT(qRed(atB), qGreen(atB));
    slider.setMarkersSwapped(true);
    QImage swapped(400, 84, QImage::Format_RGB32);
    slider.render(&swapped);
    const QRgb swappedA = swapped.pixel(slider.positionForValue(25), 42);
    EXPECT_GT(qRed(swappedA), qGreen(swappedA));
}

TEST(SnipIntervalSliderTest, BusySliderIgnoresClicksWheelAndKeys)
{
    PlainSlider plain;
    SnipIntervalSlider &slider = plain.slider;
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));

    slider.setBusy(true);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider.positionForValue(80), 42));
    wheel(&slider, 120);
    EXPECT_EQ(slider.value(), 0);
    // The handle still follows the playhead.
    slider.setValue(30);
    EXPECT_EQ(slider.value(), 30);
    // Keys do not move it either: they go on to the dialog's commands.
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_PageUp, Qt::Key_End, Qt::Key_Space}) {
        // A key event starts out accepted, so finding it unaccepted afterwards shows that the
        // slider ignored it explicitly.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &press);
        EXPECT_FALSE(press.isAccepted()) << key;
    }
    EXPECT_EQ(slider.value(), 30);

    slider.setBusy(false);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider.positionForValue(80), 42));
    // The handle leaves 383 of the 400 pixels for 100 frames, about 3.8 each, so going from value
    // to pixel and back may round to a neighbouring frame.
    EXPECT_NEAR(slider.value(), 80, 2); // a left click jumps straight there
    wheel(&slider, 120);
    EXPECT_NE(slider.value(), 80);

    // At 0 a turn towards lower values is taken and dropped.
    slider.setValue(0);
    wheel(&slider, -120);
    EXPECT_EQ(slider.value(), 0);
}
