// Web pages that use the local HTTP interface as the product's pages do, run
// in real browsers (headless Chromium and Firefox) against the recorder
// started as ./run.sh starts it. The pages come over https from a page server
// on this machine: one on the allow-list ("IPC/AllowedOrigins"), one not.
// From the allowed origin the script-tag (JSONP) road and the fetch road
// control a recording of a terminal in front and store a waypoint in it; from
// the other origin, and through a rebound host name, nothing is answered and
// nothing happens.
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "ui/tests/support/TargetTerminal.h"
#include "ui/tests/support/TestBrowser.h"
#include "ui/tests/support/TestCertificates.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;

// pages/page-server.py: the test pages over https, and what they report.
class PageServer
{
public:
    PageServer(const TestCertificates &certificates)
    {
        const QString portFile = results.filePath(QStringLiteral("port"));
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("python3"),
                      {sourceDir + QStringLiteral("/desktop/utility/ui/tests/pages/page-server.py"),
                       sourceDir + QStringLiteral("/desktop/utility/ui/tests/pages"), results.path(),
                       certificates.certificate(), certificates.key(), portFile});
        TestSupport::waitUntil([&] { return QFileInfo::exists(portFile); }, 30000);
        port = TestSupport::readFile(portFile).toUShort();
    }
    ~PageServer()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }

    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }

    // The report a page posted under this name, waiting for it.
    QJsonObject waitForReport(const QString &name, int timeoutMs) const
    {
        const QString path = results.filePath(name);
        TestSupport::waitUntil([&] { return QFileInfo::exists(path); }, timeoutMs);
        return QJsonDocument::fromJson(TestSupport::readFile(path)).object();
    }

    QTemporaryDir results;
    QProcess process;
    quint16 port = 0;
};

// One step of a page and the answer it must get ("error" for any failure).
struct Step
{
    const char *step;
    const char *answer;
};

