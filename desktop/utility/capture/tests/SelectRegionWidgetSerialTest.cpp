/*
 * Drives a real SelectRegionWidget on an X display with xdotool and checks the rectangles and
 * pixels it delivers. A test sets the options, calls start() to place the pointer and open the
 * selection, then sends mouse or key input and reads the widget's state or its signals. Input
 * travels through the X server, so each step is followed by a short wait that lets the event loop
 * deliver it.
 */
#include "capture/SelectRegionWidget.h"
#include "support/X11TestQueries.h"

#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Mouse, keyboard focus and the pointer belong to the whole display: these
// cases run alone.
using namespace X11TestQueries;

namespace {

// Returns xdotool's own result, but waits in either case. Without the wait, the assertions that
// follow could run before this process has handled the events xdotool caused.
bool xdotoolSettled(const QStringList &arguments)
{
    const bool ok = TestSupport::xdotool(arguments);
    settle(100);
    return ok;
}

QStringList moveTo(const QPoint &point)
{
    return {"mousemove", QString::number(point.x()), QString::number(point.y())};
}

QRect desktop()
{
    return QGuiApplication::primaryScreen()->virtualGeometry();
}

class SelectRegionWidgetSerialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (!TestSupport::hasDisplay())
            GTEST_SKIP() << "needs an X display (run via test.sh)";
    }

    // A plain coloured window, with a native child in its top-left quarter.
    std::unique_ptr<QWidget> showWindow(const QRect &rect, const QColor &colour)
    {
        auto widget = std::make_unique<QWidget>();
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        widget->setPalette(palette);
        auto *child = new QWidget(widget.get());
        // Gives the child an X window of its own. Otherwise Qt would paint it into its parent's
        // window and the server would have no child to report under the mouse.
        child->setAttribute(Qt::WA_NativeWindow);
        child->setGeometry(0, 0, rect.width() / 2, rect.height() / 2);
        child->setAutoFillBackground(true);
        palette.setColor(QPalette::Window, colour.darker());
        child->setPalette(palette);
        widget->setGeometry(rect);
        widget->show();
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        settle(100);
        return widget;
    }

    // Starts a selection with the pointer at the point.
    void start(const QPoint &pointer)
    {
        ASSERT_TRUE(xdotoolSettled(moveTo(pointer)));
        selector.selectRegion();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector));
        settle(150);
        ASSERT_TRUE(selector.isActive());
    }

    // GoogleTest builds a new fixture for each test, so options set in one test do not reach the
    // next; loops inside a test do share this widget.
    SelectRegionWidget selector;
};

} // namespace

TEST_F(SelectRegionWidgetSerialTest, WindowUnderTheMouseIsOfferedAndADragSelects)
{
    const QRect windowRect(200, 150, 400, 300);
    auto window = showWindow(windowRect, QColor(40, 160, 90));
    selector.setMinimumSelectionSize(QSize(160, 100));
    selector.setSnapEnabled(true);
    selector.setSnapAspectRatio(QSize(16, 10));
    start(QPoint(500, 400));
    // The child covers x 200 to 399 and y 150 to 299. The pointer at (500, 400) is outside it, so
    // the whole window is offered.
    EXPECT_EQ(selector.hoverRectangle(), windowRect);
    ASSERT_TRUE(xdotoolSettled(moveTo(QPoint(250, 200))));
    EXPECT_EQ(selector.hoverRectangle(), QRect(200, 150, 200, 150)) << "its child under the mouse";

    QRect selected;
    QImage grabbed, outside;
    QObject::connect(&selector, &SelectRegionWidget::regionSelected, [&](const QRect &rect) {
        selected = rect;
        grabbed = selector.grabRegion(rect).toImage();
        // Starts ten columns before the desktop's right edge and is 20 wide, so the last ten
        // columns lie on no screen.
        outside = selector.grabRegion(QRect(desktop().right() - 9, 0, 20, 10)).toImage();
    });
    // Snapping is enabled, but Shift is not held, so the 16:10 ratio is not applied. The height
    // 400 - 300 + 1 = 101 already exceeds the minimum of 100 and stays.
    ASSERT_TRUE(xdotoolSettled({"mousemove", "450", "300", "mousedown", "1", "mousemove", "520", "360", "mousemove",
                                "560", "400"}));
    // 111 wide: grown to the minimum width.
    EXPECT_EQ(selector.dragRectangle(), QRect(450, 300, 160, 101));
    saveScreenshot(QStringLiteral("select-region-drag"));
    ASSERT_TRUE(xdotoolSettled({"mouseup", "1"}));
    EXPECT_EQ(selected, QRect(450, 300, 160, 101));
    EXPECT_FALSE(selector.isActive());
    EXPECT_FALSE(selector.isVisible());

    ASSERT_EQ(grabbed.size(), QSize(160, 101));
    EXPECT_EQ(grabbed.pixel(0, 0), qRgb(40, 160, 90)) << "the frozen screen's pixels";
    EXPECT_EQ(grabbed.pixel(159, 100), qRgb(0, 0, 0)) << "the desktop beside the window";
    ASSERT_EQ(outside.size(), QSize(20, 10));
    EXPECT_EQ(outside.pixel(19, 9), qRgb(0, 0, 0)) << "beyond every screen: black";
}

