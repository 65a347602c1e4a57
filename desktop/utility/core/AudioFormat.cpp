/*
 * Converts between AudioFormat and QAudioFormat for unsigned 8-bit, signed 16-bit and 32-bit, and
 * 32-bit float samples. Anything else yields an invalid format in either direction instead of a
 * near match, so callers can test the result with isValid().
 */
#include "core/AudioFormat.h"

#include <QtEndian>

QAudioFormat AudioFormat::toQAudioFormat() const
{
    QAudioFormat format;
    if (!isValid())
        return format;
    // Qt's device formats hold samples in the machine's byte order.
    const bool nativeOrder = (byteOrder == LittleEndian) == (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
    QAudioFormat::SampleFormat sampleFormat = QAudioFormat::Unknown;
    // Single-byte samples have no byte order, so this case skips the check; big-endian 16-bit
    // samples on a little-endian machine stay Unknown.
    if (sampleSize == 8 && sampleType == UnSignedInt)
        sampleFormat = QAudioFormat::UInt8;
    else if (nativeOrder && sampleSize == 16 && sampleType == SignedInt)
        sampleFormat = QAudioFormat::Int16;
    else if (nativeOrder && sampleSize == 32 && sampleType == SignedInt)
        sampleFormat = QAudioFormat::Int32;
    else if (nativeOrder && sampleSize == 32 && sampleType == Float)
        sampleFormat = QAudioFormat::Float;
    if (sampleFormat == QAudioFormat::Unknown)
        return format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channelCount);
    format.setSampleFormat(sampleFormat);
    return format;
}

AudioFormat AudioFormat::fromQAudioFormat(const QAudioFormat &format)
{
    // Used for 8-bit samples too, so an 8-bit format of the other byte order does not compare
    // equal after a round trip.
    const Endian native = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LittleEndian : BigEndian;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        return AudioFormat(format.sampleRate(), format.channelCount(), 8, UnSignedInt, native);
    case QAudioFormat::Int16:
        return AudioFormat(format.sampleRate(), format.channelCount(), 16, SignedInt, native);
    case QAudioFormat::Int32:
        return AudioFormat(format.sampleRate(), format.channelCount(), 32, SignedInt, native);
    case QAudioFormat::Float:
        return AudioFormat(format.sampleRate(), format.channelCount(), 32, Float, native);
    default:
        return AudioFormat();
    }
}
