#pragma once

#include "core/AudioFormat.h"
#include "core/PerformanceProbe.h"

#include <QAudio>
#include <QAudioDevice>
#include <QDir>
#include <QList>
#include <QObject>
#include <QString>

class ErrorLog;
class QAudioSource;
class QBuffer;
class QFile;
class QTimer;

// Takes the microphone's samples through an in-memory buffer, reports the peak
// of every chunk and, while a capture runs, appends the chunks to a WAV file
// whose header it completes at the end. Without a capture it serves as a level
// monitor. Lives on the audio capture thread, which creates it in its run
// function; its buffer, input, file and timer live there too.
class AudioCaptureWorker : public QObject
{
    Q_OBJECT
public:
    struct CaptureSessionInfo
    {
        QString fileName;
        double durationSeconds = 0.0;
        quint64 bytesWritten = 0;
    };

    explicit AudioCaptureWorker(QObject *parent = nullptr);
    // Finalises a WAV file whose capture was never ended, so that nothing
    // recorded is lost; no completion is emitted then.
    ~AudioCaptureWorker() override;

    // 22050 Hz mono 16-bit signed little-endian; 8-bit unsigned when the
    // default input is missing or refuses 16-bit.
    static AudioFormat defaultAudioFormat();
    // "tessaline_capture_audio.wav" in the folder, or the first free
    // "tessaline_capture_audio_<n>.wav".
    static QString uniqueAudioFilePath(const QDir &folder);
    // The peak of a chunk, 0.0 to 1.0; false in *supported for sample sizes
    // other than 8 and 16 bits.
    static float peakLevel(const QByteArray &chunk, int sampleSize, bool *supported = nullptr);
    static qint64 microsecondsToTicks(qint64 microseconds);

    AudioFormat format() const;
    quint64 bytesWrittenToFile() const { return bytesWritten; }
    double processedSeconds() const;
    bool isFileClosed() const { return file == nullptr; }
    // The path of the current or last capture file.
    QString captureFileName() const { return fileName; }
    // Seconds recorded into the file's span so far: the capture's running
    // time without its pauses.
    double recordedSeconds() const;
    // Seconds of audio appended to the file so far.
    double writtenSeconds() const;

    // How long an end waits for more audio while the stream has not reached
    // the end of the recorded span. On a loaded machine the sound server may
    // hand the span's last audio over seconds late, so every arrival starts
    // the wait again; a stream that stalls this long is ended with silence.
    static constexpr int MaxDrainMs = 4000;
    // How much of a held capture's stream is kept for its release.
    static constexpr quint64 MaxHeldMs = 10000;

    // The monotonic clock (nanoseconds) that stamps pauses, resumes and ends.
    static qint64 monotonicNanoseconds();

    // Before initCapture: how much sound the input's buffer holds, in
    // milliseconds (0: the audio system's default). The sound server hands
    // a source's samples over once a buffer's worth has gathered, so a
    // default buffer of seconds delays every sample by seconds.
    void setInputBufferMs(int ms) { inputBufferMs = ms; }

signals:
    void captureComplete(const AudioCaptureWorker::CaptureSessionInfo &info);
    void updatePeakLevel(float level);
    void updateSessionStats(quint64 bytesWritten, float secondsProcessed);

public slots:
    void initCapture(const QAudioDevice &device, const AudioFormat &format);
    void beginCapture(const QDir &folder);
    // Right after beginCapture, before any audio has arrived: the file is to
    // start at this instant (monotonicNanoseconds), the recording's start.
    // Audio before it is left out; when the device started later, the
    // file starts with silence until the device's start. The pauses are
    // then cut where the edit list stores them (on its frames from this
    // origin), so that the file leaves out the same time as the list.
    void alignStartTo(qint64 originNs);
    void pauseCapture();
    void resumeCapture();
    void endCapture();
    // The same, for the moment (monotonicNanoseconds) the user asked for it:
    // the file is cut where the stream held that moment, however late the
    // request reaches this thread or the audio arrives.
    void pauseCaptureAt(qint64 atNs);
    void resumeCaptureAt(qint64 atNs);
    void endCaptureAt(qint64 atNs);
    // A capture just begun keeps what the stream delivers in memory instead
    // of its file, until releaseCaptureAt names the moment (monotonic
    // nanoseconds) from which the file takes the stream; what came before
    // it is dropped. So a take starts with the sound of the moment its
    // picture starts, however late the sound server hands the samples over.
    void holdCapture();
    void releaseCaptureAt(qint64 atNs);
    void startMonitor();
    void stopMonitor();
    void _audioStateChanged(QAudio::State state);
    void _audioNotify();
    void _flushBuffer(qint64);
    void _flushBuffer();

private:
    void finishFile();
    void fillToEnd();
    void completeEnd();
    void finishEnd();
    // A long pause lets go of the microphone; the resume takes it back.
    bool mayLetGo() const;
    void letGoWhilePaused();
    void takeBackInput();
    // Moves the stream on towards position without holding the bytes the
    // file skips there (a long pause would otherwise be held in memory).
    void skipStreamTo(quint64 position);
    qint64 recordedMicroseconds() const;
    quint64 streamBytesPerSecond() const;
    // The stream position (bytes since the capture's input started, whole
    // frames) of a moment.
    quint64 streamPosition(qint64 atNs) const;
    // Queues a switch of the file between taking and skipping the stream.
    void switchAt(quint64 position);
    // Places the device's audio in the file's stream (see
    // anchorDeviceStream), then writes it.
    void writeDeviceChunk(const QByteArray &chunk);
    // Places the device's stream by the blocks kept since its start, then
    // writes them.
    void settleDeviceStream();
    void anchorDeviceStream(qint64 startNs);
    void writeDeviceAudio(const QByteArray &chunk);
    // Appends the stream's parts that fall into recorded spans.
    void writeChunk(const QByteArray &chunk);
    void commitStream(quint64 end);
    quint64 bytesRecorded() const;
    // The instant at which a pause or resume made at atNs cuts the file.
    qint64 pauseEdge(qint64 atNs) const;

