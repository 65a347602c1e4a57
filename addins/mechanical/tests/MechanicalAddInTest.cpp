// The mechanical host's add-in, loaded by the stand-in host from a script,
// against the recorder's real server and waypoint store: what the user does
// in the host lands once, in order, in the recording's waypoint file; nothing
// while the recording is paused; the launch button, the interface resets,
// activation and deactivation leave the host as they should.
#include "HostEventLog.h"
#include "MechanicalHostRecorder.h"
#include "RecordedWaypoint.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void settle()
{
    HostRecorder::settle();
}

QStringList thumbnailFilesLeft()
{
    return HostRecorder::thumbnailFilesLeft(QStringLiteral("MclThumbnail"));
}

} // namespace

TEST(MechanicalAddInTest, HostActionsLandOnceAndInOrderWhileRecordingAndNothingWhilePaused)
{
    MechanicalHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    const QStringList thumbnailsBefore = thumbnailFilesLeft();

    ASSERT_TRUE(recorder.startHost(QStringLiteral(
        "wait-for-file recording\n"
        "new-document Part1\n"
        "type \"box 10 20 30\"\n"
        "command Sketch2DCmd 150\n"
        "start-command PartBoxCmd\n"
        "start-command Sketch2DCmd\n"
        "end-command Sketch2DCmd\n"
        "wait 100\n"
        "end-command PartBoxCmd\n"
        "modal-dialog Options 400x300\n"
        "wait 100\n"
        "close-dialog Options\n"
        "save-document part1.txt\n"
        "close-document\n"
        "wait-for-file paused\n"
        "new-document WhilePaused\n"
        "command PausedCmd 50\n"
        "modal-dialog Paused 300x200\n"
        "close-dialog Paused\n"
        "save-document paused-done.txt\n"
        "wait-for-file stopped\n"
        "close-document\n"),
        {QStringLiteral("--event-log"), recorder.folder(QStringLiteral("documents/events.txt"))}));
    // The add-in registered the host product when it was activated.
    ASSERT_TRUE(MechanicalHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1; }));

    recorder.startRecording();
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("recording")));
    const QList<ExpectedWaypoint> expected = {
        {"Files", {{"DocumentAction", "New"}, {"DocumentName", "Part1"}}, false},
        {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "Part1"}}, false},
        {"Tools", {{"CommandName", "Sketch2DCmd"}}, true},
        // The sketch inside the box command is not reported.
        {"Tools", {{"CommandName", "PartBoxCmd"}}, true},
        {"Dialogs", {{"DialogAction", "Modal"}, {"DialogTitle", "Options"}}, true},
        {"Files", {{"DocumentAction", "Save"}, {"DocumentName", "Part1"}}, false},
        {"Files", {{"DocumentAction", "Close"}, {"DocumentName", "Part1"}}, false},
    };
    const int expectedCount = int(expected.size());
    ASSERT_TRUE(MechanicalHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1 + expectedCount; }))
        << describe(userWaypoints(recorder.captureFile())).toStdString();

    recorder.pauseRecording();
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("paused")));
    ASSERT_TRUE(MechanicalHostRecorder::waitUntil(
        [&] { return QFileInfo::exists(recorder.folder(QStringLiteral("documents/paused-done.txt"))); }));
    QTest::qWait(500); // anything sent while paused would have arrived by now
    EXPECT_EQ(recorder.reportedWaypoints(), 1 + expectedCount) << "nothing is reported while paused";
    recorder.stopRecording();
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("stopped")));
    EXPECT_EQ(recorder.waitForHost(), 0) << "the host ended cleanly: no sink left advised, no leak\n"
                                         << recorder.hostErrors().toStdString();

    const QList<RecordedWaypoint> waypoints = userWaypoints(recorder.captureFile());
    const QString all = describe(waypoints);
    expectWaypoints(waypoints, expected);
    if (waypoints.size() != expected.size())
        return;
    EXPECT_GE(waypoints.at(3).duration, 100) << "the box command ran at least the script's wait";
    // The dialog's rectangle, at its opening and at its closing, is its
    // client area's place on the screen as the host placed it.
    const HostEvent *opened = findHostEvent(readHostEvents(recorder.folder(QStringLiteral("documents/events.txt"))),
                                            QStringLiteral("dialog-open"), QStringLiteral("Options"));
    ASSERT_TRUE(opened);
    const QString placed = opened->details.value(0);
    EXPECT_TRUE(placed.endsWith(QStringLiteral(",400,300"))) << placed.toStdString();
    EXPECT_FALSE(placed.startsWith(QStringLiteral("0,0,"))) << placed.toStdString();
    EXPECT_EQ(waypoints.at(4).allValues.value(QStringLiteral("DialogRectangle")), QStringList({placed, placed}))
        << all.toStdString();

    // The saved document's path and a readable thumbnail beside the file.
    const QString savedPath = QDir(recorder.folder(QStringLiteral("documents"))).absoluteFilePath(QStringLiteral("part1.txt"));
    EXPECT_EQ(waypoints.at(5).attributes.value(QStringLiteral("DocumentPath")), savedPath);
    EXPECT_EQ(waypoints.at(6).attributes.value(QStringLiteral("DocumentPath")), savedPath);
    const QString thumbnail = waypoints.at(5).attributes.value(QStringLiteral("DocumentThumbnail"));
    ASSERT_FALSE(thumbnail.isEmpty()) << all.toStdString();
    const QImage picture(QDir(recorder.folder(QStringLiteral("session"))).absoluteFilePath(thumbnail));
    EXPECT_EQ(picture.size(), QSize(320, 320));
    EXPECT_EQ(thumbnailFilesLeft(), thumbnailsBefore) << "the thumbnail's temporary file is removed";
}

