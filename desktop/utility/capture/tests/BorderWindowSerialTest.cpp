/*
 * Drives real frame windows on an X display with xdotool and checks the outcome from several
 * sides: the signals, the getters, and what the X server reports about geometry, stacking, focus
 * and pixels. The fixture gives each test its own initialised frame. A test sets a target and a
 * mode, lets the display settle, then sends input or reads the screen. The settling matters,
 * because the window changes and the input reach the frame through the X server and not within the
 * call that causes them.
 */
#include "capture/BorderNativeWindow.h"
#include "capture/BorderWindow.h"
#include "core/WindowSystemResources.h"
#include "platform/X11OverlayWindow.h"
#include "support/X11TestQueries.h"

#include "testsupport/TestSupport.h"
#include "testsupport/WindowManagerProcess.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Mouse input and stacking belong to the whole display: these cases run alone.
using namespace X11TestQueries;

namespace {

using TestSupport::xdotool;

// Presses the left button at from, moves to to in a few steps and releases.
bool drag(const QPoint &from, const QPoint &to, bool shift = false)
{
    // The whole gesture is one xdotool command chain, so shift is down before the press and stays
    // down until after the release.
    QStringList arguments;
    if (shift)
        arguments << "keydown" << "shift";
    arguments << "mousemove" << QString::number(from.x()) << QString::number(from.y()) << "sleep" << "0.1"
              << "mousedown" << "1";
    for (int step = 1; step <= 4; ++step) {
        // Each point is worked out from the start, so rounding does not add up and step 4 lands
        // exactly on the end. An offset of 40,30 passes 10,8, then 20,15 and 30,23.
        const QPoint at = from + (to - from) * step / 4;
        arguments << "sleep" << "0.05" << "mousemove" << QString::number(at.x()) << QString::number(at.y());
    }
    arguments << "sleep" << "0.1" << "mouseup" << "1";
    if (shift)
        arguments << "keyup" << "shift";
    const bool ok = xdotool(arguments);
    // The frame lives in this process and still has to handle the moves and the release before a
    // caller looks at the result.
    settle(150);
    return ok;
}

int whitePixels(const QRect &rect)
{
    const QImage image = WindowSystemResources::grabScreen(rect, false);
    int count = 0;
    // Only opaque pure white counts, so the blended edges of glyphs are left out. Callers ask
    // whether there is any at all, as the exact count depends on the font.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == qRgb(255, 255, 255);
    return count;
}

// Hands every event of the object it filters to a function.
class EventRecorder : public QObject
{
public:
    explicit EventRecorder(std::function<void(QEvent *)> onEvent) : onEvent(std::move(onEvent)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        onEvent(event);
        // False lets the event go on to the filtered object, so recording leaves its behaviour as
        // it was.
        return false;
    }

private:
    // Runs whenever the filtered object gets an event, so what it captures must live as long as
    // the filter is installed. The tests capture their own locals by reference.
    std::function<void(QEvent *)> onEvent;
};

// A window's id with its class, name and window-manager state as xprop
// reads them.
std::string describeWindow(unsigned long id)
{
    // Id 0 is answered without asking xprop, as it names no window whose properties could be read.
    if (id == 0)
        return "no window (the root)";
    QByteArray out;
    TestSupport::runProgram(QStringLiteral("xprop"),
                            {"-id", QString::number(id), "WM_CLASS", "WM_NAME", "WM_STATE", "_NET_SUPPORTING_WM_CHECK"},
                            &out);
    return std::to_string(id) + " (" + out.simplified().toStdString() + ")";
}

// The window the window manager calls active, as xprop reads it.
std::string activeWindowOfTheManager()
{
    QByteArray out;
    TestSupport::runProgram(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}, &out);
    return out.simplified().toStdString();
}

// Whether the window manager calls the window active: it has handled what
// came before the window got the focus, and so has no more say about it.
bool managerCallsActive(unsigned long id)
{
    const std::string active = activeWindowOfTheManager();
    // The text before the number ties the match to the start of the id: without it, 0x7 would also
    // match an answer ending in 0x1a00007.
    const std::string expected = "window id # 0x" + QString::number(qulonglong(id), 16).toStdString();
    // The length is compared first, because the subtraction would wrap around on a shorter answer.
    // An empty answer, as when xprop gives nothing, means not active, and a polling caller tries
    // again.
    return active.size() >= expected.size() && active.compare(active.size() - expected.size(), expected.size(), expected) == 0;
}

