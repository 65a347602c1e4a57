/*
 * Builds and parses a fixed header made of three consecutive pieces: 12 bytes with the RIFF tag, a
 * size and the WAVE tag, 24 bytes of format, and 8 bytes with the data tag and size. A writer can
 * put it down first with provisional sizes, append samples, then write it again as final.
 */
#include "core/WavHeader.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

void put16(char *at, uint16_t value)
{
    qToLittleEndian(value, at);
}

void put32(char *at, uint32_t value)
{
    qToLittleEndian(value, at);
}

uint32_t get(const char *at, int bytes, bool bigEndian)
{
    // A width other than 2 is read as four bytes.
    if (bytes == 2)
        return bigEndian ? qFromBigEndian<uint16_t>(at) : qFromLittleEndian<uint16_t>(at);
    return bigEndian ? qFromBigEndian<uint32_t>(at) : qFromLittleEndian<uint32_t>(at);
}

} // namespace

bool writeWavHeader(QIODevice *device, const AudioFormat &format, bool final)
{
    if (!device || !device->seek(0))
        return false;
    // The header itself is part of the file even before it is first written.
    const uint64_t fileSize = std::max<uint64_t>(uint64_t(device->size()), WavHeaderBytes);
    // The RIFF size leaves out its own tag and size field, 8 bytes: a final file of 1044 bytes
    // gets 1036 here and 1000 as its data size. The lower bound on fileSize keeps both
    // subtractions from going below zero.
    const uint32_t riffSize = final ? uint32_t(fileSize - 8) : 36;
    const uint32_t dataSize = final ? uint32_t(fileSize - WavHeaderBytes) : 0;
    const uint32_t channels = uint32_t(format.channelCount);
    const uint32_t rate = uint32_t(format.sampleRate);
    const uint32_t bits = uint32_t(format.sampleSize);

    char riff[12];
    std::memcpy(riff, "RIFF", 4);
    put32(riff + 4, riffSize);
    std::memcpy(riff + 8, "WAVE", 4);

    char fmt[24];
    std::memcpy(fmt, "fmt ", 4);
    put32(fmt + 4, 16);
    put16(fmt + 8, 1); // PCM
    put16(fmt + 10, uint16_t(channels));
    put32(fmt + 12, rate);
    // Bytes per second, followed by bytes per sample frame: 44100 Hz, 16 bits and two channels
    // give 176400 and 4.
    put32(fmt + 16, rate * (bits / 8) * channels);
    put16(fmt + 20, uint16_t(bits * channels / 8));
    put16(fmt + 22, uint16_t(bits));

    char data[8];
    std::memcpy(data, "data", 4);
    put32(data + 4, dataSize);

    device->write(riff, sizeof riff);
    device->write(fmt, sizeof fmt);
    return device->write(data, sizeof data) == qint64(sizeof data);
}

AudioFormat readWavHeader(QIODevice *device)
{
    if (!device || !device->seek(0))
        return AudioFormat();
    char header[WavHeaderBytes];
    if (device->read(header, 12) != 12 || device->read(header + 12, 24) != 24 || device->read(header + 36, 8) != 8)
        return AudioFormat();
    bool bigEndian;
    if (std::memcmp(header, "RIFF", 4) == 0)
        bigEndian = false;
    else if (std::memcmp(header, "RIFX", 4) == 0)
        bigEndian = true;
    else
        return AudioFormat();

    AudioFormat format;
    format.byteOrder = bigEndian ? AudioFormat::BigEndian : AudioFormat::LittleEndian;
    format.channelCount = int(get(header + 22, 2, bigEndian));
    const uint32_t rate = get(header + 24, 4, bigEndian);
    // Compared while still unsigned, since a value beyond the int range could turn negative in the
    // conversion; the 0 then fails the minimum below.
    format.sampleRate = rate > uint32_t(MaxWavSampleRate) ? 0 : int(rate);
    format.sampleSize = int(get(header + 34, 2, bigEndian));
    // The header comes from a file: a rate or channel count no sound device
    // delivers would only drive later sizes out of range.
    if (format.sampleRate < MinWavSampleRate || format.sampleRate > MaxWavSampleRate || format.channelCount < 1
        || format.channelCount > MaxWavChannels)
        return AudioFormat();
    if (format.sampleSize == 8)
        format.sampleType = AudioFormat::UnSignedInt;
    else if (format.sampleSize == 16)
        format.sampleType = AudioFormat::SignedInt;
    else
        return AudioFormat();
    return format;
}

int audioBitRate(const AudioFormat &format)
{
    // Formats that readWavHeader accepts stay well within int: 32 channels, 16 bits and 768000 Hz
    // make 393216000.
    return format.channelCount * format.sampleSize * format.sampleRate;
}
