#pragma once

#include "core/ErrorCodes.h"
#include "core/TimeUtils.h"

#include <QMap>
#include <QSize>
#include <QString>
#include <QThread>
#include <QVariant>

// One post-process run: a thread at low priority whose run function makes a
// PostProcessWorker, initialises it (or restores a suspended run) and then
// runs the event loop until the owner quits it. The owner drives it only
// through the public slots, which relay to the worker as queued calls, and
// hears back through the public signals.
// The thread object belongs to the owner's (GUI) thread: its slots run there.
// The worker and all file access live on the post-process thread.
class PostProcessThread : public QThread
{
    Q_OBJECT

public:
    // A new run.
    PostProcessThread(const QString &rawVideoFile, const QString &audioFile, const QString &eventLogFile,
                      TimeUtils::PrecisionTimeStamp startTime, QObject *parent = nullptr);
    // A suspended run, continued from its saved state.
    PostProcessThread(const QString &rawVideoFile, const QString &audioFile, const QString &outputVideoFile,
                      const QString &outputAudioFile, const QString &eventLogFile,
                      const QMap<QString, QVariant> &savedState, QObject *parent = nullptr);

    // The last error relayed from the worker; owner's thread only.
    ErrorCodes::ErrorCode initError() const { return lastError; }

    // Puts the calling thread, and the threads it starts later (the VP8
    // encoder's), into the batch scheduling class at a raised nice value, so
    // that processing yields to the recorder and everything else.
    static void lowerCurrentThreadPriority();
    // The nice value the post-process thread and its encoder threads run at.
    static constexpr int backgroundNiceValue = 10;

signals:
    void processingReady(QString outputVideoFile, QString outputAudioFile);
    void processingProgress(int percent);
    void processingSuspended(QMap<QString, QVariant> state, int percent);
    void processingErrorOccurred(ErrorCodes::ErrorCode code);
    void processingComplete(QString outputVideoFile, QSize outputSize, TimeUtils::TimeCode duration,
                            QString outputAudioFile, QString editListFile);
    void _workerStartProcessing();
    void _workerSuspendProcessing();
    void _workerPauseProcessing();
    void _workerUnpauseProcessing();
    void _workerCancelProcessing();

public slots:
    void startProcessing();
    void suspendProcessing();
    void pauseProcessing();
    void unpauseProcessing();
    void cancelProcessing();
    void _emitProcessingProgress(int percent);
    void _emitProcessingSuspended(QMap<QString, QVariant> state, int percent);
    void _emitProcessingErrorOccurred(ErrorCodes::ErrorCode code);
    void _emitProcessingComplete(QString outputVideoFile, QSize outputSize, TimeUtils::TimeCode duration,
                                 QString outputAudioFile, QString editListFile);
    void _emitProcessingReady(QString outputVideoFile, QString outputAudioFile);

protected:
    void run() override;

private:
    QString rawVideoFile;
    QString audioFile;
    QString eventLogFile;
    TimeUtils::PrecisionTimeStamp startTime;
    QString outputVideoFile;
    QString outputAudioFile;
    QMap<QString, QVariant> savedState;
    ErrorCodes::ErrorCode lastError = ErrorCodes::NoError;
};