// Gives each test a new frame, so targets, modes and texts do not carry over from one test to the
// next. Without a display the test body is skipped.
class BorderWindowSerialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestSupport::hasDisplay())
            GTEST_SKIP() << "needs an X display (run via test.sh)";
        // The tests look the frame up on the X server by its handle, so a handle of 0 ends the
        // test here.
        border.init();
        ASSERT_NE(border.borderWindowHandle(), 0u);
    }

    std::unique_ptr<QWidget> showTarget(const QRect &rect)
    {
        auto widget = std::make_unique<QWidget>();
        widget->setWindowTitle(QStringLiteral("target"));
        widget->setStyleSheet(QStringLiteral("background: #3060a0"));
        widget->setGeometry(rect);
        widget->show();
        // Waits until the window is on screen, since callers use its id and its place at once. The
        // caller owns the widget, and the window goes when the pointer does.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        return widget;
    }

    // Constructed before SetUp runs, so also where there is no display; init() is reached only
    // with one.
    BorderWindow border;
};

} // namespace

TEST_F(BorderWindowSerialTest, DraggingReportsTheChangedRegion)
{
    const QRect region(400, 300, 300, 200);
    struct Case
    {
        const char *name;
        QRect region;
        QPoint grab;   // relative to the region's top-left
        QPoint offset;
        bool shift;
        QRect expected;
    };
    // The grab points lie 8 pixels outside the region, in the middle of the 16 pixel band: 308 is
    // 300 + 8. The point 60,-8 is between the corner handle and the top handle, so it moves the
    // region. In the shift case 250 - 50 = 200 high gives 200 * 1.6 = 320 wide.
    const Case cases[] = {
        {"right handle inward stops at 160", region, {308, 100}, {-250, 0}, false, QRect(400, 300, 160, 200)},
        {"bottom-right corner outward", region, {308, 208}, {40, 30}, false, QRect(400, 300, 340, 230)},
        {"moving by the top band", region, {60, -8}, {-100, 50}, false, QRect(300, 350, 300, 200)},
        {"shift on the bottom handle: height 200 makes it 320 wide", QRect(400, 300, 300, 250), {150, 258},
         {0, -50}, true, QRect(391, 300, 320, 200)},
    };
    for (const Case &c : cases) {
        // The cases share one frame, so each starts from a disabled one and does not build on the
        // region the last drag left.
        border.disable();
        border.setTargetStaticRegion(c.region);
        border.preview();
        settle();
        // Created after the setup, so that it counts what the drag causes and nothing from before.
        QSignalSpy changed(&border, &BorderWindow::userChangedCaptureRegion);
        const QPoint from = c.region.topLeft() + c.grab;
        ASSERT_TRUE(drag(from, from + c.offset, c.shift)) << c.name;
        // The drag makes four moves, yet the new region is reported once.
        ASSERT_EQ(changed.count(), 1) << c.name;
        EXPECT_EQ(changed.first().first().toRect(), c.expected) << c.name;
        EXPECT_EQ(border.targetRect(), c.expected) << c.name;
        // The window must have followed too: for the first case, 160x200 at 400,300 makes 192x232
        // at 384,284.
        EXPECT_EQ(geometry(border.borderWindowHandle()), c.expected.adjusted(-16, -16, 16, 16)) << c.name;
    }
}

