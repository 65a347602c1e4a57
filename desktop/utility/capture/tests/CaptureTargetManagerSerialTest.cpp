/*
 * Runs CaptureTargetManager against real windows that ForeignWindows puts on the display, and
 * checks which window it lists, selects and reports, and which rectangle it would record. Signal
 * spies count the reports while the cases change the mode, the selection and the windows
 * themselves. The counts add up over a case, so its steps depend on their order. ForeignWindows
 * takes its descriptions bottom to top, whereas the manager lists targets front to back, so the
 * indexes of the two run opposite ways.
 */
#include "capture/CaptureTargetManager.h"

#include "support/ForeignWindows.h"
#include "testsupport/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

// Target lists and the front-most window belong to the whole display: these
// cases run alone.
using Mode = CaptureTargetManager::CaptureMode;
using WindowSystemResources::ApplicationWindowInfo;
using WindowSystemResources::WindowHandle;

namespace {

// The listed windows, front to back.
QList<ApplicationWindowInfo> listedTargets(const CaptureTargetManager &manager)
{
    QList<ApplicationWindowInfo> list;
    ApplicationWindowInfo info;
    // The list has no length check here: the first index past its end must give a null handle, or
    // this loop would not stop.
    for (int i = 0; !manager.targetAt(i, info).isNull(); ++i)
        list.append(info);
    return list;
}

// Gives the window carried by one captureTargetChanged report, 0 standing for no window. The
// report must exist, so callers assert the count first.
WindowHandle changedWindow(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<WindowHandle>();
}

} // namespace

TEST(CaptureTargetManagerSerialTest, ListsOtherProcessesWindowsAndReportsSelectionsInWindowMode)
{
    VIDORRA_REQUIRE_DISPLAY();
    const QRect lowerRect(40, 50, 300, 200), upperRect(400, 60, 320, 240);
    // Held by pointer so that the windows can be taken away in mid-test, while the manager still
    // has one of them selected.
    auto windows = std::make_unique<ForeignWindows>(QList<ForeignWindows::Description>{
        {QStringLiteral("lower"), lowerRect}, {QStringLiteral("upper"), upperRect}});
    ASSERT_TRUE(windows->ok()) << windows->error().toStdString();
    const WindowHandle lower = windows->window(0), upper = windows->window(1);

    CaptureTargetManager manager;
    QSignalSpy changed(&manager, &CaptureTargetManager::captureTargetChanged);
    manager.refreshTargets();
    const QList<ApplicationWindowInfo> targets = listedTargets(manager);
    // Exactly two: any further window listed on the display fails the case here, before the
    // indexes below are used.
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].window, upper) << "front to back";
    EXPECT_EQ(targets[0].title, QStringLiteral("upper"));
    EXPECT_EQ(targets[0].pid, windows->pid());
    EXPECT_EQ(targets[1].window, lower);
    EXPECT_EQ(manager.targetPID({lower}), windows->pid());
    EXPECT_EQ(manager.findTarget({upper}), CaptureTargetManager::TargetHandle{upper});

    // Outside window mode a selection is silent, and so is the switch itself.
    manager.setCaptureMode(Mode::StaticRegion);
    manager.setSelectedTarget({lower});
    EXPECT_EQ(manager.selectedTarget().window, lower);
    EXPECT_EQ(manager.selectedTarget().title, QStringLiteral("lower"));
    EXPECT_EQ(manager.targetWindowRect(), lowerRect);
    // The selection made in region mode survives the switch and at once becomes the region to
    // capture, still without a report.
    manager.setCaptureMode(Mode::TargetWindow);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(manager.hasValidTarget());
    EXPECT_EQ(manager.captureRegion(), lowerRect);
    EXPECT_EQ(manager.recordingGeometry(), lowerRect);

    manager.setCaptureTarget(upper);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changedWindow(changed, 0), upper);
    EXPECT_EQ(manager.selectedTarget().pid, windows->pid());
    EXPECT_EQ(manager.targetWindowRect(), upperRect);
    manager.setSelectedTargetByWID(upper);
    EXPECT_EQ(changed.count(), 1) << "the same window is no change";

    // The same window moved meanwhile (while another was in front, or by a
    // 16:10 fix): selected again, it is reported where it is now, as a move
    // followed would be, or a recording would keep its old place.
    QSignalSpy updated(&manager, &CaptureTargetManager::captureTargetUpdated);
    // From (400, 60) to (430, 100), the size unchanged.
    const QRect movedRect = upperRect.translated(30, 40);
    // With --sync xdotool returns only once the window has moved; without it the selection below
    // could still find the old place.
    ASSERT_TRUE(TestSupport::xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(upper),
                                      QString::number(movedRect.x()), QString::number(movedRect.y())}));
    manager.setSelectedTargetByWID(upper);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(0).toRect(), movedRect);
    EXPECT_EQ(manager.targetWindowRect(), movedRect);
    manager.setSelectedTargetByWID(upper);
    EXPECT_EQ(updated.count(), 1) << "a window that stayed is no change";

    // Moves the selection away from "upper" first, as choosing the window already selected would
    // report nothing. This is the second report, the choice by process the third.
    manager.setSelectedTarget({lower});
    manager.setSelectedTargetByPID(windows->pid()); // the process's first window, front to back
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changedWindow(changed, 2), upper);
    EXPECT_EQ(manager.selectedTarget().title, QStringLiteral("upper"));

    // The windows' process ends: the selection goes with the next rebuild.
    windows.reset();
    manager.refreshTargets();
    EXPECT_TRUE(listedTargets(manager).isEmpty());
    // Losing the selected window counts as a change too: a fourth report, carrying 0.
    ASSERT_EQ(changed.count(), 4);
    EXPECT_EQ(changedWindow(changed, 3), 0u);
    EXPECT_FALSE(manager.hasValidTarget());
    EXPECT_TRUE(manager.targetWindowRect().isNull());
}

