/*
 * Checks the WAV header code by writing files, reading them back and comparing the bytes with
 * fixed offsets. Files made by writeWav go through a provisional header, the samples and then a
 * final header. The results are judged by direct byte reads, by ffprobe and Python's wave module,
 * and by readWavHeader itself. A second group builds 44-byte headers in memory to show which ones
 * the reader accepts and which give a default AudioFormat. The last test covers the conversion
 * between AudioFormat and Qt's device format in both directions.
 */
#include "core/WavHeader.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// Reads through a raw pointer with no range check, so at + 4 must not exceed the size of the
// array. The offset need not be aligned.
uint32_t le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<uint32_t>(bytes.constData() + at);
}

uint16_t le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<uint16_t>(bytes.constData() + at);
}

// Writes a WAV file the way the audio capture does: provisional header, data, final header.
bool writeWav(const QString &path, const AudioFormat &format, const QByteArray &pcm, bool finalise = true)
{
    // Truncate matters because two cases of the first test share the name pcm_s16le.wav. The first
    // leaves 44144 bytes and the later one writes 17684, so leftover bytes would spoil the size
    // checks.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    // The position check proves that the header leaves the device right behind itself, so the
    // samples written next start at WavHeaderBytes.
    if (!writeWavHeader(&file, format, false) || file.pos() != WavHeaderBytes)
        return false;
    if (file.write(pcm) != pcm.size())
        return false;
    // The device stands at the end of the samples here, so the final call has to go back to the
    // start by itself and take the sizes from the file. Without finalise the file stays as an
    // interrupted recording would leave it.
    return !finalise || writeWavHeader(&file, format, true);
}

} // namespace

TEST(WavHeaderTest, FinalFilesReadBackInIndependentTools)
{
    const struct {
        AudioFormat format;
        const char *codec;
        // Counted per channel, as Python's getnframes does. The stereo case has 4410 frames of 4
        // bytes, which makes 17640 bytes of data.
        int samples;
    } cases[] = {
        {AudioFormat(22050, 1, 16, AudioFormat::SignedInt), "pcm_s16le", 22050},
        {AudioFormat(22050, 1, 8, AudioFormat::UnSignedInt), "pcm_u8", 11025},
        {AudioFormat(44100, 2, 16, AudioFormat::SignedInt), "pcm_s16le", 4410},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.wav").arg(c.codec));
        const QByteArray pcm(c.samples * c.format.bytesPerFrame(), '\x01');
        ASSERT_TRUE(writeWav(path, c.format, pcm));

        const QByteArray bytes = TestSupport::readFile(path);
        // Stops the case before the fixed offsets below are read from a file of the wrong length.
        ASSERT_EQ(bytes.size(), 44 + pcm.size());
        EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out the 4-byte id and the size field itself. For the first case 44
        // + 44100 - 8 gives 44136.
        EXPECT_EQ(le32(bytes, 4), uint32_t(bytes.size() - 8));
        EXPECT_EQ(le32(bytes, 28), uint32_t(c.format.sampleRate * c.format.bytesPerFrame())); // byte rate
        EXPECT_EQ(le16(bytes, 32), uint16_t(c.format.bytesPerFrame()));                       // block align
        EXPECT_EQ(le32(bytes, 40), uint32_t(pcm.size()));

        QByteArray out;
        ASSERT_EQ(TestSupport::runProgram(QStringLiteral("ffprobe"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                                           QStringLiteral("json"), QStringLiteral("-show_streams"), path},
                                          &out),
                  0);
        // ffprobe writes sample_rate as a JSON string but channels as a number, which is why the
        // rate takes the detour through toString().
        const QJsonObject stream = QJsonDocument::fromJson(out).object().value(QStringLiteral("streams"))[0].toObject();
        EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QLatin1String(c.codec));
        EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString().toInt(), c.format.sampleRate);
        EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), c.format.channelCount);

        ASSERT_EQ(TestSupport::runProgram(
                      QStringLiteral("python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import wave,sys; w=wave.open(sys.argv[1]); "
                                      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())"),
                       path},
                      &out),
                  0);
        // The printed line is channels, bytes per sample, rate and frames, so the first case
        // expects "1 2 22050 22050". The trim removes the newline that print adds.
        EXPECT_EQ(out.trimmed(), QStringLiteral("%1 %2 %3 %4")
                                     .arg(c.format.channelCount)
                                     .arg(c.format.bytesPerSample())
                                     .arg(c.format.sampleRate)
                                     .arg(c.samples)
                                     .toLatin1());

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(readWavHeader(&file), c.format);
        // After reading, the device must stand on the first sample, so that a caller can go on
        // reading audio without seeking.
        EXPECT_EQ(file.pos(), 44);
    }
}

TEST(WavHeaderTest, ProvisionalHeaderReadsBackValid)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unfinished.wav"));
    const AudioFormat format(22050, 1, 16, AudioFormat::SignedInt);
    // The 1000 bytes of samples are in the file, but the header was written before them and is not
    // updated.
    ASSERT_TRUE(writeWav(path, format, QByteArray(1000, '\0'), false));
    const QByteArray bytes = TestSupport::readFile(path);
    // With no data counted, the RIFF size is 44 - 8 = 36 and the data size is 0. The format fields
    // are already complete: 22050 frames of 2 bytes give a byte rate of 44100.
    EXPECT_EQ(le32(bytes, 4), 36u);
    EXPECT_EQ(le32(bytes, 40), 0u);
    EXPECT_EQ(le32(bytes, 28), 44100u);
    EXPECT_EQ(le16(bytes, 32), 2u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(readWavHeader(&file), format);
    // The rate is in bits per second: 22050 * 1 * 16 = 352800.
    EXPECT_EQ(audioBitRate(format), 352800);
}

