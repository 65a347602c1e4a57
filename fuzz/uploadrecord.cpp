// The settings file that holds the upload queue: each package's record,
// with the saved state of a suspended post-process run, read as the upload
// manager reads every record at start (after the guard the recorder's start
// runs over the file) and as the post-processor takes the state back: the
// event log opened at the saved time and read on from there as a resumed run
// reads it.
#include "FuzzSupport.h"

#include "core/InputEventLog.h"
#include "core/SettingsFileGuard.h"
#include "postprocess/PostProcessWorker.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"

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
    SettingsFileGuard::screenFile(
        FuzzSupport::writeApplicationSettings(FuzzSupport::withRecordings(FuzzSupport::bytes(data, size))));
    UploadManager manager;
    for (UploadPackage *package : manager.packageList()) {
        (void)package->validate(false);
        const PostProcessWorker::SavedState saved = PostProcessWorker::readState(package->restoreState());
        (void)package->state();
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
    return 0;
}
