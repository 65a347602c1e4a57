#include "postprocess/AudioEncoder.h"

#include "support/WavFiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

using WavFiles::mono16;

namespace {

const AudioFormat mono8(22050, 1, 8, AudioFormat::UnSignedInt);
const AudioFormat monoFloat(22050, 1, 32, AudioFormat::Float);

// A 440 Hz tone of n samples in the given format.
QByteArray tone(const AudioFormat &format, int n, int offset = 0)
{
    QByteArray bytes(qsizetype(n) * format.bytesPerSample(), '\0');
    for (int i = 0; i < n; ++i) {
        const double s = 0.5 * std::sin(2 * M_PI * 440.0 * (i + offset) / format.sampleRate);
        if (format.sampleSize == 8)
            bytes[i] = char(uchar(128 + int(s * 127)));
        else if (format.sampleSize == 16)
            qToLittleEndian<qint16>(qint16(s * 32767), bytes.data() + 2 * i);
        else
            qToLittleEndian<float>(float(s), bytes.data() + 4 * i);
    }
    return bytes;
}

// Encodes n samples in frame-sized buffers (0.1 s) and finalises.
void encodeTone(const AudioFormat &format, const QString &path, int n)
{
    AudioEncoder encoder(format, path);
    ASSERT_TRUE(encoder.isOk());
    const int step = format.sampleRate / 10;
    for (int i = 0; i < n; i += step)
        encoder.encode(tone(format, std::min(step, n - i), i));
    encoder.finalize();
    EXPECT_TRUE(encoder.isOk());
    EXPECT_FALSE(encoder.isOpen());
}

// Samples oggdec decodes from the whole (possibly chained) file, or -1.
qint64 decodedSamples(const QString &path, const QString &wavPath)
{
    if (TestSupport::runProgram("oggdec", {"-Q", "-b", "16", "-o", wavPath, path}) != 0)
        return -1;
    const QByteArray wav = TestSupport::readFile(wavPath);
    if (wav.size() < 44)
        return -1;
    return (wav.size() - 44) / 2;
}

quint32 pageSerial(const QByteArray &bytes, int pageOffset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + pageOffset + 14);
}

} // namespace

TEST(AudioEncoderFormatTest, AcceptsOnlyMonoLittleEndianKnownSampleKinds)
{
    struct Case
    {
        const char *name;
        AudioFormat format;
        bool supported;
    } cases[] = {
        {"16-bit signed", mono16, true},
        {"8-bit unsigned", mono8, true},
        {"32-bit float", monoFloat, true},
        {"stereo", AudioFormat(22050, 2, 16, AudioFormat::SignedInt), false},
        {"no channel", AudioFormat(22050, 0, 16, AudioFormat::SignedInt), false},
        {"big-endian", AudioFormat(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::BigEndian), false},
        {"24-bit", AudioFormat(22050, 1, 24, AudioFormat::SignedInt), false},
        {"8-bit signed", AudioFormat(22050, 1, 8, AudioFormat::SignedInt), false},
        {"16-bit unsigned", AudioFormat(22050, 1, 16, AudioFormat::UnSignedInt), false},
        {"no rate", AudioFormat(0, 1, 16, AudioFormat::SignedInt), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AudioEncoder::isFormatSupported(c.format), c.supported) << c.name;
}

TEST(AudioEncoderFormatTest, SamplesConvertToFloats)
{
    QByteArray s16(6, '\0');
    qToLittleEndian<qint16>(-32768, s16.data());
    qToLittleEndian<qint16>(32767, s16.data() + 2);
    qToLittleEndian<qint16>(0, s16.data() + 4);
    QByteArray u8("\x80\x00\xff", 3);
    QByteArray f32(4, '\0');
    qToLittleEndian<float>(0.25f, f32.data());

    struct Case
    {
        const char *name;
        QByteArray bytes;
        AudioFormat format;
        std::vector<float> expected;
    } cases[] = {
        {"16-bit", s16, mono16, {-1.0f, 32767.0f / 32768.0f, 0.0f}},
        {"8-bit", u8, mono8, {0.0f, -1.0f, 127.0f / 128.0f}},
        {"float", f32, monoFloat, {0.25f}},
        {"16-bit with a stray byte", s16 + 'x', mono16, {-1.0f, 32767.0f / 32768.0f, 0.0f}},
    };
    for (const Case &c : cases) {
        std::vector<float> out(8, 9.0f);
        ASSERT_EQ(AudioEncoder::toFloatSamples(c.bytes, c.format, out.data()), int(c.expected.size())) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(out[i], c.expected[i]) << c.name << " " << i;
    }
}

class AudioEncoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("post-processed-audio.ogg");
        wavPath = dir.filePath("decoded.wav");
    }

    QTemporaryDir dir;
    QString path;
    QString wavPath;
};

