#include "postprocess/AudioReader.h"

#include "core/RawVideoEditList.h"
#include "postprocess/AudioSamples.h"
#include "postprocess/AudioTrack.h"
#include "support/WavFiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;
using WavFiles::mono16;

namespace {

TimeCode at(int64_t ms)
{
    return TimeCode::fromMilliseconds(ms, 10);
}

const AudioFormat signed8(22050, 1, 8, AudioFormat::SignedInt);
const AudioFormat unsigned8(22050, 1, 8, AudioFormat::UnSignedInt);

} // namespace

TEST(AudioSamplesTest, KindsMagnitudesAndSilence)
{
    EXPECT_EQ(sampleKind(mono16), SampleKind::Signed16);
    EXPECT_EQ(sampleKind(signed8), SampleKind::Signed8);
    EXPECT_EQ(sampleKind(unsigned8), SampleKind::Unsigned8);
    EXPECT_EQ(sampleKind(AudioFormat(22050, 1, 24, AudioFormat::SignedInt)), SampleKind::None);

    struct Case
    {
        int kind, sample, magnitude;
    } cases[] = {
        {SampleKind::Signed16, -32768, 32767}, {SampleKind::Signed16, 32767, 32767},
        {SampleKind::Signed16, -5, 5},         {SampleKind::Signed8, -128, 127},
        {SampleKind::Signed8, 127, 127},       {SampleKind::Unsigned8, 128, 0},
        {SampleKind::Unsigned8, 0, 127},       {SampleKind::Unsigned8, 255, 127},
        {SampleKind::Unsigned8, 100, 28},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sampleMagnitude(c.kind, c.sample), c.magnitude) << c.kind << " " << c.sample;

    struct SilenceCase
    {
        AudioFormat format;
        QByteArray expected;  // three silent samples
    } silences[] = {
        {mono16, QByteArray(6, '\0')},
        {signed8, QByteArray(3, '\0')},
        {unsigned8, QByteArray(3, char(128))},
        {AudioFormat(22050, 1, 24, AudioFormat::SignedInt), QByteArray()},
    };
    for (const SilenceCase &c : silences) {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        EXPECT_TRUE(writeSilenceSamples(c.format, &device, 3));
        EXPECT_EQ(device.data(), c.expected);
        QByteArray buffer(int(c.expected.size()), 'x');
        fillSilence(buffer, 1, c.format);
        if (!c.expected.isEmpty()) {
            const int bps = c.format.sampleSize / 8;
            EXPECT_EQ(buffer.left(bps), QByteArray(bps, 'x'));
            EXPECT_EQ(buffer.mid(bps), c.expected.mid(bps));
        }
    }
}

class AudioReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = QDir(dir.path());
    }

    // A 3 s microphone ramp and, from 1.0 s to 1.5 s, a take of constant 7000.
    std::unique_ptr<AudioTrack> makeTrack()
    {
        EXPECT_TRUE(WavFiles::write(folder.filePath("mic.wav"), mono16, WavFiles::ramp16(22050 * 3)));
        EXPECT_TRUE(WavFiles::write(folder.filePath("take.wav"), mono16, WavFiles::constant16(22050 / 2, 7000)));
        auto track = std::make_unique<AudioTrack>(folder, "mic.wav", at(3000), mono16, &edits);
        EXPECT_NE(track->addTake(at(1000), "take.wav"), nullptr);
        return track;
    }

    QTemporaryDir dir;
    QDir folder;
    RawVideoEditList edits;
};

TEST_F(AudioReaderTest, SpansGiveExactSampleCountsAndSwitchSegments)
{
    auto track = makeTrack();
    AudioReader reader(track.get());
    QByteArray out;

    // One frame interval at 22050 Hz: 2205 samples from sample 22050 - 2205 on.
    EXPECT_EQ(reader.readSamples(PrecisionTimeStamp(900000), PrecisionTimeStamp(100000), out), 2205);
    ASSERT_EQ(out.size(), 4410);
    EXPECT_EQ(WavFiles::sample16(out, 0), 19845);
    EXPECT_EQ(WavFiles::sample16(out, 2204), 22049);

    // Across the take's start: the recording up to it, then the take from its beginning.
    EXPECT_EQ(reader.readSamples(0.9, 0.2, out), 4410);
    EXPECT_EQ(WavFiles::sample16(out, 2204), 22049);
    EXPECT_EQ(WavFiles::sample16(out, 2205), 7000);
    EXPECT_EQ(WavFiles::sample16(out, 4409), 7000);

    // Across the take's end: back into the recording at the same time.
    EXPECT_EQ(reader.readSamples(1.4, 0.2, out), 4410);
    EXPECT_EQ(WavFiles::sample16(out, 2204), 7000);
    EXPECT_EQ(WavFiles::sample16(out, 2205), 33075 % 30000);

    // Past the end of the last segment: its samples, then silence.
    EXPECT_EQ(reader.readSamples(2.9, 0.5, out), 2205);
    ASSERT_EQ(out.size(), 11025 * 2);
    EXPECT_EQ(WavFiles::sample16(out, 2204), (66150 - 1) % 30000);
    EXPECT_EQ(out.mid(4410), QByteArray(out.size() - 4410, '\0'));

    // Wholly after it: silence and 0.
    EXPECT_EQ(reader.readSamples(5.0, 0.1, out), 0);
    EXPECT_EQ(out, QByteArray(4410, '\0'));
}