TEST_F(SelectRegionWidgetSerialTest, ShiftSnapsTheDragWhenAllowed)
{
    struct Case
    {
        bool snapAllowed;
        QRect expected;
    };
    // 300 x 300 dragged downward with Shift held: 16:10 gives 300 x 187.
    for (const Case &c : {Case{true, QRect(100, 100, 300, 187)}, Case{false, QRect(100, 100, 300, 300)}}) {
        selector.setSnapEnabled(c.snapAllowed);
        selector.setSnapAspectRatio(QSize(16, 10));
        QSignalSpy selected(&selector, &SelectRegionWidget::regionSelected);
        start(QPoint(100, 100));
        // Shift goes down before the button and comes up after it, so it is held for the whole
        // drag. Pressing it must not cancel the selection as an ordinary key does.
        ASSERT_TRUE(xdotoolSettled({"keydown", "shift", "mousedown", "1", "mousemove", "250", "250", "mousemove", "399",
                                    "399", "mouseup", "1", "keyup", "shift"}));
        ASSERT_EQ(selected.count(), 1);
        EXPECT_EQ(selected.first().first().toRect(), c.expected) << "snap allowed: " << c.snapAllowed;
    }
}

TEST_F(SelectRegionWidgetSerialTest, KeyboardSelects)
{
    selector.setMinimumSelectionSize(QSize(16, 16));
    QSignalSpy selected(&selector, &SelectRegionWidget::regionSelected);
    start(QPoint(700, 600));
    // The first Return fixes the anchor at (700, 600) and the arrows move the opposite corner. The
    // result is 31x21, above the 16x16 minimum, so it is not enlarged.
    QStringList keys = {"key", "Return"};
    for (int i = 0; i < 30; ++i)
        keys << "Right";
    for (int i = 0; i < 20; ++i)
        keys << "Down";
    ASSERT_TRUE(xdotoolSettled(keys));
    EXPECT_EQ(QCursor::pos(), QPoint(730, 620)) << "each arrow key moves the pointer by a pixel";
    saveScreenshot(QStringLiteral("select-region-keyboard"));
    ASSERT_TRUE(xdotoolSettled({"key", "Return"}));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toRect(), QRect(QPoint(700, 600), QPoint(730, 620)));

    // Enter, Enter with nothing under the mouse on a single screen: the whole desktop.
    start(QPoint(1200, 1000));
    EXPECT_FALSE(selector.hoverRectangle().isValid());
    // The pointer does not move between the two presses, yet the result is the desktop and not a
    // rectangle grown to the 16x16 minimum.
    ASSERT_TRUE(xdotoolSettled({"key", "Return", "Return"}));
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.last().first().toRect(), desktop());
}

TEST_F(SelectRegionWidgetSerialTest, EscapeOrAnyOtherKeyCancels)
{
    for (const char *key : {"Escape", "a"}) {
        // New spies in each round count that round alone, while the same widget is opened again
        // after being cancelled.
        QSignalSpy canceled(&selector, &SelectRegionWidget::canceled);
        QSignalSpy selected(&selector, &SelectRegionWidget::regionSelected);
        start(QPoint(640, 512));
        ASSERT_TRUE(xdotoolSettled({"key", key}));
        EXPECT_EQ(canceled.count(), 1) << key;
        EXPECT_EQ(selected.count(), 0) << key;
        EXPECT_FALSE(selector.isVisible()) << key;
    }
}

TEST_F(SelectRegionWidgetSerialTest, FlashDelaysTheResultAndIgnoresEscape)
{
    selector.setFlashOnAccept(true);
    QSignalSpy selected(&selector, &SelectRegionWidget::regionSelected);
    QSignalSpy canceled(&selector, &SelectRegionWidget::canceled);
    start(QPoint(300, 300));
    ASSERT_TRUE(xdotoolSettled({"mousedown", "1", "mousemove", "400", "380"}));
    QElapsedTimer clock;
    // Release and Escape go out in one command so that Escape arrives while the flash is still
    // running. The signal must not have come yet, since wait() below only notices a new emission.
    ASSERT_TRUE(xdotoolSettled({"mouseup", "1", "key", "Escape"}));
    clock.start();
    EXPECT_EQ(selected.count(), 0) << "still flashing";
    EXPECT_EQ(canceled.count(), 0);
    ASSERT_TRUE(selected.wait(5000));
    EXPECT_EQ(selected.first().first().toRect(), QRect(QPoint(300, 300), QPoint(400, 380)));
    EXPECT_EQ(canceled.count(), 0) << "Escape during the flash does nothing";
}

TEST_F(SelectRegionWidgetSerialTest, HeldArrowKeyStepsUntilReleased)
{
    start(QPoint(500, 500));
    // Sends events straight to the widget because the test has to choose the auto-repeat flag
    // itself.
    auto send = [&](QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(&selector, &event);
    };
    send(QEvent::KeyPress, false);
    settle(30);
    EXPECT_EQ(QCursor::pos(), QPoint(501, 500)) << "one pixel at once";
    // A repeating key arrives as release and press pairs marked as auto-repeat. Such a release
    // must not stop the movement, and the pointer has to keep stepping during the wait although no
    // further event is sent.
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
    QTest::qWait(400);
    const int moved = QCursor::pos().x() - 501;
    EXPECT_GE(moved, 2) << "one pixel per step while repeating";
    send(QEvent::KeyRelease, false);
    settle(30);
    const QPoint stopped = QCursor::pos();
    QTest::qWait(200);
    EXPECT_EQ(QCursor::pos(), stopped) << "no steps after the release";
    EXPECT_EQ(stopped.y(), 500);
    selector.cancel();
}
