/*
 * Checks how a sound track is put together from a microphone recording with takes and silences
 * laid over it. The tests put small WAV files into a temporary folder, build an AudioTrack on them
 * and compare its segments, the files on disk and the edit list. The list is shared state: adding
 * or removing a segment changes the list that was passed in, and a new track reads its segments
 * back from it. Files and intervals that a track should find must therefore exist before it is
 * constructed.
 */
#include "postprocess/AudioTrack.h"

#include "core/RawVideoEditList.h"
#include "support/WavFiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using TimeUtils::TimeCode;
using WavFiles::mono16;

namespace {

TimeCode timeAt(int64_t ms)
{
    return TimeCode::fromMilliseconds(ms, 10);
}

std::vector<EditInterval> intervalsOf(const RawVideoEditList &edits)
{
    return std::vector<EditInterval>(edits.begin(), edits.end());
}

class AudioTrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = QDir(dir.path());
    }

    // A microphone recording of the given length, a ramp of samples.
    void writeMicrophone(int samples)
    {
        ASSERT_TRUE(WavFiles::write(folder.filePath("mic.wav"), mono16, WavFiles::ramp16(samples)));
    }

    // Members are destroyed in reverse order, after the test body's own AudioTrack is gone: the
    // track's pointer to edits stays valid throughout, and the folder is deleted last.
    QTemporaryDir dir;
    QDir folder;
    RawVideoEditList edits;
};

} // namespace

TEST_F(AudioTrackTest, MissingMicrophoneFileIsCreatedAsSilenceOfTheDuration)
{
    // At 22050 samples a second, 2500 ms make 2.5 * 22050 = 55125 samples. A duration of zero
    // still gives a file and a first segment, from 0 to 0.
    struct Case
    {
        int64_t durationMs;
        qint64 samples;
    } cases[] = {{0, 0}, {2500, 55125}};
    for (const Case &c : cases) {
        const QString name = QStringLiteral("mic-%1.wav").arg(c.durationMs);
        AudioTrack track(folder, name, timeAt(c.durationMs), mono16, &edits);
        ASSERT_NE(track.firstSegment(), nullptr) << c.durationMs;
        EXPECT_EQ(track.firstSegment()->start, timeAt(0));
        EXPECT_EQ(track.firstSegment()->end, timeAt(c.durationMs)) << c.durationMs;
        EXPECT_EQ(track.firstSegment()->dataOffset, 44);
        EXPECT_EQ(WavFiles::soxSampleCount(folder.filePath(name)), c.samples) << c.durationMs;
        const QByteArray bytes = TestSupport::readFile(folder.filePath(name));
        // mid(44) skips the WAV header and runs to the end of the file, so bytes behind the last
        // sample would fail here too.
        EXPECT_EQ(bytes.mid(44), QByteArray(int(c.samples) * 2, '\0'));
    }
}

TEST_F(AudioTrackTest, SegmentsEndOnWholeFrames)
{
    // The product is cut to 27562 samples, a little under 1.25 s. That holds twelve whole frames
    // of 100 ms, so the segment ends at 1200 and the rest is left out.
    writeMicrophone(22050 * 5 / 4);  // 1.25 s
    AudioTrack track(folder, "mic.wav", timeAt(1250), mono16, &edits);
    EXPECT_EQ(track.firstSegment()->end, timeAt(1200));
    EXPECT_EQ(track.firstSegment()->format, mono16);
}

TEST_F(AudioTrackTest, FilesWithoutRateOrSampleSizeAreRefused)
{
    writeMicrophone(22050);
    AudioTrack track(folder, "mic.wav", timeAt(1000), mono16, &edits);
    // Without a rate or a sample size, bytes can't be turned into a length in time. The 24-bit
    // file has both and is refused all the same.
    struct Case
    {
        const char *name;
        AudioFormat format;
    } cases[] = {
        {"no rate", AudioFormat(0, 1, 16, AudioFormat::SignedInt)},
        {"no sample size", AudioFormat(22050, 1, 0, AudioFormat::SignedInt)},
        {"24-bit", AudioFormat(22050, 1, 24, AudioFormat::SignedInt)},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(WavFiles::write(folder.filePath("take.wav"), c.format, QByteArray(600, '\1')));
        EXPECT_EQ(track.addTake(timeAt(200), "take.wav"), nullptr) << c.name;
    }
    EXPECT_EQ(track.addTake(timeAt(200), "missing.wav"), nullptr);
    EXPECT_EQ(track.addTake(timeAt(200), "."), nullptr);
    EXPECT_EQ(track.segmentCount(), 1);
    EXPECT_TRUE(edits.isEmpty());
}