TEST(MechanicalAddInTest, LaunchButtonResetsDeactivationAndASecondActivationInBothInterfaceStyles)
{
    const struct {
        const char *style;
        const char *script;
        int shows;
    } cases[] = {
        {"classic",
         "expect-toolbar-in-environment MclTessaline.LaunchVidorraToolbarIntName DrawingEnvironment\n"
         "expect-category MclTessaline.VidorraCmdCatIntName yes\n"
         // The rebuilt environment gets the toolbar back, found by the name it was made with.
         "reset-environments\n"
         "expect-toolbar-in-environment MclTessaline.LaunchVidorraToolbarIntName DrawingEnvironment\n"
         "reset-command-bars\n"
         "click \"Launch Vidorra\"\n"
         "wait-for-file shown\n"
         "deactivate-addin\n"
         "expect-category MclTessaline.VidorraCmdCatIntName no\n"
         // The button stays with the host but no longer reaches the add-in.
         "click \"Launch Vidorra\"\n"
         // A second activation in the same host session takes the button
         // definition the host kept: the toolbar's button reaches it again.
         "activate-addin again\n"
         "expect-category MclTessaline.VidorraCmdCatIntName yes\n"
         "expect-toolbar-in-environment MclTessaline.LaunchVidorraToolbarIntName DrawingEnvironment\n"
         "click \"Launch Vidorra\"\n"
         "wait-for-file shown-again\n"
         "deactivate-addin\n"
         "activate-addin again\n",
         2},
        {"ribbon",
         "expect-ribbon-button ZeroDoc MclTessaline.LaunchTessaline yes\n"
         "expect-ribbon-button Drawing MclTessaline.LaunchTessaline yes\n"
         "reset-ribbon\n"
         "expect-ribbon-button Part MclTessaline.LaunchTessaline yes\n"
         "click MclTessaline.LaunchTessaline\n"
         "wait-for-file shown\n"
         "deactivate-addin\n"
         "expect-ribbon-button ZeroDoc MclTessaline.LaunchTessaline no\n"
         "expect-ribbon-button Part MclTessaline.LaunchTessaline no\n"
         "expect-category MclTessaline.VidorraCmdCatIntName no\n"
         // Activated again, the add-in is back in the ribbon once the host
         // rebuilds it.
         "activate-addin again\n"
         "expect-category MclTessaline.VidorraCmdCatIntName yes\n"
         "reset-ribbon\n"
         "expect-ribbon-button Part MclTessaline.LaunchTessaline yes\n"
         "click MclTessaline.LaunchTessaline\n"
         "wait-for-file shown-again\n",
         2},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.style);
        MechanicalHostRecorder recorder;
        ASSERT_TRUE(recorder.listen());
        ASSERT_TRUE(recorder.startHost(QString::fromLatin1(each.script),
                                       {QStringLiteral("--interface-style"), QString::fromLatin1(each.style)}));
        ASSERT_TRUE(MechanicalHostRecorder::waitUntil([&] { return recorder.showRequests() == 1; }))
            << "the launch button shows the recorder";
        ASSERT_TRUE(recorder.release(QStringLiteral("shown")));
        ASSERT_TRUE(MechanicalHostRecorder::waitUntil([&] { return recorder.showRequests() == each.shows; }))
            << "after a second activation the button reaches the add-in again\n"
            << recorder.hostErrors().toStdString();
        ASSERT_TRUE(recorder.release(QStringLiteral("shown-again")));
        EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();
        EXPECT_EQ(recorder.showRequests(), each.shows);
    }
}

