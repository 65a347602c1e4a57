// The recorder program, started as ./run.sh starts it and signed in, uploads
// a queued package to the stand-in upload service; killed (SIGKILL) in the
// middle of the upload and started again, it asks the service how far the
// upload got and sends only the chunks that are missing: every chunk reaches
// the service exactly once and the stored file is the package, byte for byte.
// Replies lost on the way, to a middle and to the last chunk, neither fail
// the upload nor send anything twice: the recorder asks the service.
#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "ui/tests/support/StoredRecording.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"
#include "upload/tests/support/SessionFolder.h"
#include "upload/tests/support/StandInUploadService.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include <qvwebservices/WebServicesManager.h>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using P = UploadPackage;

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;
constexpr int Chunks = 12;

// How often the service accepted each chunk, among the given event lines.
QMap<int, int> acceptedChunks(const QStringList &events)
{
    static const QRegularExpression accepted(QStringLiteral("^accepted chunk .* (\\d+)$"));
    QMap<int, int> counts;
    for (const QString &line : events)
        if (const auto match = accepted.match(line); match.hasMatch())
            ++counts[match.captured(1).toInt()];
    return counts;
}

// Queues a package of Chunks chunks, ready to upload, for the recorder to
// find in the settings; content is what its package.zip holds.
void queuePackage(SessionFolder &session, const QString &title, QByteArray &content)
{
    UploadManager manager;
    UploadPackage *package = manager.createPackage();
    session.fill(*package);
    package->setTitle(title);
    content = SessionFolder::writePackageFile(*package, qsizetype(Chunks - 1) * 262144 + 999);
    package->setState(P::readyToUpload);
    ASSERT_TRUE(manager.addPackage(package));
}

// The upload queue emptied, so that each case finds only its own package
// and leaves none behind.
void forgetQueuedPackages()
{
    ApplicationSettings().remove(QStringLiteral("Packages"));
}

// Waits until the service holds the whole package and the recorder knows
// it too, then ends the recorder: an exit before the recorder knows would
// ask the user whether to leave an upload unfinished.
void finishUpload(RunShRecorder &recorder, StandInUploadService &service)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.completedFile().isEmpty(); }, 300000))
        << service.events().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return StoredRecording::storedValue("state") == QLatin1String("uploadComplete"); }, 60000))
        << StoredRecording::storedValue("state").toStdString();
    EXPECT_TRUE(recorder.stop());
}

// Every chunk reached the service exactly once.
void expectEveryChunkOnce(const QStringList &events)
{
    const QMap<int, int> all = acceptedChunks(events);
    EXPECT_EQ(all.size(), Chunks);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "chunk " << it.key() << " was sent " << it.value() << " times";
}

// The file the service stored is the package, byte for byte.
void expectStoredPackage(StandInUploadService &service, const QByteArray &content)
{
    QFile stored(service.completedFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == content);
}

} // namespace

TEST(RecorderUploadResumeSerialTest, AKillMidUploadResumesFromTheServicesStatus)
{
    forgetQueuedPackages();
    // Signs this user in (the recorder restores the sign-in at its start)
    // and shares the installation file with the recorder.
    StandInUploadService service;
    // Slow replies: the kill lands while chunks are still on their way.
    ASSERT_TRUE(service.start({QStringLiteral("--slow"), QStringLiteral("700")}));
    ApplicationSettings().setValue(QStringLiteral("Web/Upload"), service.baseUrl());

    SessionFolder session;
    QByteArray content;
    ASSERT_NO_FATAL_FAILURE(queuePackage(session, QStringLiteral("Resumed"), content));

    // 1. The recorder starts the upload and is killed after a few chunks.
    int acceptedBeforeKill = 0;
    int linesBeforeRestart = 0;
    {
        RunShRecorder recorder(program, sourceDir);
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return acceptedChunks(service.events()).size() >= 3; }, 180000))
            << service.events().join(QLatin1Char('\n')).toStdString();
        const qint64 pid = recorder.programPid();
        ASSERT_NE(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        EXPECT_TRUE(recorder.process().waitForFinished(60000));
        // A reply on its way when the recorder died may still be logged.
        QTest::qWait(1500);
        const QStringList events = service.events();
        linesBeforeRestart = int(events.size());
        acceptedBeforeKill = int(acceptedChunks(events).size());
    }
    ASSERT_LT(acceptedBeforeKill, Chunks) << "the upload ended before the kill";

    // 2. Started again, it resumes where the service says it stopped.
    {
        RunShRecorder recorder(program, sourceDir);
        ASSERT_TRUE(recorder.start());
        ASSERT_NO_FATAL_FAILURE(finishUpload(recorder, service));
    }

    const QStringList events = service.events();
    const QStringList afterRestart = events.mid(linesBeforeRestart);
    // One upload: no new address, no new token.
    EXPECT_EQ(events.filter(QRegularExpression(QStringLiteral("^address "))).size(), 1);
    EXPECT_EQ(events.filter(QRegularExpression(QStringLiteral("^token "))).size(), 1);
    // The status the restarted recorder asked for names the chunks received.
    const QStringList status = afterRestart.filter(QRegularExpression(QStringLiteral("^status ")));
    ASSERT_FALSE(status.isEmpty()) << afterRestart.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(status.first().endsWith(QLatin1Char(' ') + QString::number(acceptedBeforeKill)))
        << status.first().toStdString() << " after " << acceptedBeforeKill << " chunks";
    // Every chunk exactly once; after the restart only those beyond the status.
    expectEveryChunkOnce(events);
    const QMap<int, int> resumed = acceptedChunks(afterRestart);
    ASSERT_FALSE(resumed.isEmpty());
    EXPECT_EQ(resumed.firstKey(), acceptedBeforeKill + 1);

    ASSERT_NO_FATAL_FAILURE(expectStoredPackage(service, content));

    forgetQueuedPackages();
}