TEST(WavHeaderTest, ReadsByteOrderAndRefusesWhatItCannotDescribe)
{
    // Fills in the ids, channels, rate and bits per sample and leaves the other fields zero, among
    // them the byte rate and block align. The accepted cases therefore also show that the reader
    // does not insist on those fields.
    auto header = [](const char *id, int channels, int rate, int bits, bool bigEndian) {
        QByteArray h(44, '\0');
        memcpy(h.data(), id, 4);
        memcpy(h.data() + 8, "WAVEfmt ", 8);
        memcpy(h.data() + 36, "data", 4);
        // Stores the low n bytes of v, lowest first or highest first. The rate 48000 is 0xBB80, so
        // at offset 24 it becomes 80 BB 00 00 in little-endian order and 00 00 BB 80 in big-endian
        // order.
        auto put = [&](int at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                h[at + (bigEndian ? n - 1 - i : i)] = char((v >> (8 * i)) & 0xFF);
        };
        put(22, uint32_t(channels), 2);
        put(24, uint32_t(rate), 4);
        put(34, uint32_t(bits), 2);
        return h;
    };
    const struct {
        const char *what;
        QByteArray bytes;
        AudioFormat expected;
    } cases[] = {
        {"RIFX: big-endian fields and samples", header("RIFX", 2, 48000, 16, true),
         AudioFormat(48000, 2, 16, AudioFormat::SignedInt, AudioFormat::BigEndian)},
        {"RIFF 8-bit", header("RIFF", 1, 8000, 8, false), AudioFormat(8000, 1, 8, AudioFormat::UnSignedInt)},
        {"24 bits per sample", header("RIFF", 1, 22050, 24, false), AudioFormat()},
        {"unknown chunk id", header("RIFZ", 1, 22050, 16, false), AudioFormat()},
        {"30 bytes", header("RIFF", 1, 22050, 16, false).left(30), AudioFormat()},
        {"empty", QByteArray(), AudioFormat()},
        // Rates and channel counts no device delivers: later sizes would overflow.
        {"highest rate", header("RIFF", 2, MaxWavSampleRate, 16, false),
         AudioFormat(MaxWavSampleRate, 2, 16, AudioFormat::SignedInt)},
        {"rate too high", header("RIFF", 1, MaxWavSampleRate + 1, 16, false), AudioFormat()},
        {"rate with the top bit set", header("RIFF", 1, int(0x80000000u), 16, false), AudioFormat()},
        {"rate of one", header("RIFF", 1, 1, 16, false), AudioFormat()},
        {"no channels", header("RIFF", 0, 22050, 16, false), AudioFormat()},
        {"too many channels", header("RIFF", MaxWavChannels + 1, 22050, 16, false), AudioFormat()},
    };
    for (const auto &c : cases) {
        // QBuffer needs a modifiable array and c is const, hence the copy. It is declared before
        // the buffer because the buffer keeps a pointer to it.
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const AudioFormat format = readWavHeader(&buffer);
        EXPECT_EQ(format, c.expected) << c.what;
        // Validity is compared separately, so a refused header has to be recognisable through
        // isValid() and not just by equal fields.
        EXPECT_EQ(format.isValid(), c.expected.isValid()) << c.what;
    }
}

TEST(AudioFormatTest, DeviceFormatConversion)
{
    const struct {
        AudioFormat format;
        // Unknown marks the formats with no Qt counterpart: big-endian samples, 24-bit samples and
        // signed 8-bit samples.
        QAudioFormat::SampleFormat sampleFormat;
    } cases[] = {
        {AudioFormat(22050, 1, 16, AudioFormat::SignedInt), QAudioFormat::Int16},
        {AudioFormat(22050, 1, 8, AudioFormat::UnSignedInt), QAudioFormat::UInt8},
        {AudioFormat(48000, 2, 32, AudioFormat::Float), QAudioFormat::Float},
        {AudioFormat(48000, 2, 32, AudioFormat::SignedInt), QAudioFormat::Int32},
        {AudioFormat(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::BigEndian), QAudioFormat::Unknown},
        {AudioFormat(22050, 1, 24, AudioFormat::SignedInt), QAudioFormat::Unknown},
        {AudioFormat(22050, 1, 8, AudioFormat::SignedInt), QAudioFormat::Unknown},
    };
    for (const auto &c : cases) {
        const QAudioFormat device = c.format.toQAudioFormat();
        EXPECT_EQ(device.sampleFormat(), c.sampleFormat);
        EXPECT_EQ(device.isValid(), c.sampleFormat != QAudioFormat::Unknown);
        // The way back is tried for convertible formats only, since an Unknown sample format has
        // lost what would be needed to rebuild the original.
        if (device.isValid()) {
            EXPECT_EQ(device.sampleRate(), c.format.sampleRate);
            EXPECT_EQ(device.channelCount(), c.format.channelCount);
            EXPECT_EQ(AudioFormat::fromQAudioFormat(device), c.format);
        }
    }
    EXPECT_FALSE(AudioFormat::fromQAudioFormat(QAudioFormat()).isValid());
}