    QFile *file = nullptr;
    QBuffer *buffer = nullptr;
    QAudioSource *input = nullptr;
    QString fileName;
    double durationSeconds = 0.0;
    quint64 bytesWritten = 0;
    bool monitoring = true;
    bool capturing = false;
    ErrorLog *log = nullptr;
    PerformanceProbe flushProbe;
    AudioFormat inputFormat;
    QTimer *notifyTimer = nullptr; // stands in for the input's periodic notification
    int inputBufferMs = 0;
    bool writeFailureReported = false;
    // The recorded span: time before the last pause, plus the time since the
    // last start or resume (-1 while paused); monotonic nanoseconds.
    qint64 recordedBeforeNs = 0;
    qint64 runningSinceNs = -1;
    // The file's stream: it starts at streamStartNs (the recording's origin,
    // or the device's start without one) and has taken streamBytes. The
    // sound server hands audio over in blocks, late and unevenly, so spans
    // are cut by stream position, not by when a block arrives: the bytes
    // before the first queued switch go to the file while writingHead holds.
    qint64 streamStartNs = 0;
    quint64 streamBytes = 0;
    bool writingHead = false;
    QList<quint64> switches;
    // The stream reaches the file LateRequestMs behind: a pause or resume
    // made on the window's thread can reach this thread late (seconds on a
    // loaded machine), and the file must still be cut where it was made.
    // pending holds the stream from committedBytes on, from pendingFront in
    // its first block: the device's blocks as they came, shared, not copied.
    static constexpr quint64 LateRequestMs = 5000;
    quint64 committedBytes = 0;
    QList<QByteArray> pending;
    qsizetype pendingFront = 0;
    // Where the device's stream began (monotonic nanoseconds), settled by
    // its first audio; how much of its audio, from before the file's
    // stream began, is still to be left out.
    qint64 deviceStartNs = 0;
    bool anchored = false;
    // Until the device's stream is placed: its blocks as they came, and the
    // earliest moment its first sample can have been captured, by any block
    // so far (its arrival less the audio up to its end).
    static constexpr quint64 SettleMs = 1000;
    QList<QByteArray> unplaced;
    quint64 unplacedBytes = 0;
    qint64 earliestStartNs = 0;
    // The first block's arrival, for the log.
    qint64 firstArrivalNs = 0;
    // Let go during a pause: the device's next start is placed in the
    // stream as its first start is, silence standing for the time between.
    bool inputLetGo = false;
    bool deviceTakenBack = false;
    // A recording's audio (aligned to its origin): pauses on the edit list's frames.
    bool pausesOnEditGrid = false;
    quint64 skipDeviceBytes = 0;
    // A held capture: the stream from its start, kept until the release.
    bool held = false;
    QByteArray heldStream;
    // The moment of the held stream's first byte (monotonic nanoseconds).
    qint64 heldEpochNs = 0;
    bool heldEpochKnown = false;
    // Ending: the stream is read up to endPosition (while it keeps coming),
    // then the file closes.
    bool ending = false;
    quint64 endPosition = 0;
    QTimer *drainTimer = nullptr;
};

Q_DECLARE_METATYPE(AudioCaptureWorker::CaptureSessionInfo)
