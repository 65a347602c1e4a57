// Pixel checks of the grabber against a window of known colours on the test
// display, with a solid cursor at a known place. The pointer is global, so
// these cases run alone.
#include "core/GdiScreenGrabber.h"
#include "core/VideoEncoderRleDiff.h"
#include "support/RawVideoFixture.h"

#include "testsupport/TestSupport.h"

#include <QCursor>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr QRgb red = 0xffff0000, blue = 0xff0000ff, green = 0xff00ff00, black = 0xff000000;

// A 1280x800 window at the screen's origin: red left half, blue right half,
// with a 16x16 green cursor whose hot spot is its top-left corner.
class ColourWindow : public QWidget
{
public:
    ColourWindow()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, 1280, 800);
        QPixmap arrow(16, 16);
        arrow.fill(Qt::green);
        setCursor(QCursor(arrow, 0, 0));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, 640, 800, QColor(red));
        painter.fillRect(640, 0, 640, 800, QColor(blue));
        if (cover.isValid())
            painter.fillRect(rect(), cover);
    }

public:
    QColor cover; // when valid, fills the whole window
};

class GdiScreenGrabberSerialTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestSupport::hasDisplay())
            GTEST_SKIP() << "needs an X display (run via test.sh)";
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.raise();
        QTest::qWait(100);
    }

    void pointAt(const QPoint &position)
    {
        QCursor::setPos(position);
        QTest::qWait(150); // the server switches to the window's cursor
    }

    ColourWindow window;
};

} // namespace

TEST_F(GdiScreenGrabberSerialTest, SourceOfTheTargetSizeIsCopiedOneToOne)
{
    pointAt(QPoint(100, 200));
    GdiScreenGrabber grabber(QSize(1280, 800));
    QPoint cursor(-1, -1);
    const QImage frame = grabber.grabImage(QRect(0, 0, 1280, 800), cursor);
    ASSERT_EQ(frame.size(), QSize(1280, 800));
    EXPECT_EQ(cursor, QPoint(100, 200));
    const struct
    {
        QPoint at;
        QRgb colour;
    } pixels[] = {{{5, 5}, red}, {{700, 700}, blue}, {{100, 200}, green}, {{115, 215}, green},
                  {{117, 200}, red}, {{100, 217}, red}, {{99, 199}, red}};
    for (const auto &p : pixels)
        EXPECT_EQ(frame.pixel(p.at), p.colour) << p.at.x() << "," << p.at.y();
}

// Full-size frames are grabbed into reused buffers: a frame still held, here
// across more grabs than there are buffers, never changes under its holder.
TEST_F(GdiScreenGrabberSerialTest, HeldFramesStayAsGrabbedWhileLaterOnesChange)
{
    pointAt(QPoint(1000, 700));
    GdiScreenGrabber grabber(QSize(1280, 800));
    QPoint cursor;
    const QImage first = grabber.grabImage(QRect(0, 0, 1280, 800), cursor);
    ASSERT_EQ(first.pixel(5, 5), red);

    window.cover = Qt::green;
    window.repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grabber.grabImage(QRect(0, 0, 1280, 800), cursor).pixel(5, 5) == green; },
                                10000));
    std::vector<QImage> held;
    for (int i = 0; i < 6; ++i)
        held.push_back(grabber.grabImage(QRect(0, 0, 1280, 800), cursor));
    window.cover = QColor();
    window.repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grabber.grabImage(QRect(0, 0, 1280, 800), cursor).pixel(5, 5) == red; },
                                10000));
    EXPECT_EQ(first.pixel(5, 5), red);
    EXPECT_EQ(first.pixel(700, 5), blue);
    for (const QImage &frame : held)
        EXPECT_EQ(frame.pixel(5, 5), green);
    EXPECT_NE(held.front().constBits(), first.constBits());
}

TEST_F(GdiScreenGrabberSerialTest, SmallSourceIsCentredAndBarsKeepOldContentUntilCleared)
{
    pointAt(QPoint(900, 700));
    GdiScreenGrabber grabber(QSize(1280, 800));
    QPoint cursor;
    // 640x400 of the blue half: unscaled in the centre, black around it.
    QImage frame = grabber.grabImage(QRect(640, 0, 640, 400), cursor);
    EXPECT_EQ(frame.pixel(320, 200), blue);
    EXPECT_EQ(frame.pixel(959, 599), blue);
    EXPECT_EQ(frame.pixel(319, 200), black);
    EXPECT_EQ(frame.pixel(960, 599), black);
    EXPECT_EQ(frame.pixel(0, 0), black);

    frame = grabber.grabImage(QRect(0, 0, 1280, 800), cursor);
    EXPECT_EQ(frame.pixel(0, 0), red);
    frame = grabber.grabImage(QRect(640, 0, 640, 400), cursor);
    EXPECT_EQ(frame.pixel(0, 0), red) << "the bars keep the larger grab";
    EXPECT_EQ(frame.pixel(320, 200), blue);

    grabber.requestClear();
    frame = grabber.grabImage(QRect(640, 0, 640, 400), cursor);
    EXPECT_EQ(frame.pixel(0, 0), black);
    EXPECT_EQ(frame.pixel(320, 200), blue);
}

