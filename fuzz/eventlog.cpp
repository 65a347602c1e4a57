// The input event log written during a recording.
#include "FuzzSupport.h"

#include "core/InputEventLog.h"

// Writes the input to disk, opens it as a log and walks the records batch by batch, reading each
// one's time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::writeFile(QStringLiteral("events.log"), data, size);
    InputEventLog log;
    log.openForReading(path, TimeUtils::PrecisionTimeStamp());
    if (!log.isOpenForReading())
        return 0;
    // The cap ends the loop even if batches come back empty while hasMoreEvents() stays true.
    for (int i = 0; i < 1000 && log.hasMoreEvents(); ++i) {
        const InputEventLog::Range range = log.readNextEvents(TimeUtils::PrecisionTimeStamp(100000));
        for (const InputEventRecord *record = range.first; record != range.second; ++record)
            (void)record->time();
    }
    return 0;
}