TEST_F(BorderWindowSerialTest, EscapeAfterAPressOnThePreviewedRegionClosesThePreview)
{
    WindowManagerProcess openbox;
    // The test is about who holds the focus, which needs a window manager that takes part in it.
    ASSERT_TRUE(openbox.start());
    // The user's application has the focus, and keeps it until the frame is
    // pressed; it gets it back once the frame is gone.
    auto application = showTarget(QRect(60, 60, 240, 160));
    const auto applicationId = WindowSystemResources::WindowHandle(application->winId());
    application->activateWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return X11OverlayWindow::inputFocus() == applicationId; }, 20000));

    const QRect region(400, 300, 300, 200);
    border.setTargetStaticRegion(region);
    const struct
    {
        const char *name;
        // The window manager puts the focus that the frame leaves on a
        // window of its own before the frame is gone (as openbox does when
        // it finds no window to fall back to).
        bool managerTakesTheFocus;
        // The window manager gets no processor for a while as the frame
        // goes (a busy machine), and handles its going only then.
        int managerStoppedMs;
    } cases[] = {{"the frame has the focus when it goes", false, 0},
                 {"the window manager has taken the focus when the frame goes", true, 0},
                 {"the window manager handles the frame's going 3 s late", false, 3000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs the application to have the focus at this point. The setup sees to that
        // for the first round, the wait at the end of the loop for the later ones.
        border.preview();
        settle();
        QSignalSpy closed(&border, &BorderWindow::userClosedCaptureRegionPreview);
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        // A signal that should not come can't be waited for, so this leaves it time to show up.
        settle(200);
        EXPECT_EQ(closed.count(), 0) << "Escape in another application is its own";

        // Region top 300 minus 8 is 292, the middle of the top band. The click does not move the
        // mouse, so the region stays as it is.
        ASSERT_TRUE(xdotool({"mousemove", "550", "292", "click", "1"}));
        // Escape goes to whichever window has the focus, so sending it sooner could still reach
        // the application.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return X11OverlayWindow::inputFocus() == border.borderWindowHandle(); }, 20000));
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return closed.count() == 1; }, 20000));
        // Takes the focus off the frame after Escape has been reported but before disable(), so
        // the frame no longer holds it when it goes.
        if (c.managerTakesTheFocus) {
            const auto manager = X11OverlayWindow::windowManagerWindow();
            ASSERT_NE(manager, 0u);
            ASSERT_TRUE(X11OverlayWindow::setInputFocus(manager));
            ASSERT_TRUE(TestSupport::waitUntil([&] { return X11OverlayWindow::inputFocus() == manager; }, 20000));
        }
        // Stopped before disable(), so the manager can't react to the frame's going until it is
        // resumed.
        if (c.managerStoppedMs)
            openbox.pause();
        border.disable();
        if (c.managerStoppedMs) {
            settle(c.managerStoppedMs);
            openbox.resume();
        }
        // Both conditions are needed: the focus may already be right while the manager has yet to
        // handle the change and could still move it.
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] { return X11OverlayWindow::inputFocus() == applicationId && managerCallsActive(applicationId); },
            20000))
            << "the focus is on " << describeWindow(X11OverlayWindow::inputFocus()) << ", the application is "
            << describeWindow(applicationId) << ", the frame " << border.borderWindowHandle() << "; "
            << activeWindowOfTheManager();
    }
}

TEST_F(BorderWindowSerialTest, RecordedRegionIgnoresTheMouse)
{
    const QRect region(400, 300, 300, 200);
    border.setTargetStaticRegion(region);
    border.resume();
    settle();
    QSignalSpy changed(&border, &BorderWindow::userChangedCaptureRegion);
    // Grabs the middle of the right band, 8 pixels outside the edge at 700. On a previewed region
    // the same gesture resizes it.
    ASSERT_TRUE(drag(QPoint(708, 400), QPoint(600, 400)));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(border.targetRect(), region);
}

TEST_F(BorderWindowSerialTest, ClickOnAWindowTargetsFrameFitsTheWindowTo16By10)
{
    auto target = showTarget(QRect(100, 100, 800, 600));
    const auto targetId = WindowSystemResources::WindowHandle(target->winId());
    // Read back from the X server, so the expected values build on the place the window really
    // got.
    const QRect before = geometry(targetId);
    border.setTargetWindow(targetId);
    border.resume();
    settle();
    // 8 pixels above the window is the middle of the frame's top band.
    ASSERT_TRUE(xdotool({"mousemove", QString::number(before.left() + 200), QString::number(before.top() - 8),
                         "click", "1"}));
    settle(200);
    // 600 high: 960 wide, the right edge at left + 961.
    const QRect expected(before.topLeft(), QPoint(before.left() + 961, before.bottom()));
    EXPECT_EQ(geometry(targetId), expected);
    EXPECT_EQ(border.targetRect(), expected);
    EXPECT_EQ(geometry(border.borderWindowHandle()), expected.adjusted(-16, -16, 16, 16));
    const QList<quint32> stacking = stackingTopFirst();
    // The list starts at the top, so a frame at index 3 has its window at index 4.
    EXPECT_EQ(stacking.indexOf(border.borderWindowHandle()) + 1, stacking.indexOf(targetId))
        << "the frame sits right above the window it was clicked for";
}