TEST(MechanicalAddInTest, CommandsAndDialogsStillOpenWhenARecordingEndsAreNotReportedInTheNext)
{
    MechanicalHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    ASSERT_TRUE(recorder.startHost(QStringLiteral(
        "wait-for-file first\n"
        "start-command LongCmd\n"
        "modal-dialog Options\n"
        "new-document First\n"
        "wait-for-file second\n"
        "close-dialog Options\n"
        "end-command LongCmd\n"
        "command ShortCmd 50\n"
        "save-document first.txt\n"
        "wait-for-file end\n")));
    ASSERT_TRUE(MechanicalHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1; }));

    recorder.startRecording(QStringLiteral("first"));
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("first")));
    // New and Activate of the document: the command and the dialog are open.
    ASSERT_TRUE(MechanicalHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 3; }));
    recorder.stopRecording();
    recorder.startRecording(QStringLiteral("second"));
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("second")));
    ASSERT_TRUE(MechanicalHostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 5; }))
        << describe(userWaypoints(recorder.captureFile(QStringLiteral("second")))).toStdString();
    QTest::qWait(500);
    recorder.stopRecording();
    settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("end")));
    EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();

    const QList<RecordedWaypoint> second = userWaypoints(recorder.captureFile(QStringLiteral("second")));
    const QString all = describe(second);
    ASSERT_EQ(second.size(), 2) << all.toStdString();
    EXPECT_EQ(second.at(0).attributes.value(QStringLiteral("CommandName")), QStringLiteral("ShortCmd")) << all.toStdString();
    EXPECT_EQ(second.at(1).attributes.value(QStringLiteral("DocumentAction")), QStringLiteral("Save")) << all.toStdString();
}

TEST(MechanicalAddInTest, DeactivationUnadvisesEverySinkAndAnswersTheFirstFailure)
{
    // The application events refuse to let go: deactivation reports that,
    // and still takes its other sinks off the host.
    MechanicalHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    ASSERT_TRUE(recorder.startHost(QStringLiteral("deactivate-addin fails\n"
                                                  "expect-category MclTessaline.VidorraCmdCatIntName no\n"),
                                   {QStringLiteral("--refuse-unadvise"), QStringLiteral("application")}));
    EXPECT_EQ(recorder.waitForHost(), 4) << "the host saw one sink left behind";
    const QString errors = recorder.hostErrors();
    EXPECT_TRUE(errors.contains(QStringLiteral("still advised after deactivation: application events\n")))
        << errors.toStdString();
}