// The post-processor reads one frame interval at a time from a position in
// microseconds. Takes start and end on frames whose times (1.1 s, 1.6 s,
// 1.8 s) are a hair short of themselves once converted to seconds: a frame
// read that starts exactly on such a boundary reads the segment that begins
// there, also where one take begins at the other's end.
TEST_F(AudioReaderTest, FrameReadsThatStartOnASegmentBoundaryReadTheSegmentThatBeginsThere)
{
    ASSERT_TRUE(WavFiles::write(folder.filePath("mic.wav"), mono16, WavFiles::ramp16(22050 * 3)));
    ASSERT_TRUE(WavFiles::write(folder.filePath("first.wav"), mono16, WavFiles::constant16(22050 / 2, 7000)));
    ASSERT_TRUE(WavFiles::write(folder.filePath("second.wav"), mono16, WavFiles::constant16(22050 / 5, 5000)));
    AudioTrack track(folder, "mic.wav", at(3000), mono16, &edits);
    ASSERT_NE(track.addTake(at(1100), "first.wav"), nullptr);
    ASSERT_NE(track.addTake(at(1600), "second.wav"), nullptr);
    AudioReader reader(&track);
    const struct
    {
        int64_t startMs;
        qint16 first; // the first and the last sample of the frame
        qint16 last;
    } frames[] = {
        {1000, 22050, 24254},  // the recording's ramp
        {1100, 7000, 7000},    // the first take's first frame
        {1500, 7000, 7000},    // its last
        {1600, 5000, 5000},    // the second take, which starts where the first ends
        {1700, 5000, 5000},
        {1800, 39690 % 30000, 41894 % 30000}, // the recording again
    };
    for (const auto &frame : frames) {
        SCOPED_TRACE(frame.startMs);
        QByteArray out;
        EXPECT_EQ(reader.readSamples(PrecisionTimeStamp(frame.startMs * 1000), PrecisionTimeStamp(100000), out), 2205);
        ASSERT_EQ(out.size(), 4410);
        EXPECT_EQ(WavFiles::sample16(out, 0), frame.first);
        EXPECT_EQ(WavFiles::sample16(out, 2204), frame.last);
    }
    // One read across all of them switches at each boundary.
    QByteArray out;
    EXPECT_EQ(reader.readSamples(PrecisionTimeStamp(1000000), PrecisionTimeStamp(900000), out), 9 * 2205);
    EXPECT_EQ(WavFiles::sample16(out, 2204), 24254);
    EXPECT_EQ(WavFiles::sample16(out, 2205), 7000);
    EXPECT_EQ(WavFiles::sample16(out, 6 * 2205 - 1), 7000);
    EXPECT_EQ(WavFiles::sample16(out, 6 * 2205), 5000);
    EXPECT_EQ(WavFiles::sample16(out, 8 * 2205 - 1), 5000);
    EXPECT_EQ(WavFiles::sample16(out, 8 * 2205), 39690 % 30000);
}

TEST_F(AudioReaderTest, AFileThatDeliversLessThanItPromisedIsAFailurePaddedWithSilence)
{
    auto track = makeTrack();
    AudioReader reader(track.get());
    // The recording shrinks after the track measured it.
    ASSERT_TRUE(QFile::resize(folder.filePath("mic.wav"), 44 + 22050));
    QByteArray out;
    EXPECT_EQ(reader.readSamples(0.0, 0.9, out), -1);
    ASSERT_EQ(out.size(), 2 * 19845);
    EXPECT_EQ(out.right(100), QByteArray(100, '\0'));
}

TEST_F(AudioReaderTest, AnotherFormatInTheNextSegmentIsAFailure)
{
    auto track = makeTrack();
    ASSERT_TRUE(WavFiles::write(folder.filePath("other.wav"), AudioFormat(44100, 1, 16, AudioFormat::SignedInt),
                                WavFiles::constant16(44100, 1)));
    ASSERT_NE(track->addTake(at(2000), "other.wav"), nullptr);
    AudioReader reader(track.get());
    QByteArray out;
    EXPECT_EQ(reader.readSamples(1.9, 0.2, out), -1);
}

TEST_F(AudioReaderTest, PeakLevels)
{
    struct Case
    {
        const char *name;
        AudioFormat format;
        QByteArray data;
        float peak;
    } cases[] = {
        {"unsigned silence", unsigned8, QByteArray(2205, char(128)), 0.0f},
        {"unsigned 0", unsigned8, QByteArray(2204, char(128)) + char(0), 1.0f},
        {"unsigned 255", unsigned8, QByteArray(2204, char(128)) + char(255), 1.0f},
        {"signed 8-bit -128", signed8, QByteArray(2204, '\0') + char(-128), 1.0f},
        {"16-bit -32768", mono16, WavFiles::constant16(2204, 0) + WavFiles::constant16(1, -32768), 1.0f},
        {"16-bit half", mono16, WavFiles::constant16(2205, 16384), 16384.0f / 32767.0f},
        {"24-bit", AudioFormat(22050, 1, 24, AudioFormat::SignedInt), QByteArray(300, '\0'), -1.0f},
    };
    for (const Case &c : cases) {
        const QString name = QStringLiteral("%1.wav").arg(QString::fromLatin1(c.name).replace(' ', '-'));
        ASSERT_TRUE(WavFiles::write(folder.filePath(name), c.format, c.data));
        AudioTrack track(folder, name, at(100), c.format, nullptr);
        AudioReader reader(&track);
        EXPECT_FLOAT_EQ(reader.peakLevel(0.0, 0.1), c.peak) << c.name;
    }
}