TEST_F(BorderWindowSerialTest, StackingFollowsTheModeAndTheTarget)
{
    auto target = showTarget(QRect(200, 200, 400, 300));
    // A second window, to tell a place just above the target from a place above everything.
    auto other = showTarget(QRect(700, 200, 300, 300));
    const auto targetId = WindowSystemResources::WindowHandle(target->winId());
    const quint32 frame = border.borderWindowHandle();

    border.setTargetWindow(targetId);
    border.preview();
    settle();
    QList<quint32> stacking = stackingTopFirst();
    EXPECT_EQ(stacking.indexOf(frame) + 1, stacking.indexOf(targetId)) << "previewed: just above the target";
    EXPECT_GT(stacking.indexOf(frame), stacking.indexOf(quint32(other->winId())));

    border.resume();
    settle();
    // value(0) gives 0 for an empty list, which is no window's id, so an empty answer fails the
    // check.
    EXPECT_EQ(stackingTopFirst().value(0), frame) << "recording: on top of everything";

    border.pause();
    // A region as large as the screen switches to the thin frame, so this checks its stacking
    // while paused.
    border.setTargetStaticRegion(QGuiApplication::primaryScreen()->geometry());
    settle();
    EXPECT_EQ(stackingTopFirst().value(0), frame) << "the thin frame is always on top";
}

// A region drawn beside the recorder: where its frame meets the recorder's
// window, the window stays above it, and a click on the window there (on
// its Record button) reaches the window, not the frame.
TEST_F(BorderWindowSerialTest, ARegionsFrameStaysBelowTheRecordersWindow)
{
    auto recorder = showTarget(QRect(300, 100, 300, 120));
    int presses = 0;
    EventRecorder counter([&](QEvent *event) { presses += event->type() == QEvent::MouseButtonPress; });
    recorder->installEventFilter(&counter);
    border.setRecorderWindow(recorder.get());
    QSignalSpy changed(&border, &BorderWindow::userChangedCaptureRegion);
    // The frame's top band lies over the window's lower edge.
    border.setTargetStaticRegion(QRect(250, 225, 400, 250));
    border.preview();
    settle();
    // Makes sure the two really overlap; otherwise the click below would prove nothing.
    ASSERT_TRUE(geometry(border.borderWindowHandle()).intersects(QRect(300, 100, 300, 120)));
    const QList<quint32> stacking = stackingTopFirst();
    EXPECT_LT(stacking.indexOf(quint32(recorder->winId())), stacking.indexOf(border.borderWindowHandle()));

    // 450,216 lies in the shared rows and in the middle of the top band, where the frame has its
    // top handle.
    ASSERT_TRUE(xdotool({"mousemove", "450", "216", "click", "1"}));
    settle(200);
    EXPECT_EQ(presses, 1) << "the click did not reach the window";
    EXPECT_EQ(changed.count(), 0);
    // The recorder's window is a local and goes before the fixture's frame, so the frame must let
    // go of it first.
    border.setRecorderWindow(nullptr);
}

TEST_F(BorderWindowSerialTest, TextsShowOnlyWhereTheyFitAndNeverInPreview)
{
    // A window target: no handle grips in the bands, only texts.
    const QRect region(400, 400, 200, 100);
    auto target = showTarget(region);
    const QRect topBand(region.left() - 16, region.top() - 16, region.width() + 32, 16);
    // bottom() is the last row inside the region, 499 here, so the band starts one below it at
    // 500.
    const QRect bottomBand(region.left() - 16, region.bottom() + 1, region.width() + 32, 16);
    // 60 wide letters have to share a band of 232 pixels, which is too little for them.
    const QString tooLong(60, QLatin1Char('W'));
    struct Case
    {
        const char *name;
        int mode;
        QString top, alternate, bottom;
        bool topShown, bottomShown;
    };
    const Case cases[] = {
        {"both fit", BorderWindow::Recording, "REC", "R", "00:05", true, true},
        {"too wide top falls back to the alternate", BorderWindow::Recording, tooLong, "R", "", true, false},
        {"nothing fits", BorderWindow::Recording, tooLong, tooLong, tooLong, false, false},
        {"no texts in preview", BorderWindow::Preview, "REC", "R", "00:05", false, false},
    };
    border.setTargetWindow(WindowSystemResources::WindowHandle(target->winId()));
    // The bands above are computed from the region, so they are right only if the window sits
    // exactly there.
    ASSERT_EQ(border.targetRect(), region);
    for (const Case &c : cases) {
        border.setBorderMode(c.mode);
        border.updateBorderText(c.top, c.alternate, c.bottom);
        settle(150);
        EXPECT_EQ(whitePixels(topBand) > 0, c.topShown) << c.name;
        EXPECT_EQ(whitePixels(bottomBand) > 0, c.bottomShown) << c.name;
    }
}