TEST_F(AudioEncoderTest, EncodedFilesPassOgginfoAndDecodeToEverySample)
{
    const AudioFormat formats[] = {mono16, mono8, monoFloat, AudioFormat(44100, 1, 16, AudioFormat::SignedInt)};
    for (const AudioFormat &format : formats) {
        QFile::remove(path);
        const int n = format.sampleRate * 3 / 2 + 77;  // not a whole number of buffers
        encodeTone(format, path, n);
        EXPECT_EQ(TestSupport::runProgram("ogginfo", {path}), 0) << format.sampleSize;
        EXPECT_EQ(decodedSamples(path, wavPath), n) << format.sampleSize;
    }
}

TEST_F(AudioEncoderTest, NewFileStartsWithTheIdentificationHeaderAloneAndSerialOne)
{
    encodeTone(mono16, path, 2205);
    const QByteArray bytes = TestSupport::readFile(path);
    ASSERT_GT(bytes.size(), 58 + 27);
    EXPECT_EQ(bytes.left(4), QByteArray("OggS"));
    EXPECT_EQ(uchar(bytes[5]), 0x02);  // beginning of stream
    EXPECT_EQ(pageSerial(bytes, 0), 1u);
    EXPECT_EQ(uchar(bytes[26]), 1);   // one segment...
    EXPECT_EQ(uchar(bytes[27]), 30);  // ...holding the 30-byte identification header
    EXPECT_EQ(bytes.mid(28, 7), QByteArray("\x01vorbis", 7));
    EXPECT_EQ(bytes.mid(58, 4), QByteArray("OggS"));
}

TEST_F(AudioEncoderTest, ReopeningAppendsAChainedStreamAndKeepsTheFirst)
{
    encodeTone(mono16, path, 22050);
    const QByteArray first = TestSupport::readFile(path);
    encodeTone(mono16, path, 11025 + 3);

    const QByteArray both = TestSupport::readFile(path);
    ASSERT_GT(both.size(), first.size());
    EXPECT_EQ(both.left(first.size()), first);
    EXPECT_EQ(both.mid(first.size(), 4), QByteArray("OggS"));
    EXPECT_EQ(uchar(both[first.size() + 5]), 0x02);
    EXPECT_EQ(pageSerial(both, int(first.size())), quint32(first.size() + 1));
    EXPECT_EQ(TestSupport::runProgram("ogginfo", {path}), 0);
    // oggdec writes only the last stream of a chain, so each is decoded alone.
    const QString firstPath = dir.filePath("first.ogg"), secondPath = dir.filePath("second.ogg");
    ASSERT_TRUE(TestSupport::writeFile(firstPath, both.left(first.size())));
    ASSERT_TRUE(TestSupport::writeFile(secondPath, both.mid(first.size())));
    EXPECT_EQ(TestSupport::runProgram("ogginfo", {secondPath}), 0);
    EXPECT_EQ(decodedSamples(firstPath, wavPath), 22050);
    EXPECT_EQ(decodedSamples(secondPath, wavPath), 11025 + 3);
}

TEST_F(AudioEncoderTest, SerialFollowsTheSizeOfAnExistingFile)
{
    ASSERT_TRUE(TestSupport::writeFile(path, QByteArray(500, 'x')));
    encodeTone(mono16, path, 100);
    const QByteArray bytes = TestSupport::readFile(path);
    EXPECT_EQ(bytes.left(500), QByteArray(500, 'x'));
    EXPECT_EQ(pageSerial(bytes, 500), 501u);
}

TEST_F(AudioEncoderTest, FailuresLeaveTheWriterNotOkAndCreateNoFile)
{
    struct Case
    {
        const char *name;
        AudioFormat format;
        QString file;
    } cases[] = {
        {"stereo", AudioFormat(22050, 2, 16, AudioFormat::SignedInt), path},
        {"big-endian", AudioFormat(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::BigEndian), path},
        {"24-bit", AudioFormat(22050, 1, 24, AudioFormat::SignedInt), path},
        {"rate libvorbis refuses", AudioFormat(1000000, 1, 16, AudioFormat::SignedInt), path},
        {"missing folder", mono16, dir.filePath("none/a.ogg")},
    };
    for (const Case &c : cases) {
        AudioEncoder encoder(c.format, c.file);
        EXPECT_FALSE(encoder.isOk()) << c.name;
        EXPECT_FALSE(encoder.isOpen()) << c.name;
        encoder.encode(tone(mono16, 100));
        encoder.finalize();
        EXPECT_FALSE(QFile::exists(c.file)) << c.name;
    }
}

TEST_F(AudioEncoderTest, AFullDiskIsAFailure)
{
    AudioEncoder encoder(mono16, "/dev/full");
    EXPECT_FALSE(encoder.isOk());
    EXPECT_FALSE(encoder.isOpen());
}