TEST_F(GdiScreenGrabberSerialTest, LargerSourceIsHalvedButTheCursorKeepsItsSize)
{
    pointAt(QPoint(400, 300));
    GdiScreenGrabber grabber(QSize(640, 400));
    QPoint cursor;
    const QImage frame = grabber.grabImage(QRect(0, 0, 1280, 800), cursor);
    ASSERT_EQ(frame.size(), QSize(640, 400));
    EXPECT_EQ(cursor, QPoint(400, 300)) << "the reported position is on the screen";
    EXPECT_EQ(frame.pixel(10, 10), red);
    EXPECT_EQ(frame.pixel(630, 390), blue);
    // Drawn at half the position, at full size.
    EXPECT_EQ(frame.pixel(200, 150), green);
    EXPECT_EQ(frame.pixel(215, 165), green);
    EXPECT_EQ(frame.pixel(217, 150), red);
}

TEST_F(GdiScreenGrabberSerialTest, CursorStartingLeftOfTheSourceIsClipped)
{
    pointAt(QPoint(95, 150));
    GdiScreenGrabber grabber(QSize(1280, 800));
    QPoint cursor;
    const QImage frame = grabber.grabImage(QRect(100, 100, 640, 400), cursor);
    // The source lands at (320, 200); the cursor would start at x = 315.
    EXPECT_EQ(frame.pixel(320, 250), green);
    EXPECT_EQ(frame.pixel(330, 250), green);
    EXPECT_EQ(frame.pixel(331, 250), red);
    EXPECT_EQ(frame.pixel(318, 250), black) << "nothing is drawn outside the source area";
}

TEST_F(GdiScreenGrabberSerialTest, SourceOffTheScreenIsBlack)
{
    GdiScreenGrabber grabber(QSize(1280, 800));
    QPoint cursor;
    const QImage frame = grabber.grabImage(QRect(1000, 0, 1280, 800), cursor);
    EXPECT_EQ(frame.pixel(100, 100), blue);
    EXPECT_EQ(frame.pixel(1200, 100), black) << "beyond the screen's right edge";
}

// Frames grabbed one to one are written by the server into memory it shares,
// and go to the raw video writer as they are, with whatever fourth byte the
// server left: held as the capture worker holds them (one waiting to be
// written, one that the next difference is made against), the file they make
// is the very file their opaque copies make, and an independent reader
// rebuilds each frame as its opaque copy, cursor included.
TEST_F(GdiScreenGrabberSerialTest, GrabbedFramesRecordAsTheirOpaqueCopies)
{
    using namespace RawVideoFixture;
    QTemporaryDir dir;
    const QString grabbedPath = dir.filePath(QStringLiteral("grabbed.rle"));
    const QString copiedPath = dir.filePath(QStringLiteral("copied.rle"));
    GdiScreenGrabber grabber(QSize(1280, 800));
    std::vector<QImage> copies;
    {
        VideoEncoderRleDiff grabbed(grabbedPath, 10), copied(copiedPath, 10);
        QImage waiting;
        const QColor covers[] = {QColor(), QColor(), Qt::green, Qt::green, QColor(10, 20, 30), QColor()};
        for (int i = 0; i < int(std::size(covers)); ++i) {
            window.cover = covers[i];
            window.repaint();
            QTest::qWait(50);
            pointAt(QPoint(100 + 150 * i, 200 + 60 * i));
            QPoint cursor;
            const QImage frame = grabber.grabImage(QRect(0, 0, 1280, 800), cursor);
            ASSERT_EQ(frame.size(), QSize(1280, 800));
            ASSERT_EQ(frame.pixel(100 + 150 * i + 4, 200 + 60 * i + 4), green) << "the cursor in frame " << i;
            // Written one grab late, as the worker does.
            if (!waiting.isNull())
                grabbed.appendFrame(waiting, frameInfoFor(i - 1, FrameSpec{QSize(1280, 800)}));
            waiting = frame;
            QImage copy(frame.size(), QImage::Format_RGB32);
            for (int y = 0; y < frame.height(); ++y) {
                const auto *in = reinterpret_cast<const quint32 *>(frame.constScanLine(y));
                auto *out = reinterpret_cast<quint32 *>(copy.scanLine(y));
                for (int x = 0; x < frame.width(); ++x)
                    out[x] = in[x] | 0xff000000u;
            }
            copied.appendFrame(copy, frameInfoFor(i, FrameSpec{QSize(1280, 800)}));
            copies.push_back(copy);
        }
        grabbed.appendFrame(waiting, frameInfoFor(int(copies.size()) - 1, FrameSpec{QSize(1280, 800)}));
        grabbed.finish();
        copied.finish();
    }
    QFile grabbedFile(grabbedPath), copiedFile(copiedPath);
    ASSERT_TRUE(grabbedFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copiedFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(grabbedFile.readAll() == copiedFile.readAll()) << "the two files differ";

    const QJsonArray chunks = inspectRawVideo(grabbedPath)[QStringLiteral("chunks")].toArray();
    ASSERT_EQ(chunks.size(), qsizetype(copies.size()));
    for (std::size_t i = 0; i < copies.size(); ++i)
        EXPECT_EQ(chunks[qsizetype(i)].toObject()[QStringLiteral("frameMd5")].toString(), frameMd5(copies[i]))
            << "frame " << i;
    EXPECT_EQ(copies[2].pixel(5, 5), green);
    EXPECT_EQ(copies[5].pixel(5, 5), red);
}
