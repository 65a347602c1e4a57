// Grabs into memory shared with the server, against a window of known
// colours covering the test display (1280x1024; the tray host sits at the
// bottom right, so no pixel is read there). Covers the screen, so it runs
// alone.
#include "platform/X11ScreenCapture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

constexpr QRgb red = 0xffff0000, blue = 0xff0000ff, black = 0xff000000;

// Red left half, blue right half of the whole screen, or one colour.
class HalvesWindow : public QWidget
{
public:
    HalvesWindow()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, 1280, 1024);
    }

    QColor cover; // when valid, fills the whole window

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, 640, 1024, QColor(red));
        painter.fillRect(640, 0, 640, 1024, QColor(blue));
        if (cover.isValid())
            painter.fillRect(rect(), cover);
    }
};

class X11ScreenCaptureSerialTest : public testing::Test
{
protected:
    void SetUp() override
    {
        VIDORRA_REQUIRE_DISPLAY();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.raise();
        QTest::qWait(100);
    }

    void coverWith(const QColor &colour)
    {
        window.cover = colour;
        window.repaint();
        QTest::qWait(100);
    }

    HalvesWindow window;
};

} // namespace

// A shared image is grabbed into in place wherever the rectangle lies; its
// pixels read as the screen's, and outside the screen as black.
TEST_F(X11ScreenCaptureSerialTest, SharedImageIsGrabbedIntoInPlace)
{
    X11ScreenCapture capture;
    struct Case {
        const char *name;
        QRect rect;
        QPoint at;
        QRgb colour;
    } cases[] = {
        {"left half", QRect(600, 100, 100, 50), QPoint(39, 49), red},
        {"right half", QRect(600, 100, 100, 50), QPoint(40, 0), blue},
        {"the whole screen", QRect(0, 0, 1280, 1024), QPoint(1279, 0), blue},
        {"past the right edge, on the screen", QRect(1230, 500, 100, 50), QPoint(49, 10), blue},
        {"past the right edge, beyond it", QRect(1230, 500, 100, 50), QPoint(50, 10), black},
        {"past the bottom edge, on the screen", QRect(100, 1000, 100, 50), QPoint(10, 23), red},
        {"past the bottom edge, beyond it", QRect(100, 1000, 100, 50), QPoint(10, 24), black},
    };
    for (const Case &c : cases) {
        QImage image = capture.createSharedImage(c.rect.size());
        ASSERT_FALSE(image.isNull()) << c.name << ": the test display shares memory";
        const uchar *memory = image.constBits();
        ASSERT_TRUE(capture.grabInto(c.rect, image)) << c.name;
        EXPECT_EQ(image.constBits(), memory) << c.name;
        EXPECT_EQ(image.format(), QImage::Format_RGB32) << c.name;
        EXPECT_EQ(image.pixel(c.at), c.colour) << c.name;
    }
}

// A frame still held elsewhere is never written: the grab goes to new memory
// and the holder keeps what it had. A frame keeps its memory after the
// capture that made it has gone.
TEST_F(X11ScreenCaptureSerialTest, HeldFramesKeepTheirPixels)
{
    const QRect rect(0, 0, 1280, 800);
    QImage held;
    {
        auto capture = std::make_unique<X11ScreenCapture>();
        QImage image = capture->createSharedImage(rect.size());
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(capture->grabInto(rect, image));
        held = image;
        coverWith(Qt::green);
        ASSERT_TRUE(capture->grabInto(rect, image));
        EXPECT_NE(image.constBits(), held.constBits());
        EXPECT_EQ(image.pixel(5, 5), 0xff00ff00);
        EXPECT_EQ(held.pixel(5, 5), red);
        EXPECT_EQ(held.pixel(700, 5), blue);

        // Let go by all but one holder: grabbed into in place again.
        image = held;
        held = QImage();
        const uchar *memory = image.constBits();
        ASSERT_TRUE(capture->grabInto(rect, image));
        EXPECT_EQ(image.constBits(), memory);
        EXPECT_EQ(image.pixel(5, 5), 0xff00ff00);
        held = image;
        capture.reset();
    }
    coverWith(QColor());
    EXPECT_EQ(held.pixel(5, 5), 0xff00ff00);
    EXPECT_EQ(held.pixel(1279, 799), 0xff00ff00);
}