TEST(CaptureTargetManagerSerialTest, FrontMostSelectionSkipsMinimisedWindows)
{
    VIDORRA_REQUIRE_DISPLAY();
    const struct
    {
        const char *name;
        QList<bool> minimised; // bottom to top
        // Counts in the order of the descriptions, so with two windows 1 is the upper one.
        int expected;          // index of the window selected, -1 for none
    } cases[] = {
        {"top one minimised", {false, true}, 0},
        {"none minimised", {false, false}, 1},
        {"all minimised", {true, true}, -1},
    };
    for (const auto &c : cases) {
        QList<ForeignWindows::Description> descriptions;
        // The windows stand 200 pixels apart and are 150 wide, so they never overlap: only
        // stacking order and minimising decide the choice.
        for (int i = 0; i < c.minimised.size(); ++i)
            descriptions.append({QStringLiteral("window %1").arg(i), QRect(20 + 200 * i, 20, 150, 100), Qt::darkCyan, c.minimised[i]});
        ForeignWindows windows(descriptions);
        ASSERT_TRUE(windows.ok()) << windows.error().toStdString();

        CaptureTargetManager manager;
        QSignalSpy changed(&manager, &CaptureTargetManager::captureTargetChanged);
        // Neither a mode nor a target list was set up before: this one call has to fill the list,
        // choose the window and switch the mode.
        manager.setSelectedTargetToFgWindow();
        // One report is due even when no window qualifies and nothing was selected before; it then
        // carries 0.
        ASSERT_EQ(changed.count(), 1) << c.name;
        if (c.expected < 0) {
            EXPECT_EQ(manager.captureMode(), Mode::NoCapture) << c.name;
            EXPECT_EQ(changedWindow(changed, 0), 0u) << c.name;
            EXPECT_FALSE(manager.hasValidTarget()) << c.name;
        } else {
            EXPECT_EQ(manager.captureMode(), Mode::TargetWindow) << c.name;
            EXPECT_EQ(changedWindow(changed, 0), windows.window(c.expected)) << c.name;
            EXPECT_EQ(manager.selectedTarget().window, windows.window(c.expected)) << c.name;
            // Minimised windows are passed over for the selection but stay in the list: with the
            // top one minimised, window 0 is selected and the count is still 2.
            EXPECT_EQ(manager.targetCount(), c.minimised.size()) << c.name;
        }
    }
}

TEST(CaptureTargetManagerSerialTest, WindowFillingTheWorkAreaIsRecordedInsideItsEdges)
{
    VIDORRA_REQUIRE_DISPLAY();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect small(100, 100, 200, 150);
    ForeignWindows windows({{QStringLiteral("full"), work}, {QStringLiteral("small"), small}});
    ASSERT_TRUE(windows.ok()) << windows.error().toStdString();

    CaptureTargetManager manager;
    manager.setCaptureMode(Mode::TargetWindow);
    manager.refreshTargets();
    manager.setSelectedTargetByWID(windows.window(0));
    // Two pixels come off each side: a work area of 1280 x 1000 at (0, 0) would be recorded as
    // 1276 x 996 at (2, 2).
    EXPECT_EQ(manager.recordingGeometry(), work.adjusted(2, 2, -2, -2));
    // The counterpart: a window smaller than the work area is recorded to its full size.
    manager.setSelectedTargetByWID(windows.window(1));
    EXPECT_EQ(manager.recordingGeometry(), small);
}