TEST_F(AudioTrackTest, ATakeNeverStandsInForUnreadableCapturedAudio)
{
    // The edit list names a good take, but the captured audio is no WAV.
    ASSERT_TRUE(WavFiles::write(folder.filePath("take.wav"), mono16, WavFiles::ramp16(22050)));
    // The interval and its file are good in themselves, yet no segment may come of them: a take in
    // first place would pass for the captured sound.
    edits.addTake(timeAt(0), timeAt(1000), QStringLiteral("take.wav"));
    ASSERT_TRUE(TestSupport::writeFile(folder.filePath("mic.wav"), "not a sound file at all, just text"));
    AudioTrack track(folder, "mic.wav", timeAt(1000), mono16, &edits);
    EXPECT_EQ(track.firstSegment(), nullptr);
    EXPECT_EQ(track.segmentCount(), 0);
}

TEST_F(AudioTrackTest, SilencesAreNumberedFilesRecordedInTheEditList)
{
    writeMicrophone(22050 * 4);
    // The occupied name makes the numbering skip 1, so the silences become silence-0.wav and
    // silence-2.wav, and the next free name is silence-3.wav.
    ASSERT_TRUE(TestSupport::writeFile(folder.filePath("silence-1.wav"), "taken"));
    AudioTrack track(folder, "mic.wav", timeAt(4000), mono16, &edits);
    // The second argument is a length, not an end: 500 + 1000 ms gives the end 1500 checked below.
    AudioSegment *first = track.insertSilence(timeAt(500), timeAt(1000));
    AudioSegment *second = track.insertSilence(timeAt(2000), timeAt(300));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->file->fileName(), folder.filePath("silence-0.wav"));
    EXPECT_EQ(second->file->fileName(), folder.filePath("silence-2.wav"));
    EXPECT_TRUE(first->silence);
    EXPECT_EQ(first->end, timeAt(1500));
    EXPECT_EQ(WavFiles::soxSampleCount(folder.filePath("silence-2.wav")), 6615);
    EXPECT_EQ(uniqueFileName(folder, "silence", "wav"), "silence-3.wav");

    const auto intervals = intervalsOf(edits);
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[0].kind, EditInterval::Silence);
    EXPECT_EQ(intervals[0].start, timeAt(500));
    EXPECT_EQ(intervals[0].end, timeAt(1500));
    EXPECT_EQ(intervals[0].text, "silence-0.wav");
    EXPECT_EQ(intervals[1].text, "silence-2.wav");

    // A track built later finds the same segments through the edit list.
    AudioTrack rebuilt(folder, "mic.wav", timeAt(4000), mono16, &edits);
    // The three are the recording and the two silences. Rebuilding must not enter the intervals
    // again, or the list would grow with each new track.
    EXPECT_EQ(rebuilt.segmentCount(), 3);
    EXPECT_EQ(intervalsOf(edits).size(), 2u);
}

