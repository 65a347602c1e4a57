// Each add-in in its stand-in host, run as a program of its own against the
// recorder program (started as ./run.sh starts it, on a private display with
// a window manager): the user shows the recorder from the host, records the
// host's window, works in the host (documents, views, commands, settings,
// dialogs), pauses, resumes and stops; the recording's waypoint file must
// hold exactly what the add-in reports, with the times of the host's own
// record of the user's actions, and nothing where it reports nothing. The
// host's document pictures take a few frames to make, as a large model's
// do, so a report stamped after its thumbnail rather than at its event is
// off by more than a frame. What
// differs between the add-ins is data (AddInRun); the road is one.
#include "HostEventLog.h"
#include "RecordedWaypoint.h"

#include "core/Preferences.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace {

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;

// One frame of the recording (10 frames a second): how far a waypoint's time
// may be from the host's time of the action.
constexpr qint64 FrameMs = 100;
// What making a document's picture takes in the host.
constexpr int ThumbnailDelayMs = 250;

qint64 monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A waypoint the add-in must report: its category and attributes, the host
// action whose time it carries ("ACTION NAME", the occurrence-th of them)
// and, for one with a duration, the action that ends it.
struct ExpectedReport {
    const char *category;
    QMap<QString, QString> attributes;
    const char *at;
    int occurrence = 1;
    const char *until = nullptr;
};

// One add-in with its host. The script parts run while recording, while
// paused, after the resume and after the stop.
struct AddInRun {
    const char *name;
    QString hostProgram;
    // Options that load the add-in; "@" stands for the scratch folder.
    QStringList hostOptions;
    // The user shows the recorder from the host.
    const char *launch;
    const char *recording;
    const char *paused;
    const char *resumed;
    const char *stopped;
    QList<ExpectedReport> expected;
    // Names that must appear in no waypoint.
    QStringList neverReported;
    // Dialogs are reported with their rectangle on the screen (rather than
    // their client area at 0,0).
    bool windowRectangles = false;
    // A modal dialog's closing carries its rectangle on the screen too (not
    // an all-zero one): the client area, as at its opening, though the window
    // manager has framed the dialog in between.
    bool closingRectangles = false;
};

void PrintTo(const AddInRun &run, std::ostream *out)
{
    *out << run.name;
}

