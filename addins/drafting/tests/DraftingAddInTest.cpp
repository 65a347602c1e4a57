// The drafting host's extension module, loaded by the stand-in host from a
// script, against the recorder's real server and waypoint store: commands,
// variable changes typed by the user, documents and dialogs land once, with
// durations, in the recording's waypoint file; quick state changes of the
// recorder within one idle period end in the right state; unloading during
// a capture leaves nothing behind.
#include "DraftingHostRecorder.h"
#include "RecordedWaypoint.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(DraftingAddInTest, CommandsVariablesDocumentsAndDialogsLandOnceWithDurations)
{
    DraftingHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    ASSERT_TRUE(TestSupport::writeFile(recorder.folder(QStringLiteral("documents/plan.txt")), "walls\n"));
    const QStringList thumbnailsBefore = HostRecorder::thumbnailFilesLeft(QStringLiteral("DrThumbnail"));

    ASSERT_TRUE(recorder.startHost(QStringLiteral(
        "wait-for-file recording\n"
        "expect-command-line \"Vidorra Started\"\n"
        "command LINE 150\n"
        "command SETVAR 50\n"
        "command TESSALINE 50\n"
        "start-command ERASE\n"
        "cancel-command ERASE\n"
        "start-command MOVE\n"
        "fail-command MOVE\n"
        "set-setting ORTHOMODE 1\n"
        "set-setting ORTHOMODE 1\n"
        "set-setting ORTHOMODE 0 script\n"
        "set-setting *HIDDEN 5\n"
        "set-setting LTSCALE 2.5\n"
        "set-setting CLAYER Walls\n"
        "new-document Drawing1\n"
        "open-document plan.txt\n"
        "switch-document Drawing1\n"
        "save-document drawing1.txt\n"
        "close-document\n"
        "modal-dialog Options 400x300\n"
        "wait 100\n"
        "close-dialog Options\n"
        "modeless-dialog Layers 300x200\n"
        "close-dialog Layers\n"
        "wait-for-file stopped\n"
        "expect-command-line \"Vidorra Stopped\"\n"
        "command AFTER 50\n")));
    // The module registered the host product when it was loaded.
    ASSERT_TRUE(HostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1; }));

    recorder.startRecording();
    HostRecorder::settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("recording")));
    ASSERT_TRUE(HostRecorder::waitUntil([&] { return recorder.showRequests() == 1; }))
        << "the command TESSALINE shows the recorder";
    const QList<ExpectedWaypoint> expected = {
        {"Tools", {{"CommandName", "LINE"}}, true},
        // Typed by the user, changed, and not hidden: once each.
        {"Settings", {{"ORTHOMODE", "1"}}, false},
        {"Settings", {{"LTSCALE", "2.5"}}, false},
        {"Settings", {{"CLAYER", "Walls"}}, false},
        {"Files", {{"DocumentAction", "New"}, {"DocumentName", "Drawing1"}, {"DocumentPath", ""}}, false},
        {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "Drawing1"}}, false},
        {"Files", {{"DocumentAction", "Open"}, {"DocumentName", "plan.txt"}}, false},
        {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "plan.txt"}}, false},
        {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "Drawing1"}}, false},
        {"Files", {{"DocumentAction", "Save"}, {"DocumentName", "Drawing1"}}, false},
        {"Files", {{"DocumentAction", "Close"}, {"DocumentName", "Drawing1"}}, false},
        {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "plan.txt"}}, false},
        {"Dialogs", {{"DialogAction", "Modal"}, {"DialogTitle", "Options"}}, true},
        {"Dialogs", {{"DialogTitle", "Layers"}}, false},
        {"Dialogs", {{"DialogTitle", "Layers"}}, false},
    };
    ASSERT_TRUE(HostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1 + int(expected.size()); }))
        << describe(userWaypoints(recorder.captureFile())).toStdString();
    QTest::qWait(500);
    recorder.stopRecording();
    HostRecorder::settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("stopped")));
    EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();

    const QList<RecordedWaypoint> waypoints = userWaypoints(recorder.captureFile());
    expectWaypoints(waypoints, expected);
    if (waypoints.size() != expected.size())
        return;
    EXPECT_GE(waypoints.at(0).duration, 150) << "the command ran at least as long as the script ran it";
    const QString planPath = QDir(recorder.folder(QStringLiteral("documents"))).absoluteFilePath(QStringLiteral("plan.txt"));
    EXPECT_EQ(waypoints.at(6).attributes.value(QStringLiteral("DocumentPath")), planPath);
    const QString savedPath =
        QDir(recorder.folder(QStringLiteral("documents"))).absoluteFilePath(QStringLiteral("drawing1.txt"));
    EXPECT_EQ(waypoints.at(9).attributes.value(QStringLiteral("DocumentPath")), savedPath);
    const QString thumbnail = waypoints.at(9).attributes.value(QStringLiteral("DocumentThumbnail"));
    ASSERT_FALSE(thumbnail.isEmpty()) << describe(waypoints).toStdString();
    EXPECT_EQ(QImage(QDir(recorder.folder(QStringLiteral("session"))).absoluteFilePath(thumbnail)).size(), QSize(512, 512));
    EXPECT_EQ(HostRecorder::thumbnailFilesLeft(QStringLiteral("DrThumbnail")), thumbnailsBefore)
        << "the thumbnail's temporary file is removed";
}