TEST(RecorderUploadResumeSerialTest, LostRepliesNeitherFailTheUploadNorSendItTwice)
{
    forgetQueuedPackages();
    StandInUploadService service;
    // The service takes chunk 3 and the last chunk but their replies are lost.
    ASSERT_TRUE(service.start({QStringLiteral("--drop-reply"), QStringLiteral("chunk:2:1"),
                               QStringLiteral("--drop-reply"), QStringLiteral("chunk:%1:1").arg(Chunks - 1)}));
    ApplicationSettings().setValue(QStringLiteral("Web/Upload"), service.baseUrl());

    SessionFolder session;
    QByteArray content;
    ASSERT_NO_FATAL_FAILURE(queuePackage(session, QStringLiteral("Lost replies"), content));

    {
        RunShRecorder recorder(program, sourceDir);
        ASSERT_TRUE(recorder.start());
        // The stored state follows every change of the package's state.
        QStringList states;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QString state = StoredRecording::storedValue("state");
                if (states.isEmpty() || states.last() != state)
                    states.append(state);
                return state == QLatin1String("uploadComplete");
            },
            300000))
            << states.join(QLatin1Char(' ')).toStdString() << "\n"
            << service.events().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(states.contains(QStringLiteral("uploadFailed"))) << states.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(recorder.stop());
    }

    const QStringList events = service.events();
    EXPECT_EQ(events.filter(QRegularExpression(QStringLiteral("^dropped reply chunk"))).size(), 2);
    EXPECT_EQ(events.filter(QRegularExpression(QStringLiteral("^address "))).size(), 1);
    EXPECT_EQ(events.filter(QRegularExpression(QStringLiteral("^complete "))).size(), 1);
    // A chunk whose reply was lost may be sent once more by the network
    // layer; the service refuses that copy as already received.
    EXPECT_LE(events.filter(QRegularExpression(QStringLiteral("^service refused "))).size(), 2)
        << events.join(QLatin1Char('\n')).toStdString();
    expectEveryChunkOnce(events);
    ASSERT_NO_FATAL_FAILURE(expectStoredPackage(service, content));

    forgetQueuedPackages();
}