TEST_F(AudioTrackTest, LaterSegmentsCoverEarlierOnesAndNextMarksTheChange)
{
    writeMicrophone(22050 * 6);
    ASSERT_TRUE(WavFiles::write(folder.filePath("take.wav"), mono16, WavFiles::constant16(22050 * 2, 500)));
    AudioTrack track(folder, "mic.wav", timeAt(6000), mono16, &edits);
    AudioSegment *take = track.addTake(timeAt(1000), "take.wav");     // 1.0 - 3.0 s
    AudioSegment *silence = track.insertSilence(timeAt(2500), timeAt(1000));  // 2.5 - 3.5 s
    ASSERT_NE(take, nullptr);
    ASSERT_NE(silence, nullptr);

    // At a given time the segment added last wins, and next is where that answer changes. At 2400
    // it is 2500, where the silence begins, not the take's own end at 3000. Ends are exclusive: at
    // 3500 the recording is back, and its next change is its end at 6000.
    struct Case
    {
        int64_t timeMs;
        const AudioSegment *segment;
        int64_t nextMs;
    } cases[] = {
        {0, track.firstSegment(), 1000},
        {500, track.firstSegment(), 1000},
        {1000, take, 2500},
        {2400, take, 2500},
        {2500, silence, 3500},
        {3400, silence, 3500},
        {3500, track.firstSegment(), 6000},
    };
    for (const Case &c : cases) {
        TimeCode next = timeAt(99999);
        EXPECT_EQ(track.segmentAt(timeAt(c.timeMs), &next), c.segment) << c.timeMs;
        EXPECT_EQ(next, timeAt(c.nextMs)) << c.timeMs;
        EXPECT_EQ(track.segmentAtSeconds(double(c.timeMs) / 1000.0, &next), c.segment) << c.timeMs;
    }
    // Past the recording's end at 6000 there is no segment, and the caller's time keeps its old
    // value, so it means something only after a check for null.
    TimeCode untouched = timeAt(42);
    EXPECT_EQ(track.segmentAt(timeAt(7000), &untouched), nullptr);
    EXPECT_EQ(untouched, timeAt(42));

    const auto intervals = intervalsOf(edits);
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[0].kind, EditInterval::Take);
    EXPECT_EQ(intervals[0].text, "take.wav");
    EXPECT_EQ(intervals[0].end, timeAt(3000));
}

TEST_F(AudioTrackTest, TakeStartsMoveOntoThePauseFreeTimeline)
{
    writeMicrophone(22050 * 6);
    ASSERT_TRUE(WavFiles::write(folder.filePath("take.wav"), mono16, WavFiles::constant16(22050, 500)));
    // The pause takes 2000 ms out of the timeline, so a take asked for at 4000 starts at 4000 -
    // 2000 = 2000. Its 22050 samples last one second, hence the end at 3000.
    edits.addPause(timeAt(1000), timeAt(3000));
    AudioTrack track(folder, "mic.wav", timeAt(6000), mono16, &edits);
    AudioSegment *take = track.addTake(timeAt(4000), "take.wav");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->start, timeAt(2000));
    EXPECT_EQ(take->end, timeAt(3000));
}

TEST_F(AudioTrackTest, RemovingSilencesAndTakes)
{
    writeMicrophone(22050 * 4);
    ASSERT_TRUE(WavFiles::write(folder.filePath("take.wav"), mono16, WavFiles::constant16(22050, 500)));
    // An interval whose file is gone gives no segment, so removing at its
    // start changes nothing.
    edits.addSilence(timeAt(3000), timeAt(3500), "gone.wav");
    AudioTrack track(folder, "mic.wav", timeAt(4000), mono16, &edits);
    EXPECT_EQ(track.segmentCount(), 1);
    track.removeSilence(timeAt(3000));
    EXPECT_EQ(intervalsOf(edits).size(), 1u);

    AudioSegment *take = track.addTake(timeAt(500), "take.wav");
    ASSERT_NE(take, nullptr);
    track.insertSilence(timeAt(2000), timeAt(500));
    ASSERT_EQ(intervalsOf(edits).size(), 3u);

    track.removeSilence(timeAt(2000));
    EXPECT_EQ(track.segmentCount(), 2);
    EXPECT_EQ(intervalsOf(edits).size(), 2u);
    EXPECT_TRUE(QFile::exists(folder.filePath("silence-0.wav")));

    // Null is accepted and changes nothing. A take is identified by its file object, unlike a
    // silence, which is found by its start time.
    track.removeTake(nullptr);
    track.removeTake(take->file.get());
    EXPECT_EQ(track.segmentCount(), 1);
    const auto intervals = intervalsOf(edits);
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(intervals[0].text, "gone.wav");
}

