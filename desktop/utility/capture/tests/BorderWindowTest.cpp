/*
 * Checks what targets and modes do to the frame window, without real mouse or keyboard input. The
 * tests call the setters, let the display settle and ask the X server whether the window is
 * mapped, where it is, and which shape it shows and takes clicks with. Texts and Escape are
 * checked on the object itself, with the key event sent straight to its widget. Each fixture test
 * has its own frame; the last test uses the shared instance.
 */
#include "capture/BorderWindow.h"
#include "platform/X11OverlayWindow.h"
#include "support/X11TestQueries.h"

#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace X11TestQueries;

namespace {

// The expected shape in window coordinates: the whole window minus the rectangle inside the bands.
// For 832x632 and 16 that leaves an 800x600 hole at 16,16.
QRegion bands(const QSize &window, int width)
{
    return QRegion(QRect(QPoint(0, 0), window)) - QRegion(QRect(QPoint(0, 0), window).adjusted(width, width, -width, -width));
}

QWidget *nativeWidgetOf(const BorderWindow &border)
{
    const QList<QWidget *> widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        // internalWinId() reads the id without creating a native window, which winId() would do
        // for a widget that has none yet.
        if (widget->internalWinId() == border.borderWindowHandle())
            return widget;
    }
    // Null when no top-level widget has the frame's handle, so callers check before they use it.
    return nullptr;
}

class BorderWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestSupport::hasDisplay())
            GTEST_SKIP() << "needs an X display (run via test.sh)";
        border.init();
        ASSERT_NE(border.borderWindowHandle(), 0u);
    }

    BorderWindow border;
};

} // namespace

TEST_F(BorderWindowTest, FrameAroundARegionIsShapedToItsBands)
{
    const quint32 window = border.borderWindowHandle();
    EXPECT_EQ(X11OverlayWindow::windowClass(window), QByteArray("TessalineCaptureBorder"));
    EXPECT_FALSE(isMapped(window)) << "hidden after init";

    border.setTargetStaticRegion(QRect(100, 100, 800, 600));
    border.resume();
    settle();
    EXPECT_TRUE(isMapped(window));
    EXPECT_EQ(geometry(window), QRect(84, 84, 832, 632));
    EXPECT_EQ(border.borderWidth(), 16);
    // With false, shape() gives the part that is shown; with true, the part that takes the mouse.
    // The two change separately, as the recorded region here shows.
    EXPECT_EQ(shape(window, false), bands(QSize(832, 632), 16)) << "the region itself shows through";
    EXPECT_EQ(shape(window, true), QRegion()) << "a recorded region's frame takes no clicks";
    EXPECT_EQ(X11OverlayWindow::windowClass(window), QByteArray("TessalineCaptureBorder")) << "kept when shown";

    border.pause();
    settle();
    EXPECT_EQ(shape(window, true), bands(QSize(832, 632), 16)) << "paused: the bands take the mouse";

    border.disable();
    settle();
    EXPECT_FALSE(isMapped(window));
    EXPECT_EQ(shape(window, true), QRegion());
}

TEST_F(BorderWindowTest, RegionFillingTheMonitorGetsTheThinFrameOnItsEdge)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    border.setTargetStaticRegion(screen);
    border.preview();
    settle();
    EXPECT_TRUE(border.isFullScreenBorder());
    // The border rectangle is what the bands enclose: a 1280x1024 screen leaves 1276x1020 at 2,2.
    // The window stays on the screen, where a 16 pixel band around it would fall outside.
    EXPECT_EQ(border.borderRect(), screen.adjusted(2, 2, -2, -2));
    EXPECT_EQ(geometry(border.borderWindowHandle()), screen);
    EXPECT_EQ(shape(border.borderWindowHandle(), false), bands(screen.size(), 2));
}