// The session folders the recorder has made so far in its data folder.
QStringList sessionFolders(const QString &data)
{
    return QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Every waypoint file of every session folder (raw or processed), as one text.
QString storedWaypoints(const QString &data)
{
    QString text;
    QDirIterator files(data, {QStringLiteral("waypoints*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        text += QString::fromUtf8(TestSupport::readFile(files.next()));
    return text;
}

class WebBrowsersSerialTest : public ::testing::TestWithParam<TestBrowser::Kind>
{
};

} // namespace

TEST_P(WebBrowsersSerialTest, OnlyTheAllowedOriginReachesTheRecorder)
{
    // Everything this needs is installed by scripts/install-deps and started
    // by scripts/test-env: a missing piece is a failure, not a reason to skip.
    ASSERT_TRUE(TestSupport::hasDisplay()) << "needs an X display (run via test.sh)";
    const TestBrowser::Kind kind = GetParam();
    const QString browserName = TestBrowser::name(kind);

    TestCertificates certificates;
    ASSERT_TRUE(certificates.isValid()) << "openssl could not make the test certificates";
    PageServer allowed(certificates);
    PageServer foreign(certificates);
    ASSERT_NE(allowed.port, 0);
    ASSERT_NE(foreign.port, 0);

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
        settings.setValue(QStringLiteral("IPC/AllowedOrigins"), allowed.origin());
        settings.setValue(QStringLiteral("1.0/Options/localDataPath"), data.path());
        // The session folders are read after the recorder has moved on; the
        // processing of a saved recording would remove its raw files once its
        // package is made, unless the user keeps local copies.
        settings.setValue(QStringLiteral("1.0/Options/keepLocalCopies"), true);
    }
    // The recorder's desktop has a window manager, as a user's has.
    RunShRecorder recorder(program, sourceDir);
    recorder.useWindowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("ready"), 90000)) << RecorderState::current(port).toStdString();

    // What the user records while the pages control the recorder: a terminal
    // in front (a headless browser has no window).
    TargetTerminal terminal(recorder);
    ASSERT_TRUE(terminal.start(QStringLiteral("http://127.0.0.1:%1").arg(port))) << terminal.error().toStdString();

    // Both pages count as public web sites that the user has let reach this
    // machine, so that only the recorder tells them apart.
    TestBrowser browser(kind, certificates.authority(), {allowed.origin(), foreign.origin()});
    ASSERT_TRUE(browser.isReady()) << browser.error().toStdString();

    // One page load: the page takes the steps in order and reports each answer.
    int loads = 0;
    const auto load = [&](const PageServer &server, const QString &page, const std::vector<Step> &steps) {
        QStringList names;
        for (const Step &step : steps)
            names << QLatin1String(step.step);
        const QString name = QStringLiteral("%1-%2").arg(page).arg(++loads);
        const QString address = QStringLiteral("%1/%2.html?port=%3&appid=%4&name=%5&steps=%6")
                                    .arg(server.origin(), page).arg(port)
                                    .arg(QStringLiteral("browser-") + browserName, name, names.join(QLatin1Char(',')));
        EXPECT_TRUE(browser.open(address)) << name.toStdString();
        const QJsonObject report = server.waitForReport(name, 90000);
        browser.close();
        EXPECT_FALSE(report.isEmpty()) << name.toStdString() << ": the page reported nothing";
        for (const Step &step : steps) {
            const QString answer = report.value(QLatin1String(step.step)).toString();
            if (QLatin1String(step.answer) == QLatin1String("error"))
                EXPECT_TRUE(answer.startsWith(QLatin1String("error"))) << name.toStdString() << ' ' << step.step << ": " << answer.toStdString();
            else
                EXPECT_EQ(answer.toStdString(), step.answer) << name.toStdString() << ' ' << step.step;
        }
    };

    // Each road makes a recording long enough to be kept, with a pause and a
    // waypoint, and the raw waypoints of its session folder show them.
    for (const char *page : {"jsonp", "fetch"}) {
        SCOPED_TRACE(page);
        const QStringList before = sessionFolders(data.path());
        // The user's terminal in front, as when the user starts recording it:
        // the recorder pauses by itself while its target is behind.
        ASSERT_TRUE(terminal.activate());
        load(allowed, QLatin1String(page),
             {{"connect", "Connected"}, {"state", "ready"}, {"start", "started"}, {"submit", "Waypoint accepted"},
              {"wait", "waited"}, {"pause", "paused"}, {"resume", "resumed"}, {"stop", "stopped"}});
        EXPECT_TRUE(RecorderState::waitForEnd(recorder, port)) << RecorderState::current(port).toStdString();
        QStringList made = sessionFolders(data.path());
        for (const QString &folder : before)
            made.removeAll(folder);
        ASSERT_EQ(made.size(), 1) << made.join(QLatin1Char(' ')).toStdString();
        // Saved in the preview: queued for upload under the title given.
        EXPECT_EQ(RecorderState::queuedTitle(QDir(data.path()).filePath(made.first())),
                  QLatin1String(RecorderState::SavedTitle));
        const QString waypoints = QString::fromUtf8(
            TestSupport::readFile(QDir(data.path()).filePath(made.first() + QStringLiteral("/waypoints_capture.xml"))));
        for (const QString &expected : {QStringLiteral("<recording-started"), QStringLiteral("<recording-paused"),
                                        QStringLiteral("<recording-resumed"), QStringLiteral("<recording-stopped"),
                                        QStringLiteral("Browser %1-").arg(QLatin1String(page))})
            EXPECT_TRUE(waypoints.contains(expected)) << expected.toStdString() << " is not in " << waypoints.toStdString();
    }

    // Another origin reads nothing and changes nothing, although the recorder
    // has a target and would record.
    const QStringList foldersBefore = sessionFolders(data.path());
    const int firstForeignLoad = loads + 1;
    for (const char *page : {"jsonp", "fetch"}) {
        SCOPED_TRACE(page);
        load(foreign, QLatin1String(page), {{"connect", "error"}, {"state", "error"}, {"start", "error"}, {"submit", "error"},
                             {"show", "error"}, {"stop", "error"}});
    }
    // A rebound host name: the page of "rebind.test" is this recorder's own
    // port, so the browser sends no Origin; only the Host header tells.
    const QString rebound = QStringLiteral("http://rebind.test:%1/record/lesson/start?appid=rebound").arg(port);
    const QString logPath = RecorderState::logPath();
    const QString reboundRefusal = QStringLiteral("the host rebind.test:%1 is not this recorder").arg(port);
    EXPECT_TRUE(browser.open(rebound, {QStringLiteral("rebind.test=127.0.0.1")}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return TestSupport::readFile(logPath).contains(reboundRefusal.toUtf8()); }, 90000));
    browser.close();
    EXPECT_EQ(RecorderState::current(port), QStringLiteral("ready"));
    EXPECT_EQ(sessionFolders(data.path()), foldersBefore);
    // No waypoint of the foreign pages was stored. The files themselves
    // change meanwhile: the saved recordings are processed, which closes,
    // merges and removes their raw waypoint files.
    const QString waypointsAfter = storedWaypoints(data.path());
    int foreignLoad = firstForeignLoad;
    for (const char *page : {"jsonp", "fetch"}) {
        const QString name = QStringLiteral("Browser %1-%2").arg(QLatin1String(page)).arg(foreignLoad++);
        EXPECT_FALSE(waypointsAfter.contains(name)) << name.toStdString();
    }

    QProcess stopper;
    ASSERT_TRUE(recorder.startStopper(stopper));
    EXPECT_TRUE(stopper.waitForFinished(30000));
    EXPECT_TRUE(recorder.process().waitForFinished(30000));
    // The refusals are in the recorder's log.
    const QString log = QString::fromUtf8(TestSupport::readFile(logPath));
    EXPECT_TRUE(log.contains(QStringLiteral("from Origin %1 is not an allowed origin").arg(foreign.origin())));
    EXPECT_TRUE(log.contains(QStringLiteral("from Referer %1/").arg(foreign.origin())));
    EXPECT_TRUE(log.contains(reboundRefusal));
}

INSTANTIATE_TEST_SUITE_P(Browsers, WebBrowsersSerialTest, ::testing::Values(TestBrowser::Chromium, TestBrowser::Firefox),
                         [](const auto &info) { return TestBrowser::name(info.param).toStdString(); });
