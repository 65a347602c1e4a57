// The edit list "raw_video_edits.txt" of a recording.
#include "FuzzSupport.h"

#include "core/RawVideoEditList.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = FuzzSupport::bytes(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    RawVideoEditList edits(&buffer);
    // What the post-processor and the finaliser ask of it.
    const uint32_t fps = edits.fps();
    TimeUtils::TimeCode time(fps);
    for (int i = 0; i < 16; ++i) {
        time.addMilliseconds(997);
        (void)edits.rawToEditedTime(time);
        (void)edits.isRemoved(time, time);
    }
    QByteArray saved;
    QBuffer out(&saved);
    out.open(QIODevice::WriteOnly);
    edits.save(&out);
    return 0;
}