TEST_F(BorderWindowTest, WindowTargetTakesTheMouseOnlyWhileRecordingOrPaused)
{
    QWidget target;
    target.setGeometry(300, 200, 400, 300);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    const auto targetId = WindowSystemResources::WindowHandle(target.winId());

    border.setTargetWindow(targetId);
    border.preview();
    settle();
    const quint32 window = border.borderWindowHandle();
    EXPECT_FALSE(border.isTargetStaticRegion());
    EXPECT_EQ(border.targetWindow(), targetId);
    EXPECT_EQ(geometry(window), geometry(targetId).adjusted(-16, -16, 16, 16));
    // Unlike a previewed region, a previewed window can't be dragged by its frame, so clicks go
    // through.
    EXPECT_EQ(shape(window, true), QRegion());

    border.resume();
    settle();
    EXPECT_EQ(shape(window, true), bands(geometry(window).size(), 16));

    // The refused call leaves the earlier target in place and does not clear it.
    border.setTargetWindow(window);
    EXPECT_EQ(border.targetWindow(), targetId) << "its own window is never a target";
}

TEST_F(BorderWindowTest, HiddenFrameStaysHiddenWhenTheModeDoesNotChange)
{
    const quint32 window = border.borderWindowHandle();
    border.setTargetStaticRegion(QRect(50, 50, 300, 200));
    border.preview();
    border.hide();
    // The mode is Preview already, so this call must not undo hide(); that takes unhide().
    border.preview();
    settle();
    EXPECT_TRUE(border.isHidden());
    EXPECT_FALSE(isMapped(window));

    border.unhide();
    settle();
    EXPECT_TRUE(isMapped(window));
    EXPECT_EQ(geometry(window), QRect(34, 34, 332, 232));

    // The right edge lies left of the left one: 5 - 10 + 1 gives a width of -4, which makes the
    // rectangle invalid.
    border.setTargetStaticRegion(QRect(QPoint(10, 10), QPoint(5, 5)));
    settle();
    EXPECT_FALSE(isMapped(window)) << "an invalid region hides the frame";
}

TEST_F(BorderWindowTest, TextsAreCutAndEscapeClosesOnlyThePreview)
{
    // 256 is the shortest text that gets cut, by a single character.
    border.updateBorderText(QString(300, QLatin1Char('t')), QStringLiteral("alt"), QString(256, QLatin1Char('b')));
    EXPECT_EQ(border.topText().size(), 255);
    EXPECT_EQ(border.alternateTopText(), QStringLiteral("alt"));
    EXPECT_EQ(border.bottomText().size(), 255);

    border.setTargetStaticRegion(QRect(50, 50, 300, 200));
    QSignalSpy closed(&border, &BorderWindow::userClosedCaptureRegionPreview);
    QWidget *widget = nativeWidgetOf(border);
    ASSERT_NE(widget, nullptr);
    struct Case
    {
        int mode;
        // The total since the spy was created, not the count for this mode: the 1 for Paused means
        // that it added nothing.
        int emitted;
    };
    for (const Case c : {Case{BorderWindow::Recording, 0}, Case{BorderWindow::Preview, 1}, Case{BorderWindow::Paused, 1}}) {
        border.setBorderMode(c.mode);
        // A new event for every mode, as being accepted is kept in the event. sendEvent delivers
        // it before returning, so there is no need to settle or to have the focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(widget, &escape);
        EXPECT_TRUE(escape.isAccepted()) << "mode " << c.mode;
        EXPECT_EQ(closed.count(), c.emitted) << "mode " << c.mode;
    }
}

TEST(BorderWindowInstanceTest, SingletonIsCreatedOnceAndInitialised)
{
    VIDORRA_REQUIRE_DISPLAY();
    BorderWindow *border = BorderWindow::instance();
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(BorderWindow::instance(), border);
    // The test does not call init() itself, so a handle here means that instance() has done so.
    EXPECT_NE(border->borderWindowHandle(), 0u);
    EXPECT_TRUE(border->isHidden());
    EXPECT_EQ(border->borderMode(), BorderWindow::Disabled);
}