// Damaged values in the recorder's settings file, of several keys and
// spellings (the first is the line that stopped the recorder at every start:
// Qt read it as a polygon of two billion points), a stored count of queued
// packages far beyond those present, and damaged values in both settings
// files of the web-services library (its stored login, read at start, and
// its configuration): the recorder starts, names each key in its log, reads
// it as its default, and keeps the rest. The queued package, the sign-in and
// a preference survive; the package is uploaded.
TEST(RecorderUploadResumeSerialTest, DamagedSettingsValuesNeitherStopTheRecorderNorLoseTheRest)
{
    forgetQueuedPackages();
    StandInUploadService service;
    ASSERT_TRUE(service.start());
    ApplicationSettings().setValue(QStringLiteral("Web/Upload"), service.baseUrl());
    SessionFolder session;
    QByteArray content;
    ASSERT_NO_FATAL_FAILURE(queuePackage(session, QStringLiteral("Kept through damage"), content));
    {
        Preferences preferences;
        preferences.setConfirmExitWhileUploading(false);
        preferences.setCaptureKeyboardEvents(false);
        ApplicationSettings().setValue(QStringLiteral("Packages/List/1/description"), QStringLiteral("to be damaged"));
    }

    const QString file = ApplicationSettings().fileName();
    QByteArray text = TestSupport::readFile(file);
    const struct {
        const char *key;
        QByteArray line; // the damaged entry, as it stands in the file
    } damaged[] = {
        {"1.0/Packages/nextUntitled", "Packages\\nextUntitled=@DateTime(\\0\\0\\0V\\xd3\\x66!\\xcb)"},
        {"1.0/Packages/List/1/description",
         "Packages\\List\\1\\description=x, @Variant(\\0\\0\\0\\b\\x7f\\xff\\xff\\xff)"},
        {"1.0/Options/lastUsedCaptureRegion", "Options\\lastUsedCaptureRegion=@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)"},
        {"1.0/UploadsWindow/columnWidths", "UploadsWindow\\columnWidths=\\x40Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
        {"1.0/Update/updateMessage", "Update\\updateMessage=\"@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\""},
        {"1.0/Packages/List/size", "Packages\\List\\size=2147483647"},
    };
    for (const auto &entry : damaged) {
        const QString key = QString::fromLatin1(entry.key).mid(4).replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QRegularExpression existing(QStringLiteral("(?m)^") + QRegularExpression::escape(key)
                                          + QStringLiteral("=.*$"));
        QString edited = QString::fromLatin1(text);
        const QRegularExpressionMatch match = existing.match(edited);
        if (match.hasMatch())
            edited.replace(match.capturedStart(), match.capturedLength(), QString::fromLatin1(entry.line));
        else
            edited.replace(QStringLiteral("[1.0]\n"), QStringLiteral("[1.0]\n") + QString::fromLatin1(entry.line)
                                                         + QLatin1Char('\n'));
        text = edited.toLatin1();
    }
    // The web-services library's files: any damaged value of a section
    // was deserialized at the first read of the section.
    const std::vector<std::string> webFiles = Quorvane::WebServices::settingsFilePaths();
    ASSERT_EQ(webFiles.size(), 2u);
    const struct {
        QString file;
        const char *key;
        QByteArray section;
        QByteArray line;
    } webDamaged[] = {
        {QString::fromStdString(webFiles[0]), "Login/lastSeen", "[Login]\n",
         "lastSeen=@DateTime(\\0\\0\\0V\\xd3\\x66!\\xcb)"},
        {QString::fromStdString(webFiles[1]), "Consumer/note", "[Consumer]\n",
         "note=@Variant(\\0\\0\\0\\b\\x7f\\xff\\xff\\xff)"},
    };
    for (const auto &entry : webDamaged) {
        QByteArray web = TestSupport::readFile(entry.file);
        ASSERT_TRUE(web.contains(entry.section)) << entry.file.toStdString();
        web.replace(entry.section, entry.section + entry.line + '\n');
        ASSERT_TRUE(TestSupport::writeFile(entry.file, web));
    }
    // From here this process reads the files only after the recorder has.
    ASSERT_TRUE(TestSupport::writeFile(file, text));
    const QString logPath = RecorderState::logPath();
    const qsizetype logBefore = TestSupport::readFile(logPath).size();

    {
        RunShRecorder recorder(program, sourceDir);
        recorder.leaveSettingsAlone();
        ASSERT_TRUE(recorder.start());
        ASSERT_NO_FATAL_FAILURE(finishUpload(recorder, service));
    }
    ASSERT_NO_FATAL_FAILURE(expectStoredPackage(service, content));

    const QString log = QString::fromUtf8(TestSupport::readFile(logPath).mid(logBefore));
    const QByteArray after = TestSupport::readFile(file);
    for (const auto &entry : damaged) {
        EXPECT_TRUE(log.contains(QLatin1String(entry.key))) << entry.key << " is not named in the log:\n"
                                                           << log.toStdString();
        // Gone, or written again by the recorder with a value of its own.
        EXPECT_FALSE(after.contains(entry.line)) << entry.key;
    }
    for (const auto &entry : webDamaged) {
        EXPECT_TRUE(log.contains(QLatin1String(entry.key))) << entry.key << " is not named in the log:\n"
                                                           << log.toStdString();
        EXPECT_FALSE(TestSupport::readFile(entry.file).contains(entry.line)) << entry.key;
    }
    // Still private to the user.
    EXPECT_EQ(QFile::permissions(webDamaged[0].file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("1.0/Packages/nextUntitled")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("1.0/Packages/List/size")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("1.0/Packages/List/1/title")).toString(),
              QStringLiteral("Kept through damage"));
    EXPECT_EQ(settings.value(QStringLiteral("1.0/Options/captureKeyboardEvents")).toBool(), false);
    EXPECT_EQ(settings.value(QStringLiteral("1.0/Web/Upload")).toString(), service.baseUrl());

    forgetQueuedPackages();
}
