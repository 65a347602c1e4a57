/*
 * Checks file naming, peak measurement and idle behaviour of the capture worker without opening an
 * audio device. The naming and peak tests call static functions directly, on a temporary folder
 * and on sample bytes built in memory. The last test uses a real worker object and calls its end
 * and begin steps without ever supplying input.
 */
#include "capture/AudioCaptureWorker.h"

#include "testsupport/TestSupport.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QByteArray samples16(std::initializer_list<qint16> values)
{
    // Two bytes per sample, written low byte first whatever the host's byte order, so -32768
    // becomes 00 80.
    QByteArray bytes(int(values.size()) * 2, '\0');
    int i = 0;
    for (qint16 v : values)
        qToLittleEndian(v, bytes.data() + 2 * i++);
    return bytes;
}

TEST(AudioCaptureWorker, UniqueFilePathSkipsTakenNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    EXPECT_EQ(AudioCaptureWorker::uniqueAudioFilePath(folder), folder.absoluteFilePath("tessaline_capture_audio.wav"));
    ASSERT_TRUE(TestSupport::writeFile(folder.absoluteFilePath("tessaline_capture_audio.wav"), "x"));
    // With the plain name and suffix 1 both taken, the search has to go past its first retry and
    // arrive at 2.
    ASSERT_TRUE(TestSupport::writeFile(folder.absoluteFilePath("tessaline_capture_audio_1.wav"), "x"));
    EXPECT_EQ(AudioCaptureWorker::uniqueAudioFilePath(folder),
              folder.absoluteFilePath("tessaline_capture_audio_2.wav"));
}

TEST(AudioCaptureWorker, PeakOfAChunk)
{
    struct Case
    {
        const char *name;
        QByteArray chunk;
        int sampleSize;
        float peak;
        bool supported;
    };
    // Expected peaks are the largest distance from silence over full scale: 16384 / 32768 = 0.5
    // for signed 16-bit samples. 8-bit samples are unsigned around 128, so 255 gives 127 / 128
    // while 0 gives exactly 1.
    const Case cases[] = {
        {"16-bit full-scale negative", samples16({0, 100, -32768, 5}), 16, 1.0f, true},
        {"16-bit half scale", samples16({16384, -100}), 16, 0.5f, true},
        {"16-bit silence", samples16({0, 0}), 16, 0.0f, true},
        {"16-bit odd trailing byte ignored", samples16({8192}) + QByteArray(1, '\x7f'), 16, 0.25f, true},
        {"8-bit all at the midpoint", QByteArray(64, char(128)), 8, 0.0f, true},
        {"8-bit lowest", QByteArray(1, char(0)), 8, 1.0f, true},
        {"8-bit highest", QByteArray(1, char(255)), 8, 127.0f / 128.0f, true},
        {"empty", QByteArray(), 16, 0.0f, true},
        {"24-bit unsupported", QByteArray(6, '\x7f'), 24, 0.0f, false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
        // fails.
        bool supported = !c.supported;
        EXPECT_FLOAT_EQ(AudioCaptureWorker::peakLevel(c.chunk, c.sampleSize, &supported), c.peak) << c.name;
        EXPECT_EQ(supported, c.supported) << c.name;
    }
}

TEST(AudioCaptureWorker, EndWithoutInputCompletesNothing)
{
    AudioCaptureWorker worker;
    bool completed = false;
    QObject::connect(&worker, &AudioCaptureWorker::captureComplete, [&] { completed = true; });
    // Ending before any beginning must be harmless too; the later begin must not create a file by
    // itself.
    worker.endCapture();
    QTemporaryDir dir;
    worker.beginCapture(QDir(dir.path()));
    EXPECT_FALSE(completed);
    EXPECT_TRUE(worker.isFileClosed());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_FALSE(worker.format().isValid());
}

} // namespace
