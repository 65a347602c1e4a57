#pragma once

#include "core/ErrorCodes.h"
#include "core/PerformanceProbe.h"
#include "core/TimeUtils.h"
#include "postprocess/PostProcessContext.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

class AudioTrack;
struct FrameInfo;

// Turns one finished recording into its deliverable media: reads the raw
// video, the input event log, the edit list and the microphone recording,
// draws the mouse overlay into every frame and writes "post-processed.webm"
// and "post-processed-audio.ogg" on the edited timeline. Works one output
// frame per turn of its thread's event loop by posting a queued signal to
// itself, so requests (pause, suspend, cancel, quit) land between frames.
// A suspended run leaves both outputs continuable and hands over a state map
// from which a later worker continues; a state that does not check out
// against the files makes that worker process the recording from its start.
// Created inside PostProcessThread::run and used only on the post-process
// thread; no locks.
class PostProcessWorker : public QObject
{
    Q_OBJECT

public:
    explicit PostProcessWorker(QObject *parent = nullptr);
    ~PostProcessWorker() override;

    // The code the last initialisation or restore reported, 0 when none; read
    // by PostProcessThread::run on this thread right after the call.
    ErrorCodes::ErrorCode initializationError() const { return initError; }
    QString outputVideo() const { return outputVideoFile; }
    QString outputAudio() const { return outputAudioFile; }

    // The keys of a suspended run's state map, in their order.
    static QStringList stateKeys();
    // "raw_video_edits.txt" in the folder of a recording's file.
    static QString editListFileFor(const QString &file);
    // The preferred output size, at least 320 x 240.
    static QSize outputVideoSize();
    // Byte offset in the microphone recording of an audio position, and back
    // (0 maps to position 0). Offsets count one channel.
    static quint64 audioFileOffset(TimeUtils::PrecisionTimeStamp position, const AudioTrack *track);
    static TimeUtils::PrecisionTimeStamp audioPositionForOffset(quint64 offset, const AudioTrack *track);

signals:
    void processingReady(QString outputVideoFile, QString outputAudioFile);
    void processingProgress(int percent);
    void processingComplete(QString outputVideoFile, QSize outputSize, TimeUtils::TimeCode duration,
                            QString outputAudioFile, QString editListFile);
    void processingSuspended(QMap<QString, QVariant> state, int percent);
    void processingErrorOccurred(ErrorCodes::ErrorCode code);
    void _readyToProcessFrame();

public slots:
    void initPostProcess(QString rawVideoFile, QString audioFile, QString eventLogFile,
                         TimeUtils::PrecisionTimeStamp startTime);
    void restoreFromState(QString rawVideoFile, QString audioFile, QString outputVideoFile, QString outputAudioFile,
                          QString eventLogFile, QMap<QString, QVariant> state);
    void startProcessing();
    void suspendProcessing();
    void cancelProcessing();
    void pauseProcessing();
    void unpauseProcessing();
    void processFrame();

public:
    // The values of a state map as read back (a package record's saved
    // state: outside input, so anything malformed or out of range leaves
    // wellFormed false).
    struct SavedState
    {
        TimeUtils::TimeCode outputTime;
        TimeUtils::TimeCode previousRawTime;
        TimeUtils::TimeCode lastAudioTime;
        quint64 audioOffset = 0;
        TimeUtils::PrecisionTimeStamp eventLogTime;
        bool hasEventLogTime = false;
        bool wellFormed = true;
    };
    static SavedState readState(const QMap<QString, QVariant> &state);

private:

    void resetContext();
    void releaseContext();
    void initVideoContext(const QString &rawVideoFile, ErrorCodes::ErrorCode &error);
    void initAudioOutput(const QString &audioFile);
    void initAudioContext(const QString &audioFile, const QString &outputAudio, quint64 offset);
    void initEventLogContext(const QString &eventLogFile, TimeUtils::PrecisionTimeStamp startTime,
                             TimeUtils::PrecisionTimeStamp frameInterval, ErrorCodes::ErrorCode &error);
    QMap<QString, QVariant> saveState() const;
    void restoreContext(const QString &rawVideoFile, const QString &audioFile, const QString &outputVideo,
                        const QString &outputAudio, const QString &eventLogFile, const SavedState &saved);
    // Why the restored context does not agree with the saved state and the
    // files; empty when it does. audioUsable: before it was continued, the
    // audio output ended with a finished stream (or was absent, as it is
    // after a suspension before the first frame). audioPosition becomes the
    // read position the edit list gives for the saved frame count.
    QString restoreMismatch(const SavedState &saved, bool audioUsable,
                            TimeUtils::PrecisionTimeStamp &audioPosition) const;
    bool isContextValid() const;
    bool endRunIfContextInvalid();
    bool checkProcessingState();
    void scheduleFrame();
    uint64_t totalFrames() const;
    QImage renderOverlays(const FrameInfo &info, TimeUtils::PrecisionTimeStamp rawDifference);
    void applyInputEvents(TimeUtils::PrecisionTimeStamp span);
    void encodeFrameAudio(TimeUtils::PrecisionTimeStamp audioDifference);
    void reportProgress(int percent);
    void finishProcessing();
    void reportFailure(ErrorCodes::ErrorCode code);

    PerformanceProbe decodeProbe{QStringLiteral("raw video decoding performance")};
    PerformanceProbe encodeProbe{QStringLiteral("frame encoding performance")};
    PerformanceProbe overlayProbe{QStringLiteral("frame overlay performance")};
    PerformanceProbe overallProbe{QStringLiteral("overall frame post-processing performance")};
    PerformanceProbe audioProbe{QStringLiteral("frame audio encoding performance")};
    PerformanceProbe otherProbe{QStringLiteral("other frame post-processing performance")};

    PostProcessContext context;
    int lastProgress = 0;
    bool paused = true;
    int64_t startTicks = 0;
    bool cancelled = false;
    // One processFrame call is queued; start and unpause never add a second.
    bool framePending = false;
    // Output frames made by this worker, and the audio output's size before
    // this worker's stream was added to it.
    uint64_t framesThisRun = 0;
    qint64 audioSizeBefore = 0;
    // The run has finished, been cancelled, suspended or failed: nothing more is sent.
    bool runEnded = false;
    ErrorCodes::ErrorCode initError = ErrorCodes::NoError;
    QString outputVideoFile;
    QString outputAudioFile;
    QSize outputSize;
    QByteArray audioBuffer;
};
