/*
 * Builds a finished recording on disk and can put it in the upload queue, so that a test can begin
 * where recording ended. The constructor writes the files into a folder below a temporary
 * directory, queue() stores their paths in a package, and storedValue() reads the settings file by
 * itself. The temporary directory goes with the object, so it must outlive whatever works on the
 * queued package.
 */
#include "StoredRecording.h"

#include "core/ApplicationSettings.h"
#include "core/TimeCode.h"
#include "testsupport/TestSupport.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>

StoredRecording::StoredRecording(int frameCount)
{
    folder = QDir(root.path()).filePath(QStringLiteral("2026-12-14-10-00-00"));
    QDir().mkpath(folder);
    session.frameCount = frameCount;
    session.audioBlocks = SessionFixture::toneBlocks(frameCount, 5);
    rawVideo = SessionFixture::write(folder, session);
    // A frame counts for 100 ms, here and in the duration queue() sets: 50 frames stop at 5000.
    // The waypoint at 500 lies before the stop only with more than 5 frames.
    TestSupport::writeFile(file(QStringLiteral("waypoints_capture.xml")),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tessaline>\n"
                           "    <recording-started timestamp=\"0\"/>\n"
                           "    <waypoint category=\"Tools\" timestamp=\"500\" productid=\"4242\"/>\n"
                           "    <recording-stopped timestamp=\""
                               + QByteArray::number(frameCount * 100) + "\"/>\n</tessaline>\n");
    TestSupport::writeFile(file(QStringLiteral("keyboard_events.json")), "{\"events\":[],\"id\":9}");
}

QString StoredRecording::file(const QString &name) const
{
    return QDir(folder).filePath(name);
}

void StoredRecording::queue(const QString &title) const
{
    UploadManager manager;
    UploadPackage *package = manager.createPackage();
    package->setDirectoryPath(folder);
    package->setTitle(title);
    package->setDatetime(QDateTime::currentDateTime());
    package->setDuration(TimeUtils::TimeCode::fromMilliseconds(session.frameCount * 100, 1000));
    package->setRawStartTime(SessionFixture::startTimeUs);
    package->setRawVideoPath(rawVideo);
    package->setRawAudioPath(SessionFixture::audioFile(folder));
    package->setRawEventLogPath(SessionFixture::eventLogFile(folder));
    package->setRawVideoEditsPath(file(QStringLiteral("raw_video_edits.txt")));
    package->setRawWaypointsPath(file(QStringLiteral("waypoints_capture.xml")));
    package->setRawExtraWaypointsPath(file(QStringLiteral("waypoints_capture_extra.xml")));
    package->setWaypointsPath(file(QStringLiteral("waypoints.xml")));
    package->setProcessedInputLogPath(file(QStringLiteral("keyboard_events.json")));
    package->setReadyToProcess();
    // Added last, when paths, times and state are already set.
    manager.addPackage(package);
}

QString StoredRecording::storedValue(const char *key)
{
    QSettings settings(ApplicationSettings().fileName(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("1.0"));
    // Zero means an empty or absent list. A key the package lacks also gives an empty string, so
    // the two cases look alike to the caller.
    if (settings.beginReadArray(QStringLiteral("Packages/List")) < 1)
        return QString();
    settings.setArrayIndex(0);
    return settings.value(QLatin1String(key)).toString();
}