const QList<AddInRun> &addInRuns()
{
    static const QList<AddInRun> runs = {
        {"Mechanical",
         QStringLiteral(MECHALON_HOST),
         {QStringLiteral("--addin"), QStringLiteral(MCLTESSALINE_MODULE), QStringLiteral("--class-id"),
          QStringLiteral("{C31D818B-2578-4EB8-8787-59308D41F8BE}"), QStringLiteral("--install-path"),
          QStringLiteral("@/install")},
         "click \"Launch Vidorra\"\n",
         "new-document Part1\n"
         "type \"box 10 20 30\"\n"
         "new-view Side\n"
         "switch-view Default\n"
         "command Sketch2DCmd 150\n"
         "start-command PartBoxCmd\n"
         "start-command Sketch2DCmd\n"
         "end-command Sketch2DCmd\n"
         "wait 100\n"
         "end-command PartBoxCmd\n"
         "modal-dialog Options 400x300\n"
         "wait 100\n"
         "close-dialog Options\n"
         "modeless-dialog Browser 300x200\n"
         "close-dialog Browser\n"
         "save-document part1.txt\n"
         // Off and on again in one host session: reported again at once.
         "deactivate-addin\n"
         "command WhileInactive 50\n"
         "activate-addin again\n"
         "command Extrude 120\n"
         "close-document\n",
         "new-document WhilePaused\n"
         "command PausedCmd 50\n"
         "modal-dialog PausedDialog 300x200\n"
         "close-dialog PausedDialog\n"
         "save-document paused.txt\n"
         "close-document\n",
         "command Fillet 100\n",
         "new-document AfterStop\n"
         "command AfterStopCmd 50\n",
         {
             {"Files", {{"DocumentAction", "New"}, {"DocumentName", "Part1"}}, "document-new Part1"},
             {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "Part1"}}, "document-activate Part1"},
             {"Tools", {{"CommandName", "Sketch2DCmd"}}, "command-start Sketch2DCmd", 1, "command-end Sketch2DCmd"},
             // The sketch inside the box command is not reported.
             {"Tools", {{"CommandName", "PartBoxCmd"}}, "command-start PartBoxCmd", 1, "command-end PartBoxCmd"},
             {"Dialogs", {{"DialogAction", "Modal"}, {"DialogTitle", "Options"}}, "dialog-open Options", 1,
              "dialog-close Options"},
             {"Dialogs", {{"DialogAction", "ModelessOpen"}, {"DialogTitle", "Browser"}}, "dialog-open Browser"},
             {"Dialogs", {{"DialogAction", "ModelessClose"}, {"DialogTitle", "Browser"}}, "dialog-close Browser"},
             {"Files", {{"DocumentAction", "Save"}, {"DocumentName", "Part1"}}, "document-save Part1"},
             {"Tools", {{"CommandName", "Extrude"}}, "command-start Extrude", 1, "command-end Extrude"},
             {"Files", {{"DocumentAction", "Close"}, {"DocumentName", "Part1"}}, "document-close Part1"},
             {"Tools", {{"CommandName", "Fillet"}}, "command-start Fillet", 1, "command-end Fillet"},
         },
         {QStringLiteral("Side"), QStringLiteral("WhileInactive"), QStringLiteral("WhilePaused"),
          QStringLiteral("PausedCmd"), QStringLiteral("PausedDialog"), QStringLiteral("AfterStop")},
         true,
         true},

        {"Building",
         QStringLiteral(BILDARA_HOST),
         {QStringLiteral("--addin"), QStringLiteral(BILDARA_MANIFEST), QStringLiteral("--install-path"),
          QStringLiteral("@/install"), QStringLiteral("--journal"), QStringLiteral("@/documents/journal.txt")},
         "click \"Launch Vidorra\"\n",
         "new-document Plan\n"
         "type \"ground floor\"\n"
         "command Wall 300\n"
         "set-setting Units metric\n"
         "save-document plan.txt\n"
         // A view of the same document, then one of another document.
         "new-view Section 2\n"
         "new-document Site\n"
         "modeless-dialog Properties 300x200\n"
         "wait 100\n"
         "close-dialog Properties\n"
         "modal-dialog \"Print Setup\" 400x300\n"
         "wait 200\n"
         "close-dialog \"Print Setup\"\n",
         "command PausedCommand 50\n"
         "set-setting PausedSetting 2\n"
         "modeless-dialog PausedDialog 300x200\n"
         "close-dialog PausedDialog\n",
         "command Roof 200\n"
         "switch-document Plan\n"
         "close-document\n",
         "command AfterStop 50\n"
         "new-document AfterStopDocument\n",
         {
             {"Files", {{"DocumentAction", "New"}, {"DocumentName", "Plan"}}, "document-new Plan"},
             // Commands and settings come from the journal, at the pause and the stop.
             {"Tools", {{"CommandName", "Wall"}}, "command-start Wall", 1, "command-end Wall"},
             {"Settings", {{"Units", "metric"}}, "setting Units"},
             {"Files", {{"DocumentAction", "Save"}, {"DocumentName", "Plan"}}, "document-save Plan"},
             {"Files", {{"DocumentAction", "New"}, {"DocumentName", "Site"}}, "document-new Site"},
             {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "Site"}}, "document-activate Site"},
             {"Dialogs", {{"DialogAction", "ModelessOpen"}, {"DialogTitle", "Properties"}}, "dialog-open Properties"},
             {"Dialogs", {{"DialogAction", "ModelessClose"}, {"DialogTitle", "Properties"}}, "dialog-close Properties"},
             {"Dialogs", {{"DialogAction", "Modal"}, {"DialogTitle", "Print Setup"}}, "dialog-open Print Setup", 1,
              "dialog-close Print Setup"},
             {"Tools", {{"CommandName", "Roof"}}, "command-start Roof", 1, "command-end Roof"},
             {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "Plan"}}, "document-activate Plan", 2},
             {"Files", {{"DocumentAction", "Close"}, {"DocumentName", "Plan"}}, "document-close Plan"},
         },
         {QStringLiteral("PausedCommand"), QStringLiteral("PausedSetting"), QStringLiteral("PausedDialog"),
          QStringLiteral("AfterStop")},
         true},

        {"Drafting",
         QStringLiteral(DRAFTORA_HOST),
         {QStringLiteral("--addin"), QStringLiteral(DRTESSALINE_MODULE), QStringLiteral("--language"),
          QStringLiteral("de-DE")},
         "command TESSALINE 50\n",
         "expect-command-line \"Vidorra Started\"\n"
         "command LINE 150\n"
         "command SETVAR 50\n"
         "start-command ERASE\n"
         "cancel-command ERASE\n"
         "set-setting ORTHOMODE 1\n"
         "set-setting ORTHOMODE 0 script\n"
         "set-setting *HIDDEN 5\n"
         "new-document Drawing1\n"
         "open-document plan.txt\n"
         "new-view Layout1\n"
         "switch-document Drawing1\n"
         "save-document drawing1.txt\n"
         "modal-dialog Options 400x300\n"
         "wait 100\n"
         "close-dialog Options\n"
         "modeless-dialog Layers 300x200\n"
         "close-dialog Layers\n",
         // A pause changes nothing for this add-in.
         "command PAUSEDLINE 80\n",
         "close-document\n",
         "expect-command-line \"Vidorra Stopped\"\n"
         "command AFTER 50\n"
         "new-document AfterStop\n",
         {
             {"Tools", {{"CommandName", "LINE"}}, "command-start LINE", 1, "command-end LINE"},
             {"Settings", {{"ORTHOMODE", "1"}}, "setting ORTHOMODE"},
             {"Files", {{"DocumentAction", "New"}, {"DocumentName", "Drawing1"}}, "document-new Drawing1"},
             {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "Drawing1"}}, "document-activate Drawing1"},
             {"Files", {{"DocumentAction", "Open"}, {"DocumentName", "plan.txt"}}, "document-open plan.txt"},
             {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "plan.txt"}}, "document-activate plan.txt"},
             {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "Drawing1"}}, "document-activate Drawing1", 2},
             {"Files", {{"DocumentAction", "Save"}, {"DocumentName", "Drawing1"}}, "document-save Drawing1"},
             {"Dialogs", {{"DialogAction", "Modal"}, {"DialogTitle", "Options"}}, "dialog-open Options", 1,
              "dialog-close Options"},
             {"Dialogs", {{"DialogAction", "ModelessOpen"}, {"DialogTitle", "Layers"}}, "dialog-open Layers"},
             {"Dialogs", {{"DialogAction", "ModelessClose"}, {"DialogTitle", "Layers"}}, "dialog-close Layers"},
             {"Tools", {{"CommandName", "PAUSEDLINE"}}, "command-start PAUSEDLINE", 1, "command-end PAUSEDLINE"},
             {"Files", {{"DocumentAction", "Close"}, {"DocumentName", "Drawing1"}}, "document-close Drawing1"},
             {"Files", {{"DocumentAction", "Activate"}, {"DocumentName", "plan.txt"}}, "document-activate plan.txt", 2},
         },
         {QStringLiteral("SETVAR"), QStringLiteral("ERASE"), QStringLiteral("*HIDDEN"), QStringLiteral("TESSALINE"),
          QStringLiteral("Layout1"), QStringLiteral("AFTER"), QStringLiteral("AfterStop")}},
    };
    return runs;
}