TEST(DraftingAddInTest, StateChangesWithinOneIdlePeriodEndInTheLastWantedState)
{
    // While the host is busy the recorder starts, stops and starts again:
    // at the next idle call the module captures, once. Then, while
    // capturing, a stop and a start in one busy period stop the module
    // (the command still running is completed then) and start it again.
    DraftingHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    ASSERT_TRUE(recorder.startHost(QStringLiteral(
        "busy busy-first 6000\n"
        "expect-command-line \"Vidorra Started\"\n"
        "start-command LONG\n"
        "wait 100\n"
        "busy busy-second 6000\n"
        "expect-command-line \"Vidorra Stopped\"\n"
        "end-command LONG\n"
        "command SHORT 50\n"
        "wait-for-file end\n")));
    ASSERT_TRUE(HostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1; }));
    ASSERT_TRUE(HostRecorder::waitUntil(
        [&] { return QFile::exists(recorder.folder(QStringLiteral("documents/busy-first"))); }));
    recorder.startRecording(QStringLiteral("first"));
    recorder.stopRecording();
    recorder.startRecording(QStringLiteral("second"));
    ASSERT_TRUE(HostRecorder::waitUntil(
        [&] { return QFile::exists(recorder.folder(QStringLiteral("documents/busy-second"))); }));
    recorder.stopRecording();
    recorder.startRecording(QStringLiteral("third"));
    ASSERT_TRUE(HostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 3; }));
    QTest::qWait(500);
    recorder.stopRecording();
    HostRecorder::settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("end")));
    EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();

    EXPECT_TRUE(userWaypoints(recorder.captureFile(QStringLiteral("first"))).isEmpty());
    EXPECT_TRUE(userWaypoints(recorder.captureFile(QStringLiteral("second"))).isEmpty());
    // The module completes the running command when it stops; by then the
    // recorder records the third recording. The end of the command that
    // follows finds nothing pending, so it lands once.
    const QList<RecordedWaypoint> third = userWaypoints(recorder.captureFile(QStringLiteral("third")));
    expectWaypoints(third, {{"Tools", {{"CommandName", "LONG"}}, true}, {"Tools", {{"CommandName", "SHORT"}}, true}});
}

TEST(DraftingAddInTest, UnloadingDuringACaptureLosesAndLeaksNothing)
{
    // The host ends while the recording goes on, with a command running and
    // a modal dialog open: what was done lands; the running command's
    // waypoint is destroyed (the sanitizers of the host would see a leak),
    // and the host finds no reactor, idle handler, service or command left.
    DraftingHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    ASSERT_TRUE(recorder.startHost(QStringLiteral(
        "wait-for-file recording\n"
        "command LINE 50\n"
        "start-command RUNNING\n"
        "modal-dialog Options\n"
        "wait-for-file end\n")));
    ASSERT_TRUE(HostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1; }));
    recorder.startRecording();
    HostRecorder::settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("recording")));
    ASSERT_TRUE(HostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 2; }));
    QTest::qWait(500);
    ASSERT_TRUE(recorder.release(QStringLiteral("end")));
    EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();
    QTest::qWait(500);
    recorder.stopRecording();

    const QList<RecordedWaypoint> waypoints = userWaypoints(recorder.captureFile());
    // The host closes its dialogs as it shuts down, before the module goes.
    expectWaypoints(waypoints, {{"Tools", {{"CommandName", "LINE"}}, true},
                                {"Dialogs", {{"DialogAction", "Modal"}, {"DialogTitle", "Options"}}, true}});
}

TEST(DraftingAddInTest, AResumeWhileIdleIsNoStart)
{
    // The host comes up while a recording is paused: the module stays idle
    // when the recording resumes, and reports nothing until the next start.
    DraftingHostRecorder recorder;
    ASSERT_TRUE(recorder.listen());
    recorder.startRecording();
    recorder.pauseRecording();
    ASSERT_TRUE(recorder.startHost(QStringLiteral(
        "wait-for-file resumed\n"
        "command LINE 50\n"
        "new-document Drawing1\n"
        "wait-for-file end\n")));
    ASSERT_TRUE(HostRecorder::waitUntil([&] { return recorder.reportedWaypoints() >= 1; }));
    HostRecorder::settle();
    recorder.resumeRecording();
    HostRecorder::settle();
    ASSERT_TRUE(recorder.release(QStringLiteral("resumed")));
    QTest::qWait(1500);
    recorder.stopRecording();
    ASSERT_TRUE(recorder.release(QStringLiteral("end")));
    EXPECT_EQ(recorder.waitForHost(), 0) << recorder.hostErrors().toStdString();
    EXPECT_EQ(recorder.reportedWaypoints(), 1) << describe(userWaypoints(recorder.captureFile())).toStdString();
}

TEST(DraftingAddInTest, WithoutItsResourceLibraryTheModuleRefusesToStart)
{
    // The module alone in a folder: it says what is missing and answers
    // the SDK's error, so the host does not load it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString lonely = folder.filePath(QStringLiteral("DrTessaline.dxm"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRTESSALINE_MODULE), lonely));
    QProcess host;
    host.start(QStringLiteral(DRAFTORA_HOST), {QStringLiteral("--addin"), lonely});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 2);
    const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("DrTessalineRes.so not found"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("(3)"))) << errors.toStdString();
}
