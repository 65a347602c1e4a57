/*
 * Builds buffers of little-endian 16-bit samples, writes them out as WAV files, and has soxi count
 * the samples of a finished file.
 */
#include "WavFiles.h"

#include "core/WavHeader.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QtEndian>

namespace WavFiles {

QByteArray constant16(int n, qint16 value)
{
    QByteArray bytes(qsizetype(n) * 2, '\0');
    for (int i = 0; i < n; ++i)
        qToLittleEndian<qint16>(value, bytes.data() + 2 * i);
    return bytes;
}

// Starting at 29999, the samples run 29999, 0, 1.
QByteArray ramp16(int n, int first)
{
    QByteArray bytes(qsizetype(n) * 2, '\0');
    for (int i = 0; i < n; ++i)
        qToLittleEndian<qint16>(qint16((first + i) % 30000), bytes.data() + 2 * i);
    return bytes;
}

qint16 sample16(const QByteArray &bytes, int i)
{
    return qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
}

bool write(const QString &path, const AudioFormat &format, const QByteArray &data)
{
    QFile file(path);
    // The header goes out before the data and once more, with true, after it. The chain stops at
    // the first step that fails, and a short write of the data counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && writeWavHeader(&file, format, false)
        && file.write(data) == data.size() && writeWavHeader(&file, format, true);
}

qint64 soxSampleCount(const QString &path)
{
    QByteArray out;
    if (TestSupport::runProgram("soxi", {"-s", path}, &out) != 0)
        return -1;
    bool ok = false;
    const qint64 n = out.trimmed().toLongLong(&ok);
    return ok ? n : -1;
}

} // namespace WavFiles