// The recorder program on its private display with a window manager, its
// settings for this test, and a stand-in host with its add-in beside it.
class RecorderWithHost
{
public:
    RecorderWithHost()
        : port(LocalHttp::freePort()),
          recorder(program, sourceDir)
    {
        QDir(scratch.path()).mkpath(QStringLiteral("documents"));
        QDir(scratch.path()).mkpath(QStringLiteral("install"));
        QDir(scratch.path()).mkpath(QStringLiteral("data"));
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
        settings.setValue(QStringLiteral("1.0/Options/localDataPath"), folder(QStringLiteral("data")));
        settings.setValue(QStringLiteral("1.0/Options/recordAudio"), false);
        // The session folder is read after the recorder has processed it.
        settings.setValue(QStringLiteral("1.0/Options/keepLocalCopies"), true);
        settings.setValue(QStringLiteral("1.0/Options/showAspectRatioDialog"), false);
        recorder.useWindowManager(QStringLiteral("openbox"));
    }

    ~RecorderWithHost()
    {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(10000);
        }
    }

    QString folder(const QString &name) const { return scratch.filePath(name); }
    QString document(const QString &name) const { return folder(QStringLiteral("documents/") + name); }
    QString state() const { return RecorderState::current(port); }
    bool waitForState(const char *name, int timeoutMs = 60000) const
    {
        return RecorderState::waitFor(port, QLatin1String(name), timeoutMs);
    }
    bool request(const char *action) const
    {
        return LocalHttp::curl({QStringLiteral("http://127.0.0.1:%1/record/lesson/%2?appid=t").arg(port).arg(QLatin1String(action))})
            .startsWith("200");
    }

    bool startRecorder() { return recorder.start() && waitForState("ready", 90000); }

    // The host on the recorder's display, with the add-in, the script and
    // its own record of the user's actions.
    bool startHost(const AddInRun &run, const QString &script)
    {
        if (!TestSupport::writeFile(document(QStringLiteral("test.script")), script.toUtf8()))
            return false;
        QStringList options;
        for (QString option : run.hostOptions)
            options.append(option.replace(QLatin1Char('@'), scratch.path()));
        host.setProcessEnvironment(recorder.displayEnvironment());
        host.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        host.start(run.hostProgram, QStringList{QStringLiteral("--script"), document(QStringLiteral("test.script")),
                                                QStringLiteral("--documents"), folder(QStringLiteral("documents")),
                                                QStringLiteral("--event-log"), eventLog(),
                                                QStringLiteral("--thumbnail-delay"), QString::number(ThumbnailDelayMs)}
                                        + options);
        return host.waitForStarted(30000);
    }
    QString eventLog() const { return document(QStringLiteral("events.txt")); }

    // The script got as far as creating the file.
    bool reached(const QString &name, int timeoutMs = 120000)
    {
        return TestSupport::waitUntil(
            [&] { return QFileInfo::exists(document(name)) || host.state() == QProcess::NotRunning; }, timeoutMs)
            && QFileInfo::exists(document(name));
    }
    bool release(const QString &name) { return TestSupport::writeFile(document(name), QByteArray()); }

    int waitForHost()
    {
        if (!TestSupport::waitUntil([&] { return host.state() == QProcess::NotRunning; }, 120000))
            return -1;
        return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    }
    QString hostErrors() { return QString::fromLocal8Bit(host.readAllStandardError()); }

    // The recorder took the host's window as its target when the user
    // showed it from the host (its log names the host's process).
    bool targetsHost() const
    {
        const QString line = QStringLiteral("Request: select application %1").arg(host.processId());
        const QString log = RecorderState::logPath();
        return TestSupport::waitUntil([&] { return QString::fromUtf8(TestSupport::readFile(log)).contains(line); }, 60000);
    }

    // The host's main window in front again (the recorder came to the front).
    bool activateHost() const
    {
        QByteArray windows;
        if (!TestSupport::waitUntil(
                [&] {
                    return recorder.runOnDisplay(QStringLiteral("xdotool"),
                                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--pid"), QString::number(host.processId())},
                                                 &windows)
                        && !windows.trimmed().isEmpty();
                },
                30000))
            return false;
        const QString window = QString::fromLatin1(windows.split('\n').first().trimmed());
        return recorder.runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }

    // Waits until the recording is over and the recorder ready again (the
    // preview saved as a user saves it).
    bool waitForEnd() const { return RecorderState::waitForEnd(recorder, port); }

    // The session folder of the one recording made.
    QString sessionFolder() const
    {
        const QStringList folders = QDir(folder(QStringLiteral("data"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return folders.size() == 1 ? QDir(folder(QStringLiteral("data"))).filePath(folders.first()) : QString();
    }

    const quint16 port;

private:
    QTemporaryDir scratch;
    RunShRecorder recorder;
    QProcess host;
};

// Every waypoint of the session's waypoint files (the one written while
// recording and the one for late reports), product registrations aside.
QList<RecordedWaypoint> sessionWaypoints(const QString &sessionFolder)
{
    QList<RecordedWaypoint> all;
    for (const char *name : {"waypoints_capture.xml", "waypoints_capture_extra.xml"}) {
        const QString path = QDir(sessionFolder).filePath(QLatin1String(name));
        if (QFileInfo::exists(path))
            all += userWaypoints(path);
    }
    return all;
}

bool carries(const RecordedWaypoint &waypoint, const ExpectedReport &expected)
{
    if (waypoint.category != QLatin1String(expected.category))
        return false;
    for (auto each = expected.attributes.cbegin(); each != expected.attributes.cend(); ++each)
        if (waypoint.attributes.value(each.key()) != each.value())
            return false;
    return true;
}

const HostEvent *hostEvent(const QList<HostEvent> &events, const char *key, int occurrence, const HostEvent *after = nullptr)
{
    const QString text = QString::fromUtf8(key);
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const HostEvent *found = after;
    for (int each = 0; each < occurrence; ++each) {
        found = findHostEvent(events, text.left(space), text.mid(space + 1), found);
        if (!found)
            return nullptr;
    }
    return found;
}

class AddInRecorderSerialTest : public testing::TestWithParam<AddInRun>
{
};

} // namespace

TEST_P(AddInRecorderSerialTest, WhatTheUserDoesInTheHostLandsInTheRecordingWithTheHostsTimes)
{
    // Everything this needs is installed by scripts/install-deps and started
    // by scripts/test-env: a missing piece is a failure, not a reason to skip.
    ASSERT_TRUE(TestSupport::hasDisplay()) << "needs an X display (run via test.sh)";
    for (const char *tool : {"curl", "xdotool", "openbox"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " is not installed";
    const AddInRun &run = GetParam();

    RecorderWithHost setup;
    ASSERT_NE(setup.port, 0);
    ASSERT_TRUE(TestSupport::writeFile(setup.document(QStringLiteral("plan.txt")), "walls\n"));
    ASSERT_TRUE(setup.startRecorder()) << setup.state().toStdString();

    const QString script = QStringLiteral("create-file loaded\n") + QLatin1String(run.launch)
        + QStringLiteral("wait-for-file recording 600000\n") + QLatin1String(run.recording)
        + QStringLiteral("create-file recorded\nwait-for-file paused 600000\n") + QLatin1String(run.paused)
        + QStringLiteral("create-file paused-done\nwait-for-file resumed 600000\n") + QLatin1String(run.resumed)
        + QStringLiteral("create-file resumed-done\nwait-for-file stopped 600000\n") + QLatin1String(run.stopped);
    ASSERT_TRUE(setup.startHost(run, script));
    ASSERT_TRUE(setup.reached(QStringLiteral("loaded"))) << setup.hostErrors().toStdString();
    // Shown from the host, the recorder takes the host's window as its
    // target; the user brings the host back to the front and records it.
    ASSERT_TRUE(setup.targetsHost());
    ASSERT_TRUE(setup.activateHost());

    const qint64 startRequested = monotonicMs();
    ASSERT_TRUE(setup.request("start"));
    ASSERT_TRUE(setup.waitForState("started")) << setup.state().toStdString();
    const qint64 startSeen = monotonicMs();
    // The host's library hears the new state with every other client.
    QTest::qWait(1500);
    ASSERT_TRUE(setup.release(QStringLiteral("recording")));
    ASSERT_TRUE(setup.reached(QStringLiteral("recorded"))) << setup.hostErrors().toStdString();

    const qint64 pauseRequested = monotonicMs();
    ASSERT_TRUE(setup.request("pause"));
    ASSERT_TRUE(setup.waitForState("paused")) << setup.state().toStdString();
    QTest::qWait(1500);
    ASSERT_TRUE(setup.release(QStringLiteral("paused")));
    ASSERT_TRUE(setup.reached(QStringLiteral("paused-done"))) << setup.hostErrors().toStdString();

    ASSERT_TRUE(setup.request("resume"));
    ASSERT_TRUE(setup.waitForState("resumed")) << setup.state().toStdString();
    const qint64 pausedAtMost = monotonicMs() - pauseRequested;
    QTest::qWait(1500);
    ASSERT_TRUE(setup.release(QStringLiteral("resumed")));
    ASSERT_TRUE(setup.reached(QStringLiteral("resumed-done"))) << setup.hostErrors().toStdString();
    // Long enough to be kept.
    QTest::qWait(int(std::max<qint64>(0, 7000 - (monotonicMs() - startSeen - pausedAtMost))));

    ASSERT_TRUE(setup.request("stop"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const QString state = setup.state();
            return state == QLatin1String("stopped") || state == QLatin1String("ready");
        },
        60000));
    QTest::qWait(1500);
    ASSERT_TRUE(setup.release(QStringLiteral("stopped")));
    ASSERT_TRUE(setup.waitForEnd()) << setup.state().toStdString();
    EXPECT_EQ(setup.waitForHost(), 0) << "the host ended cleanly\n" << setup.hostErrors().toStdString();

    const QString session = setup.sessionFolder();
    ASSERT_FALSE(session.isEmpty());
    // Reports that arrive after the stop go to a file of their own, which
    // the recorder closes only when it processes the recording, just before
    // it writes the final waypoint file: read the files once that is there.
    ASSERT_TRUE(RecorderState::waitWhileProcessing(
        [&] { return QFileInfo::exists(QDir(session).filePath(QStringLiteral("waypoints.xml"))); }))
        << "the recording was not processed";
    const QList<RecordedWaypoint> recorded = sessionWaypoints(session);
    const std::string all = describe(recorded).toStdString();
    const QList<HostEvent> events = readHostEvents(setup.eventLog());

    // Each expected report once, and nothing else.
    EXPECT_EQ(recorded.size(), run.expected.size()) << all;
    QList<bool> used(recorded.size(), false);
    QList<QPair<const char *, qint64>> offsets;
    for (const ExpectedReport &expected : run.expected) {
        SCOPED_TRACE(expected.at);
        qsizetype match = -1;
        for (qsizetype index = 0; index < recorded.size() && match < 0; ++index)
            if (!used[index] && carries(recorded[index], expected))
                match = index;
        EXPECT_GE(match, 0) << "not reported\n" << all;
        if (match < 0)
            continue;
        used[match] = true;
        const RecordedWaypoint &waypoint = recorded[match];
        const HostEvent *at = hostEvent(events, expected.at, expected.occurrence);
        ASSERT_TRUE(at) << "not in the host's event log";
        // The waypoint's time is on the recording's time line (from its
        // start); the host's is on the shared clock: their difference is
        // the recording's start, the same for every waypoint.
        offsets.append({expected.at, at->tick - waypoint.timestamp});
        // A dialog's rectangle at its opening: the window's on the screen
        // where the add-in reports that, as the host placed it.
        if (run.windowRectangles && QByteArray(expected.at).startsWith("dialog-open")) {
            EXPECT_EQ(waypoint.allValues.value(QStringLiteral("DialogRectangle")).value(0), at->details.value(0)) << all;
        }
        if (expected.until) {
            const HostEvent *until = hostEvent(events, expected.until, 1, at);
            ASSERT_TRUE(until) << expected.until;
            if (run.closingRectangles && QByteArray(expected.until).startsWith("dialog-close")) {
                EXPECT_EQ(until->details.value(0).toStdString(), at->details.value(0).toStdString())
                    << "the host moved the dialog";
                EXPECT_EQ(waypoint.allValues.value(QStringLiteral("DialogRectangle")).join(u' ').toStdString(),
                          (at->details.value(0) + u' ' + until->details.value(0)).toStdString())
                    << all;
            }
            EXPECT_NEAR(double(waypoint.duration), double(until->tick - at->tick), double(FrameMs)) << all;
        } else {
            EXPECT_EQ(waypoint.duration, 0) << all;
        }
    }
    if (!offsets.isEmpty()) {
        QList<qint64> sorted;
        for (const auto &[key, offset] : offsets)
            sorted.append(offset);
        std::sort(sorted.begin(), sorted.end());
        const qint64 start = sorted.at(sorted.size() / 2);
        EXPECT_GE(start, startRequested - FrameMs) << "the recording started after it was asked to";
        EXPECT_LE(start, startSeen + FrameMs) << "the recording started before it was seen started";
        for (const auto &[key, offset] : offsets)
            EXPECT_NEAR(double(offset), double(start), double(FrameMs))
                << key << " is reported at another time than the host's\n" << all;
    }
    for (const QString &name : run.neverReported)
        EXPECT_FALSE(QString::fromStdString(all).contains(name)) << name.toStdString() << " is reported\n" << all;
}

INSTANTIATE_TEST_SUITE_P(AddIns, AddInRecorderSerialTest, testing::ValuesIn(addInRuns()),
                         [](const testing::TestParamInfo<AddInRun> &info) { return std::string(info.param.name); });

namespace {

// The mapped windows of the test's own display with that title, as xdotool finds them.
QStringList visibleWindows(const QString &title)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), title});
    if (!xdotool.waitForFinished(15000))
        return {};
    return QString::fromUtf8(xdotool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The recorder installed but not running as the building host starts: the
// add-in's library starts it with the installed start command, so the add-in
// starts too and its button is there; the button then shows the recorder,
// which started hidden.
TEST(AddInLaunchSerialTest, TheBuildingHostStartsTheRecorderThatWasNotRunningAndItsButtonShowsIt)
{
    ASSERT_TRUE(TestSupport::hasDisplay()) << "needs an X display (run via test.sh)";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    QTemporaryDir scratch;
    ASSERT_TRUE(QDir(scratch.path()).mkpath(QStringLiteral("documents")));
    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
        settings.setValue(QStringLiteral("1.0/Options/localDataPath"), scratch.filePath(QStringLiteral("data")));
    }
    // Installed as ./run.sh installs it: the library's start command names
    // the recorder program.
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    install.start(sourceDir + QStringLiteral("/scripts/install-local"), {QStringLiteral(VIDORRA_BUILD_DIR)});
    ASSERT_TRUE(install.waitForFinished(30000));
    ASSERT_EQ(install.exitCode(), 0);
    Preferences().setConfirmExitWhileUploading(false);
    ASSERT_TRUE(RecorderState::current(port).isEmpty()) << "no recorder runs";

    const QString documents = scratch.filePath(QStringLiteral("documents"));
    ASSERT_TRUE(TestSupport::writeFile(documents + QStringLiteral("/test.script"),
                                       "expect-addin started\n"
                                       "expect-button LaunchVidorraButton yes\n"
                                       "create-file started\n"
                                       "wait-for-file listening 120000\n"
                                       "click \"Launch Vidorra\"\n"
                                       "wait-for-file shown 120000\n"));
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    host.start(QStringLiteral(BILDARA_HOST),
               {QStringLiteral("--script"), documents + QStringLiteral("/test.script"), QStringLiteral("--documents"),
                documents, QStringLiteral("--addin"), QStringLiteral(BILDARA_MANIFEST), QStringLiteral("--install-path"),
                scratch.path(), QStringLiteral("--journal"), documents + QStringLiteral("/journal.txt")});
    ASSERT_TRUE(host.waitForStarted(30000));
    // The recorder the user ends below, however the test goes.
    struct StopRecorder {
        ~StopRecorder()
        {
            QProcess stopper;
            stopper.setProcessChannelMode(QProcess::ForwardedChannels);
            stopper.start(program, {QStringLiteral("-stop")});
            stopper.waitForFinished(60000);
        }
    } stopRecorder;

    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return QFileInfo::exists(documents + QStringLiteral("/started")) || host.state() == QProcess::NotRunning; },
        120000));
    ASSERT_TRUE(QFileInfo::exists(documents + QStringLiteral("/started")))
        << "the add-in started and made its button\n"
        << host.readAllStandardError().constData() << "\nthe library's log:\n"
        << TestSupport::readFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Tessaline.log")).constData();
    ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("ready"), 120000)) << "the library started the recorder";
    EXPECT_TRUE(visibleWindows(QStringLiteral("^Vidorra$")).isEmpty()) << "the recorder started hidden";

    ASSERT_TRUE(TestSupport::writeFile(documents + QStringLiteral("/listening"), QByteArray()));
    EXPECT_TRUE(TestSupport::waitUntil([] { return !visibleWindows(QStringLiteral("^Vidorra$")).isEmpty(); }, 60000))
        << "the button shows the recorder";
    ASSERT_TRUE(TestSupport::writeFile(documents + QStringLiteral("/shown"), QByteArray()));
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().constData();
}
