#include "ui/preview/EditedAudioStream.h"

#include "core/AudioFormat.h"
#include "core/EditInterval.h"
#include "core/RawVideoEditList.h"
#include "postprocess/AudioReader.h"
#include "postprocess/AudioTrack.h"
#include "postprocess/PostProcessTimeline.h"
#include "postprocess/tests/support/WavFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

constexpr int StreamFps = 10;
constexpr int Rate = 22050;
constexpr int FrameSamples = Rate / StreamFps;

TimeCode frames(uint64_t count)
{
    return TimeCode(count, StreamFps);
}

// A 12 s recording (120 raw frames) with a pause over raw frames 30 to 39,
// whose sound is a ramp of sample values (so that every sample read from a
// wrong place shows), a 1.0 s silence at raw frame 15, a 1.5 s take at raw
// frame 75 that ramps from another value, and a cut over raw frames 90 to
// 99: 100 edited frames.
class TrackFixture
{
public:
    TrackFixture()
    {
        edits.addPause(frames(30), frames(40));
        edits.addSnip(frames(90), frames(100));
        const QDir folder(dir.path());
        WavFiles::write(folder.filePath(QStringLiteral("capture.wav")), WavFiles::mono16,
                        WavFiles::ramp16(110 * FrameSamples));
        WavFiles::write(folder.filePath(QStringLiteral("take.wav")), WavFiles::mono16,
                        WavFiles::ramp16(15 * FrameSamples, 17));
        track = std::make_unique<AudioTrack>(folder, QStringLiteral("capture.wav"), frames(110), WavFiles::mono16,
                                             &edits);
        silenceFile = QFileInfo(*track->insertSilence(frames(15), frames(10))->file).absoluteFilePath();
        track->addTake(frames(75), folder.filePath(QStringLiteral("take.wav")));
    }

    int editedFrames() const { return int((frames(120) - edits.removedDuration()).toFrameCount()); }

    // The sound the post-processor encodes under each output frame, and
    // some frames of silence after the end.
    QByteArray postProcessorSound()
    {
        const PostProcessTimeline timeline(&edits, PrecisionTimeStamp(100000));
        AudioReader reader(track.get());
        QByteArray all;
        for (int frame = 0; frame < editedFrames() + 5; ++frame) {
            QByteArray samples;
            reader.readSamples(timeline.audioTime(frames(uint64_t(frame))).toPrecisionTimeStamp(),
                               PrecisionTimeStamp(100000), samples);
            all += samples;
        }
        return all;
    }

    EditedAudioStream stream()
    {
        return EditedAudioStream([this] { return track.get(); }, &edits, StreamFps);
    }

    QTemporaryDir dir;
    RawVideoEditList edits;
    std::unique_ptr<AudioTrack> track;
    QString silenceFile;
};

QByteArray readAll(EditedAudioStream &stream, qsizetype bytes, qint64 chunk)
{
    QByteArray all;
    while (all.size() < bytes) {
        const QByteArray piece = stream.read(std::min<qint64>(chunk, bytes - all.size()));
        if (piece.isEmpty())
            break;
        all += piece;
    }
    return all;
}

} // namespace

// The preview plays what the recording will sound like: sample for sample
// the post-processor's sound of the same edits, in reads of any size, from
// any place, across the pause, the silence, the take and the cut, and silence
// after the end.
TEST(EditedAudioStreamTest, ReadsThePostProcessorsSoundAcrossEveryEdit)
{
    TrackFixture fixture;
    ASSERT_EQ(fixture.editedFrames(), 100);
    const QByteArray expected = fixture.postProcessorSound();
    ASSERT_EQ(expected.size(), 105 * FrameSamples * 2);
    for (const qint64 chunk : {qint64(402), qint64(1234), qint64(FrameSamples * 2), qint64(65536)}) {
        SCOPED_TRACE(chunk);
        EditedAudioStream stream = fixture.stream();
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        EXPECT_EQ(stream.format(), WavFiles::mono16);
        const QByteArray heard = readAll(stream, expected.size(), chunk);
        ASSERT_EQ(heard.size(), expected.size());
        for (int frame = 0; frame < 105; ++frame) {
            const qsizetype at = qsizetype(frame) * FrameSamples * 2;
            ASSERT_EQ(heard.mid(at, FrameSamples * 2), expected.mid(at, FrameSamples * 2)) << "edited frame " << frame;
        }
    }

    // Started inside a frame: from the sample that holds the time on.
    EditedAudioStream stream = fixture.stream();
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    stream.setPosition(8234567);
    const qsizetype first = qsizetype(8234567LL * Rate / 1000000);
    EXPECT_EQ(stream.position(), (qint64(first) * 1000000 + Rate - 1) / Rate);
    EXPECT_EQ(readAll(stream, 3 * FrameSamples * 2, 1000), expected.mid(first * 2, 3 * FrameSamples * 2));
}

TEST(EditedAudioStreamTest, NamesTheFileItPlaysAndGivesSilenceWithoutATrack)
{
    TrackFixture fixture;
    EditedAudioStream stream = fixture.stream();
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_TRUE(stream.currentFile().isEmpty());
    const struct
    {
        int editedFrame;
        QString file;
    } cases[] = {
        {2, QDir(fixture.dir.path()).absoluteFilePath(QStringLiteral("capture.wav"))},
        {17, fixture.silenceFile},
        // Raw 75 and on lie 1.0 s later than edited (the pause).
        {66, QDir(fixture.dir.path()).absoluteFilePath(QStringLiteral("take.wav"))},
        {85, QDir(fixture.dir.path()).absoluteFilePath(QStringLiteral("capture.wav"))},
        {102, QString()},
    };
    for (const auto &c : cases) {
        stream.setPosition(qint64(c.editedFrame) * 100000);
        EXPECT_EQ(stream.read(200).size(), 200);
        EXPECT_EQ(stream.currentFile(), c.file) << "edited frame " << c.editedFrame;
    }

    RawVideoEditList edits;
    EditedAudioStream silent([] { return nullptr; }, &edits, StreamFps);
    ASSERT_TRUE(silent.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const QByteArray heard = silent.read(5000);
    EXPECT_EQ(heard, QByteArray(5000, '\0'));
    EXPECT_TRUE(silent.currentFile().isEmpty());
}
