// The settings file that holds the upload queue: each package's record,
// with the saved state of a suspended post-process run, read as the upload
// manager reads it (after the guard the recorder's start runs over the file)
// and as the post-processor takes the state back: the event log opened at the
// saved time and read on from there as a resumed run reads it.
#include "FuzzSupport.h"

#include "core/InputEventLog.h"
#include "core/SettingsFileGuard.h"
#include "postprocess/PostProcessWorker.h"
#include "upload/UploadPackage.h"

#include <QFile>
#include <QSettings>

#include <algorithm>

namespace {

// An event log of a minute's clicks and keys, written once.
QString eventLogFile()
{
    static const QString path = [] {
        const QString file = FuzzSupport::writeFile(QStringLiteral("events.log"), nullptr, 0);
        InputEventLog log;
        log.openForWriting(file);
        const int64_t second = TimeUtils::ticksPerSecond();
        KeyboardHookRecord key;
        key.vkCode = 0x41;
        key.scanCode = 30;
        for (int64_t tick = 0; tick < 60; ++tick) {
            log.appendMouseEvent(InputEventRecord::LeftButtonDown, tick * second, int32_t(tick), 20);
            log.appendKeyEvent(InputEventRecord::KeyDown, tick * second + second / 2, key, QStringLiteral("us"));
        }
        log.close();
        return file;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    // A file name of its own for each input: Qt keeps what it read of a
    // settings file and would not always notice the next input in its place.
    static int inputs = 0;
    static QString previous;
    QFile::remove(previous);
    const QString path = FuzzSupport::writeFile(QStringLiteral("Vidorra-%1.conf").arg(++inputs), data, size);
    previous = path;
    SettingsFileGuard::screenFile(path);
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("1.0"));
    const int count = std::min(settings.beginReadArray(QStringLiteral("Packages/List")), 16);
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        UploadPackage package;
        package.restore(settings);
        (void)package.validate(false);
        const PostProcessWorker::SavedState saved = PostProcessWorker::readState(package.restoreState());
        (void)package.state();
        if (!saved.hasEventLogTime)
            continue;
        InputEventLog log;
        log.openForReading(eventLogFile(), saved.eventLogTime);
        for (int step = 0; step < 8 && log.isOpenForReading() && log.hasMoreEvents(); ++step) {
            const InputEventLog::Range range = log.readNextEvents(TimeUtils::PrecisionTimeStamp(100000));
            for (const InputEventRecord *record = range.first; record != range.second; ++record)
                (void)record->time();
        }
        (void)log.readPosition();
    }
    settings.endArray();
    return 0;
}
