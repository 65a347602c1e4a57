#pragma once

#include <QAudioFormat>
#include <QMetaType>

// An uncompressed PCM format with what Qt's QAudioFormat no longer carries:
// the sample size in bits, whether samples are signed, unsigned or float, and
// their byte order. Turned into a QAudioFormat only where a device is opened.
// A plain value.
class AudioFormat
{
public:
    enum SampleType { Unknown, SignedInt, UnSignedInt, Float };
    enum Endian { BigEndian, LittleEndian };

    int sampleRate = 0;
    int channelCount = 0;
    int sampleSize = 0; // bits per sample
    SampleType sampleType = Unknown;
    Endian byteOrder = LittleEndian;

    AudioFormat() = default;
    AudioFormat(int rate, int channels, int sampleBits, SampleType type, Endian order = LittleEndian)
        : sampleRate(rate), channelCount(channels), sampleSize(sampleBits), sampleType(type), byteOrder(order)
    {
    }

    bool isValid() const { return sampleRate > 0 && channelCount > 0 && sampleSize > 0 && sampleType != Unknown; }
    int bytesPerSample() const { return sampleSize / 8; }
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }

    bool operator==(const AudioFormat &) const = default;

    // The device format; a format that Qt cannot express (other sample sizes,
    // big-endian samples) gives an invalid QAudioFormat.
    QAudioFormat toQAudioFormat() const;
    static AudioFormat fromQAudioFormat(const QAudioFormat &format);
};

Q_DECLARE_METATYPE(AudioFormat)
