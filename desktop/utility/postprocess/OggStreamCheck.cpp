#include "postprocess/OggStreamCheck.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <ogg/ogg.h>

namespace {

// The largest Ogg page: 27 header bytes, 255 lacing values, 255 x 255 data bytes.
constexpr qint64 maxPageBytes = 27 + 255 + 255 * 255;

} // namespace

bool endsWithFinishedOggStream(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size <= 0)
        return false;
    // The tail holds the last page whole; pages are found by libogg, which
    // checks their checksums, from the first capture pattern on.
    const qint64 start = std::max<qint64>(0, size - maxPageBytes);
    if (!file.seek(start))
        return false;
    const QByteArray tail = file.read(size - start);
    if (tail.size() != size - start)
        return false;

    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, long(tail.size()));
    bool finished = false;
    if (buffer) {
        memcpy(buffer, tail.constData(), size_t(tail.size()));
        ogg_sync_wrote(&sync, long(tail.size()));
        qint64 consumed = 0;
        ogg_page page;
        for (;;) {
            const long result = ogg_sync_pageseek(&sync, &page);
            if (result == 0)
                break; // what is left is no whole page
            consumed += result < 0 ? -result : result;
            if (result > 0)
                finished = consumed == tail.size() && ogg_page_eos(&page);
        }
        if (consumed != tail.size())
            finished = false;
    }
    ogg_sync_clear(&sync);
    return finished;
}