// A take recorded against the edited video gains silence where snips fall.
TEST_F(AudioTrackTest, ConformedTakesGainSilenceAtSnips)
{
    // In the first case the take starts at 1000 and the snip at 2000, so one second of sound,
    // 22050 samples, comes before the gap. The snip's 2000 ms become 2 * 22050 = 44100 samples of
    // silence. A snip that ends before the take starts adds none.
    struct Case
    {
        const char *name;
        int64_t snipStartMs, snipEndMs;
        int takeSamplesBeforeSnip;  // take samples before the inserted silence
        int silenceSamples;
    } cases[] = {
        {"snip inside the span", 2000, 4000, 22050, 44100},
        {"snip before the take", 0, 500, 0, 0},
    };
    for (const Case &c : cases) {
        RawVideoEditList list;
        list.addSnip(timeAt(c.snipStartMs), timeAt(c.snipEndMs));
        writeMicrophone(22050 * 8);
        AudioTrack track(folder, "mic.wav", timeAt(8000), mono16, &list);
        const QString takePath = folder.filePath("take.wav");
        const int takeSamples = 22050 * 3;
        ASSERT_TRUE(WavFiles::write(takePath, mono16, WavFiles::ramp16(takeSamples)));

        ASSERT_TRUE(track.conformTake(takePath, timeAt(1000), 3.0)) << c.name;
        EXPECT_FALSE(QFile::exists(folder.filePath("tmp_audio.wav"))) << c.name;
        EXPECT_EQ(WavFiles::soxSampleCount(takePath), takeSamples + c.silenceSamples) << c.name;
        const QByteArray data = TestSupport::readFile(takePath).mid(44);
        // Without a gap the whole take must have stayed in place, so the last sample checked is
        // then the take's own last one.
        const int before = c.silenceSamples ? c.takeSamplesBeforeSnip : takeSamples;
        for (int i : {0, before - 1})
            EXPECT_EQ(WavFiles::sample16(data, i), i % 30000) << c.name << " " << i;
        if (c.silenceSamples) {
            EXPECT_EQ(data.mid(before * 2, c.silenceSamples * 2), QByteArray(c.silenceSamples * 2, '\0')) << c.name;
            // The sound must go on after the gap with the very next sample: number 22050 of the
            // take now sits at 22050 + 44100 = 66150.
            const int after = before + c.silenceSamples;
            EXPECT_EQ(WavFiles::sample16(data, after), before % 30000) << c.name;
        }
    }
}

// A take whose microphone delivered less than the selection still covers
// the whole selection: silence fills the rest, so the recording's own sound
// never shows through at the take's end.
TEST_F(AudioTrackTest, ATakeShorterThanItsSelectionIsFilledWithSilence)
{
    writeMicrophone(22050 * 4);
    AudioTrack track(folder, "mic.wav", timeAt(4000), mono16, &edits);
    const QString takePath = folder.filePath("take.wav");
    ASSERT_TRUE(WavFiles::write(takePath, mono16, WavFiles::ramp16(22050)));
    ASSERT_TRUE(track.conformTake(takePath, timeAt(1000), 2.0));
    // 2.0 s need 44100 samples, but the take has 22050. The missing second follows its last
    // sample, number 22049, as zeros.
    EXPECT_EQ(WavFiles::soxSampleCount(takePath), 44100);
    const QByteArray data = TestSupport::readFile(takePath).mid(44);
    EXPECT_EQ(WavFiles::sample16(data, 22049), 22049);
    EXPECT_EQ(data.mid(22050 * 2), QByteArray(22050 * 2, '\0'));
}

TEST_F(AudioTrackTest, FailedConformLeavesTheTakeAsItWas)
{
    writeMicrophone(22050 * 4);
    // The snip lies within the two seconds from 1000, so conforming has to insert silence, and for
    // that it needs the temporary file.
    edits.addSnip(timeAt(2000), timeAt(3000));
    AudioTrack track(folder, "mic.wav", timeAt(4000), mono16, &edits);
    const QString takePath = folder.filePath("take.wav");
    ASSERT_TRUE(WavFiles::write(takePath, mono16, WavFiles::ramp16(22050 * 2)));
    const QByteArray original = TestSupport::readFile(takePath);

    ASSERT_TRUE(folder.mkdir("tmp_audio.wav"));  // the temporary file cannot be made
    EXPECT_FALSE(track.conformTake(takePath, timeAt(1000), 2.0));
    EXPECT_EQ(TestSupport::readFile(takePath), original);
    EXPECT_TRUE(QFileInfo(folder.filePath("tmp_audio.wav")).isDir());

    EXPECT_FALSE(track.conformTake(folder.filePath("missing.wav"), timeAt(1000), 2.0));
    EXPECT_FALSE(QFile::exists(folder.filePath("missing.wav")));
}
