#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>
#include <QStringList>

// The one check of every end-to-end recording: whatever road started,
// paused, resumed and stopped it, the files of the kept recording keep one
// time. The raw video, its edit list, the WAV file, the input events and the
// raw waypoints agree with each other to one frame, pauses included, and
// with the span the test saw.

// A span of time the test cannot see exactly: at least and at most so long.
struct Span
{
    qint64 atLeastMs = 0;
    qint64 atMostMs = 0;
};

// Times of one recording, on one clock, in the order they happen: the
// recorder acts somewhere between a request and the state that reports it.
class RecordingTimes
{
public:
    RecordingTimes() { clock.start(); }
    qint64 now() const { return clock.elapsed(); }

    void startRequested() { startSent = now(); }
    void started() { startSeen = now(); }
    void pauseRequested() { pauseSent = now(); }
    void paused() { pauseSeen = now(); }
    void resumeRequested() { resumeSent = now(); }
    void resumed()
    {
        pausedSpan.atLeastMs += resumeSent - pauseSeen;
        pausedSpan.atMostMs += now() - pauseSent;
        ++pauseCount;
    }
    // A key press that the input events must hold: around the request that
    // made it (after the last resume).
    void keyRequested() { keySent = now(); }
    void keyDone() { keySeen = now(); }
    void stopRequested() { stopSent = now(); }
    void stopped() { stopSeen = now(); }

    // From start to stop, pauses included.
    Span total() const { return {stopSent - startSeen, stopSeen - startSent}; }
    Span paused() const { return pausedSpan; }
    Span recorded() const
    {
        return {total().atLeastMs - pausedSpan.atMostMs, total().atMostMs - pausedSpan.atLeastMs};
    }
    int pauses() const { return pauseCount; }
    // The recorded time so far, at least.
    qint64 recordedSoFarMs() const { return now() - startSeen - pausedSpan.atMostMs; }
    bool hasKey() const { return keySent >= 0; }
    // From the key press to the stop.
    Span keyToStop() const { return {stopSent - keySeen, stopSeen - keySent}; }

private:
    QElapsedTimer clock;
    qint64 startSent = 0, startSeen = 0, pauseSent = 0, pauseSeen = 0, resumeSent = 0;
    qint64 keySent = -1, keySeen = -1;
    qint64 stopSent = 0, stopSeen = 0;
    Span pausedSpan;
    int pauseCount = 0;
};

namespace RecordingCheck {

// The folder that is new in the data folder since the listing taken before
// the recording; empty unless exactly one is.
QString newSessionFolder(const QString &dataDir, const QStringList &before);
QStringList sessionFolders(const QString &dataDir);

// The checks, as gtest expectations (the caller adds a SCOPED_TRACE). The
// recording must be kept and stored in the upload queue (its capture start
// is read from there).
void expectFilesAgree(const QString &sessionFolder, const RecordingTimes &times);

// What the raw video's frames show in one area of the screen that should
// hold a single colour (what lay beneath a window of the recorder there):
// the frame with the most pixels of another colour, and how many.
struct ForeignPixels
{
    qint64 frames = 0;      // frames decoded
    qint64 worstFrame = -1; // -1: none held any
    qint64 worstCount = 0;
    QImage worstImage; // that frame, for a failure's report
    QString error;          // why the video could not be read
};
// captured: the screen rectangle the recording holds; area: the screen
// rectangle to look at (clipped to captured). A pixel counts when a channel
// differs from colour by more than tolerance.
ForeignPixels foreignPixels(const QString &sessionFolder, const QRect &captured, const QRect &area, QRgb colour,
                            int tolerance = 24);

} // namespace RecordingCheck
