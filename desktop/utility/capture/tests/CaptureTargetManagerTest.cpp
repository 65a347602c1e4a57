/*
 * Checks the parts of CaptureTargetManager that need no window on the display: the static region,
 * the cached window rectangle, the connected processes and the answers for unknown targets. The
 * capture mode runs through most of it, deciding whether a new rectangle is reported or only
 * stored and whether there is a valid target. Every manager starts fresh, so no state passes
 * between cases. Only the first case asks for a display, because it measures the primary screen.
 */
#include "capture/CaptureTargetManager.h"

#include "testsupport/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

using Mode = CaptureTargetManager::CaptureMode;

TEST(CaptureTargetManagerTest, StaticRegionGeometryAndReports)
{
    VIDORRA_REQUIRE_DISPLAY();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        QRect region;
        // False for the whole screen and for the whole work area, even where a panel makes the
        // latter smaller than the screen.
        bool partial;
        // What is recorded: a region that is not partial loses two pixels on each side, a partial
        // one stays as it is. One column less than the screen is enough to be partial.
        QRect geometry;
    } cases[] = {
        {screen, false, QRect(QPoint(screen.left() + 2, screen.top() + 2), QPoint(screen.right() - 2, screen.bottom() - 2))},
        {work, false, work.adjusted(2, 2, -2, -2)},
        {QRect(10, 20, 300, 200), true, QRect(10, 20, 300, 200)},
        {screen.adjusted(0, 0, -1, 0), true, screen.adjusted(0, 0, -1, 0)},
    };
    for (const auto &c : cases) {
        CaptureTargetManager manager;
        // The mode has to come before the region, since outside region mode setStaticRegion()
        // reports nothing.
        manager.setCaptureMode(Mode::StaticRegion);
        QSignalSpy changed(&manager, &CaptureTargetManager::captureRegionChanged);
        EXPECT_TRUE(manager.setStaticRegion(c.region));
        EXPECT_EQ(manager.isStaticRegionPartial(), c.partial);
        EXPECT_EQ(manager.recordingGeometry(), c.geometry);
        // The inset shows in recordingGeometry() only; captureRegion() and the signal keep the
        // region as it was set.
        EXPECT_EQ(manager.captureRegion(), c.region);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toRect(), c.region);
    }
}

TEST(CaptureTargetManagerTest, RegionOutsideRegionModeIsStoredSilently)
{
    CaptureTargetManager manager;
    QSignalSpy regionChanged(&manager, &CaptureTargetManager::captureRegionChanged);
    QSignalSpy updated(&manager, &CaptureTargetManager::captureTargetUpdated);
    const QRect region(5, 6, 70, 80);
    manager.setStaticRegion(region);
    EXPECT_EQ(regionChanged.count(), 0);
    EXPECT_EQ(manager.recordingGeometry(), region) << "no mode records the static region";
    // With no mode set the two getters differ: recordingGeometry() falls back to the stored
    // region, captureRegion() stays null.
    EXPECT_TRUE(manager.captureRegion().isNull());

    manager.updateWindowRegion(QRect(1, 2, 30, 40)); // cached, not reported outside window mode
    EXPECT_EQ(updated.count(), 0);
    // Switching the mode keeps the cached rectangle, so the same one sent again is compared with
    // it and found equal.
    manager.setCaptureMode(Mode::TargetWindow);
    manager.updateWindowRegion(QRect(1, 2, 30, 40));
    EXPECT_EQ(updated.count(), 0) << "the cached rectangle is no change";
    // One pixel wider is already a change.
    manager.updateWindowRegion(QRect(1, 2, 31, 40));
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(0).toRect(), QRect(1, 2, 31, 40));
    EXPECT_EQ(manager.targetWindowRect(), QRect(1, 2, 31, 40));
    EXPECT_EQ(regionChanged.count(), 0);
}

TEST(CaptureTargetManagerTest, ValidTargetDependsOnTheMode)
{
    CaptureTargetManager manager;
    EXPECT_FALSE(manager.hasValidTarget());
    manager.setCaptureMode(Mode::StaticRegion);
    EXPECT_FALSE(manager.hasValidTarget()) << "null region";
    manager.setStaticRegion(QRect(QPoint(10, 10), QPoint(10, 10))); // one pixel
    EXPECT_TRUE(manager.hasValidTarget());
    // The right edge lies left of the left one: QRect counts both corners in, so the width is 5 -
    // 10 + 1 = -4 and the region is unusable despite its height of 11.
    manager.setStaticRegion(QRect(QPoint(10, 10), QPoint(5, 20)));
    EXPECT_FALSE(manager.hasValidTarget());
    manager.setCaptureMode(Mode::TargetWindow);
    EXPECT_FALSE(manager.hasValidTarget()) << "no window selected";
    manager.setCaptureMode(Mode::NoCapture);
    // A usable region does not help here, as without a capture mode no target is valid.
    manager.setStaticRegion(QRect(0, 0, 50, 50));
    EXPECT_FALSE(manager.hasValidTarget());
}

TEST(CaptureTargetManagerTest, ConnectedProcessesAreReportedOnceEach)
{
    CaptureTargetManager manager;
    QSignalSpy connected(&manager, &CaptureTargetManager::targetConnected);
    QSignalSpy disconnected(&manager, &CaptureTargetManager::targetDisconnected);
    manager.setTargetConnected(42, true);
    manager.setTargetConnected(42, true);
    manager.setTargetConnected(7, true);
    manager.setTargetConnected(0, true);
    manager.setTargetConnected(99, false); // never connected
    // 42, 7 and 0 once each; the repeated 42 is silent.
    EXPECT_EQ(connected.count(), 3);
    EXPECT_EQ(disconnected.count(), 0);
    // The list keeps the order of connection, and removing a process below leaves the others in
    // place.
    EXPECT_EQ(manager.connectedPids(), (QList<WindowSystemResources::PID>{42, 7, 0}));
    EXPECT_TRUE(manager.isTargetConnected(42));
    EXPECT_FALSE(manager.isTargetConnected(0)) << "pid 0 is recorded but names no process";
    EXPECT_FALSE(manager.isTargetConnected(99));

    manager.setTargetConnected(42, false);
    manager.setTargetConnected(42, false);
    ASSERT_EQ(disconnected.count(), 1);
    EXPECT_EQ(disconnected.at(0).at(0).value<WindowSystemResources::PID>(), 42u);
    EXPECT_FALSE(manager.isTargetConnected(42));
    EXPECT_EQ(manager.connectedPids(), (QList<WindowSystemResources::PID>{7, 0}));
}

TEST(CaptureTargetManagerTest, UnlistedHandlesAndIndexesGiveNothing)
{
    CaptureTargetManager manager;
    // Filled with stale values on purpose: a failed targetAt() must clear the caller's struct, not
    // just return a null handle.
    WindowSystemResources::ApplicationWindowInfo info(QStringLiteral("stale"), 5, 6);
    EXPECT_TRUE(manager.targetAt(0, info).isNull());
    EXPECT_TRUE(info.title.isEmpty());
    EXPECT_EQ(info.pid, 0u);
    EXPECT_EQ(info.window, 0u);
    // The list was never refreshed and is empty, so an unknown window id gives a null handle and
    // pid 0.
    EXPECT_TRUE(manager.findTarget({1234}).isNull());
    EXPECT_EQ(manager.targetPID({1234}), 0u);
    manager.setSelectedTarget({}); // a null handle changes nothing
    EXPECT_EQ(manager.selectedTarget().window, 0u);
}
