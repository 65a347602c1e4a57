// The capture-event library against the recorder's real server and waypoint
// store in this process: what an application sends with the library's facade
// lands in the recording's waypoint file, and the application hears the
// recording's state changes.
#include "core/TimeUtils.h"
#include "testsupport/TestSupport.h"
#include "waypoints/Client.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <tessaline/Facade.h>
#include <tessaline/FacadeObserver.h>

#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Calls arrive on the library's threads.
class StateLog : public Tessaline::FacadeObserver
{
public:
    void captureStarted() override { add("started"); }
    void capturePaused() override { add("paused"); }
    void captureResumed() override { add("resumed"); }
    void captureStopped() override { add("stopped"); }

    std::vector<std::string> states() const
    {
        std::lock_guard lock(mutex);
        return seen;
    }

private:
    void add(const char *state)
    {
        std::lock_guard lock(mutex);
        seen.emplace_back(state);
    }

    mutable std::mutex mutex;
    std::vector<std::string> seen;
};

// Spins the event loop, which serves the server, until the condition holds.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs && !condition(); waited += 10)
        QTest::qWait(10);
    return condition();
}

// The "timestamp" of the first waypoint of the file that carries an
// attribute with the value; -1 when there is none.
qint64 timestampOfWaypointWith(const QString &path, const QString &value)
{
    QXmlStreamReader reader(TestSupport::readFile(path));
    qint64 timestamp = -1;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("waypoint"))
            timestamp = reader.attributes().value(QStringLiteral("timestamp")).toLongLong();
        else if (reader.name() == QLatin1String("attribute")
                 && reader.attributes().value(QStringLiteral("value")) == value)
            return timestamp;
    }
    return -1;
}

} // namespace

TEST(LibraryEndToEndTest, FacadeWaypointsLandInTheCaptureFileAndObserversFollowTheRecording)
{
    QTemporaryDir session;
    ASSERT_TRUE(session.isValid());

    // Wired as the main window wires them.
    Server server;
    Waypoints waypoints;
    QObject::connect(&server, &Server::clientConnected, &waypoints, &Waypoints::clientConnected);
    QObject::connect(&server, qOverload<Client *>(&Server::clientDisconnected), &waypoints, &Waypoints::clientDisconnected);
    QObject::connect(&server, &Server::clientReportedWaypoint, &waypoints, &Waypoints::clientReportedWaypoint);
    int reported = 0;
    QObject::connect(&server, &Server::clientReportedWaypoint, [&] { ++reported; });
    ASSERT_TRUE(server.listen());

    ASSERT_EQ(Tessaline::Facade::initialize(), Tessaline::NoError);
    StateLog observer;
    ASSERT_EQ(Tessaline::Facade::addObserver(&observer), Tessaline::NoError);
    // The answer to the library's state query follows its subscription.
    ASSERT_TRUE(waitUntil([] { return Tessaline::Facade::canStartCapture(); }));

    waypoints.setDirectoryPath(session.path());
    const quint64 startBeforeMs = TimeUtils::tickCount64();
    waypoints.recordingStarted();
    server.recordingStarted();
    const quint64 startAfterMs = TimeUtils::tickCount64();
    ASSERT_TRUE(waitUntil([&] { return observer.states().size() == 1; }));
    EXPECT_TRUE(Tessaline::Facade::isCapturing());

    QTest::qWait(50); // so that the waypoint's time is not the start's
    const quint64 sentBeforeMs = TimeUtils::tickCount64();
    Tessaline::Waypoint *waypoint = Tessaline::Facade::Waypoints::commandEntered(L"EXTRUDE");
    const quint64 sentAfterMs = TimeUtils::tickCount64();
    ASSERT_NE(waypoint, nullptr);
    ASSERT_EQ(Tessaline::Facade::waypointReached(waypoint), Tessaline::NoError);
    ASSERT_TRUE(waitUntil([&] { return reported == 1; }));

    const struct
    {
        std::function<void()> drive;
        const char *state;
    } steps[] = {
        {[&] { waypoints.recordingPaused(); server.recordingPaused(); }, "paused"},
        {[&] { waypoints.recordingResumed(); server.recordingResumed(); }, "resumed"},
        {[&] { server.recordingStopped(); waypoints.recordingStopped(); waypoints.recordingCompleted(); }, "stopped"},
    };
    size_t expected = 1;
    for (const auto &step : steps) {
        step.drive();
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return observer.states().size() == expected; })) << step.state;
        EXPECT_EQ(observer.states().back(), step.state);
    }
    EXPECT_EQ(observer.states().front(), "started");
    EXPECT_FALSE(Tessaline::Facade::isCapturing());

    EXPECT_EQ(Tessaline::Facade::removeObserver(&observer), Tessaline::NoError);
    EXPECT_EQ(Tessaline::Facade::cleanup(), Tessaline::NoError);

    // The library's tick, rebased onto the recording's start.
    const qint64 timestamp =
        timestampOfWaypointWith(session.filePath(QStringLiteral("waypoints_capture.xml")), QStringLiteral("EXTRUDE"));
    EXPECT_GE(timestamp, qint64(sentBeforeMs - startAfterMs));
    EXPECT_LE(timestamp, qint64(sentAfterMs - startBeforeMs));
}