// The recording time changes the texts every second: only the bands that
// show them are repainted then, and nothing when the texts stay the same.
TEST_F(BorderWindowSerialTest, ATextChangeRepaintsOnlyTheTextBands)
{
    const QRect region(400, 400, 300, 200);
    auto target = showTarget(region);
    border.setTargetWindow(WindowSystemResources::WindowHandle(target->winId()));
    border.setBorderMode(BorderWindow::Recording);
    border.updateBorderText(QStringLiteral("Recording - 00:00:01"), QStringLiteral("R"), QString());
    // The frame's widget is not handed out, so it is looked up by type among the top-level
    // widgets.
    BorderNativeWindow *frame = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<BorderNativeWindow *>(widget))
            frame = candidate;
    }
    ASSERT_NE(frame, nullptr);
    // Collects the area of all repaints in the window's own coordinates, whereas whitePixels takes
    // screen coordinates.
    QRegion painted;
    int paints = 0;
    EventRecorder recorder([&](QEvent *event) {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
    });
    frame->installEventFilter(&recorder);
    // Shown and painted, and no repaint still on its way.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        // Done when at least one paint has been seen and a further 300 ms bring none. A late first
        // paint would otherwise be taken for one caused by a text change.
        const int before = paints;
        settle(300);
        return frame->isVisible() && paints > 0 && paints == before;
    }, 20000));
    paints = 0;
    painted = QRegion();

    border.updateBorderText(QStringLiteral("Recording - 00:00:01"), QStringLiteral("R"), QString());
    settle(150);
    EXPECT_EQ(paints, 0) << "the same texts";

    border.updateBorderText(QStringLiteral("Recording - 00:00:02"), QStringLiteral("R"), QString());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return paints > 0; }, 10000));
    const QRect window = frame->rect();
    const int band = border.borderWidth();
    EXPECT_TRUE(painted.intersects(QRect(0, 0, window.width(), band))) << "the top band";
    // Leaves out 20 rows at the top and bottom, 4 more than the band. In this 232 high window,
    // rows 20 to 211 must stay unpainted.
    EXPECT_FALSE(painted.intersects(window.adjusted(0, 20, 0, -20))) << "nothing between the text rows";
    settle(150);
    EXPECT_TRUE(whitePixels(QRect(region.left() - band, region.top() - band, region.width() + 2 * band, band)) > 0);
    // The frame belongs to the fixture and outlives the recorder and the counters it writes to.
    frame->removeEventFilter(&recorder);
}

TEST_F(BorderWindowSerialTest, Screenshots)
{
    auto target = showTarget(QRect(660, 120, 520, 380));
    border.setTargetStaticRegion(QRect(120, 560, 480, 300));
    border.updateBorderText(QStringLiteral("Paused - drag the frame or its handles"), QStringLiteral("Paused"),
                            QStringLiteral("00:00:12"));
    border.pause();
    settle(200);
    // 120 - 16 = 104, 560 - 16 = 544, 480 + 32 = 512 and 300 + 32 = 332.
    EXPECT_EQ(geometry(border.borderWindowHandle()), QRect(104, 544, 512, 332));

    BorderWindow second;
    // SetUp initialises the fixture's frame only, so this one needs its own call.
    second.init();
    second.setTargetWindow(WindowSystemResources::WindowHandle(target->winId()));
    second.updateBorderText(QStringLiteral("Recording - click the frame to fit the window to 16:10"),
                            QStringLiteral("Recording"), QStringLiteral("00:01:05"));
    second.resume();
    settle(300);
    // Puts a paused region and a recorded window, with their texts, into one picture. The looks
    // are for a person to judge; the test itself asserts the first frame's geometry.
    saveScreenshot(QStringLiteral("border-window"));
}
