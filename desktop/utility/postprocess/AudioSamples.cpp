/*
 * Maps an audio format to one of a few sample kinds and does the kind-dependent work on it:
 * writing or filling silence and finding the loudest sample. Sizes and silence values come from
 * two small helpers, so the loops serve 8-bit and 16-bit sound alike. A kind without a sample size
 * makes the writers and the peak scan return early without touching their data.
 */
#include "postprocess/AudioSamples.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int silenceBlockSamples = 4096;
constexpr int peakBlockBytes = 8192;

int bytesPerSample(int kind)
{
    return kind == SampleKind::Signed16 ? 2 : (kind == SampleKind::None ? 0 : 1);
}

char silenceByte(int kind)
{
    // Unsigned samples swing around 128, so a zero byte there would be a full negative deflection
    // and not silence.
    return kind == SampleKind::Unsigned8 ? char(128) : char(0);
}

} // namespace

int sampleKind(const AudioFormat &format)
{
    if (format.sampleSize == 16)
        return SampleKind::Signed16;
    if (format.sampleSize == 8)
        return format.sampleType == AudioFormat::UnSignedInt ? SampleKind::Unsigned8 : SampleKind::Signed8;
    return SampleKind::None;
}

int fullScaleMagnitude(int kind)
{
    switch (kind) {
    case SampleKind::Signed16:
        return 32767;
    case SampleKind::Signed8:
    case SampleKind::Unsigned8:
        return 127;
    default:
        return 0;
    }
}

int sampleMagnitude(int kind, int sample)
{
    const int magnitude = kind == SampleKind::Unsigned8 ? std::abs(sample - 128) : std::abs(sample);
    // Two's complement reaches one step further down than up: -32768 has magnitude 32768 and is
    // cut to 32767, which keeps a peak divided by full scale at 1.0 or below.
    return std::min(magnitude, fullScaleMagnitude(kind));
}

bool writeSilenceSamples(const AudioFormat &format, QIODevice *device, quint64 count)
{
    const int kind = sampleKind(format);
    const int bps = bytesPerSample(kind);
    if (!bps)
        return true;
    // One block is built once and written repeatedly; the last write takes only the part still
    // needed, so 5000 samples go out as 4096 and 904.
    const QByteArray block(qsizetype(silenceBlockSamples) * bps, silenceByte(kind));
    while (count > 0) {
        const quint64 n = std::min<quint64>(count, silenceBlockSamples);
        const qint64 bytes = qint64(n) * bps;
        if (device->write(block.constData(), bytes) != bytes)
            return false;
        count -= n;
    }
    return true;
}

void fillSilence(QByteArray &buffer, int fromSample, const AudioFormat &format)
{
    const int kind = sampleKind(format);
    const int bps = bytesPerSample(kind);
    if (!bps || fromSample < 0)
        return;
    // An index at or past the end leaves the buffer as it is.
    const qsizetype from = qsizetype(fromSample) * bps;
    if (from < buffer.size())
        std::fill(buffer.begin() + from, buffer.end(), silenceByte(kind));
}

int peakMagnitude(QIODevice *device, int maxSamples, int kind)
{
    const int bps = bytesPerSample(kind);
    if (!bps)
        return 0;
    int peak = 0;
    // A negative sample count reads nothing and gives a peak of 0.
    qint64 left = qint64(std::max(maxSamples, 0)) * bps;
    QByteArray block(peakBlockBytes, '\0');
    while (left > 0) {
        const qint64 got = device->read(block.data(), std::min<qint64>(left, peakBlockBytes));
        if (got <= 0)
            break;
        const auto *bytes = reinterpret_cast<const uchar *>(block.constData());
        for (qint64 i = 0; i + bps <= got; i += bps) {
            int sample = 0;
            if (kind == SampleKind::Signed16)
                sample = qFromLittleEndian<qint16>(bytes + i);
            else if (kind == SampleKind::Signed8)
                sample = qint8(bytes[i]);
            else
                sample = bytes[i];
            peak = std::max(peak, sampleMagnitude(kind, sample));
        }
        left -= got;
    }
    return peak;
}
