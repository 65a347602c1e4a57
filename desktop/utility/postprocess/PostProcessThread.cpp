/*
 * Runs a PostProcessWorker on its own thread and passes messages both ways. The public slots emit
 * private signals that are queued to the worker, and the worker's signals are queued back to the
 * _emit slots, which emit the public signals on the owner's thread. The connections are made
 * inside run(), so a request sent before then reaches nobody; processingReady tells the owner that
 * the worker is listening.
 */
#include "postprocess/PostProcessThread.h"

#include "core/ErrorLog.h"
#include "postprocess/PostProcessWorker.h"

#include <cerrno>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// How far the post-process thread's nice value is raised.

void registerTypes()
{
    // Queued connections copy their arguments through Qt's meta-type system, so these types must
    // be registered before a signal carrying them crosses threads.
    TimeUtils::registerMetaTypes();
    ErrorCodes::registerMetaType();
}

} // namespace

// Leaves savedState empty, which is how run() recognises a new run.
PostProcessThread::PostProcessThread(const QString &rawVideoFile, const QString &audioFile,
                                     const QString &eventLogFile, TimeUtils::PrecisionTimeStamp startTime,
                                     QObject *parent)
    : QThread(parent)
    , rawVideoFile(rawVideoFile)
    , audioFile(audioFile)
    , eventLogFile(eventLogFile)
    , startTime(startTime)
{
    registerTypes();
}

// savedState must not be empty, or run() would start a new run and ignore the output file names
// given here.
PostProcessThread::PostProcessThread(const QString &rawVideoFile, const QString &audioFile,
                                     const QString &outputVideoFile, const QString &outputAudioFile,
                                     const QString &eventLogFile, const QMap<QString, QVariant> &savedState,
                                     QObject *parent)
    : QThread(parent)
    , rawVideoFile(rawVideoFile)
    , audioFile(audioFile)
    , eventLogFile(eventLogFile)
    , outputVideoFile(outputVideoFile)
    , outputAudioFile(outputAudioFile)
    , savedState(savedState)
{
    registerTypes();
}

void PostProcessThread::lowerCurrentThreadPriority()
{
    // QThread::LowPriority means nothing under the normal Linux scheduler;
    // the nice value is per thread on Linux and inherited by threads made
    // afterwards, so this must happen before the encoder starts its own.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    // SCHED_BATCH accepts only a static priority of 0. A refusal is just traced, since processing
    // works without it.
    sched_param param{};
    param.sched_priority = 0;
    if (sched_setscheduler(tid, SCHED_BATCH, &param) != 0)
        trace(QStringLiteral("post-process thread: SCHED_BATCH refused"));
    // getpriority may return -1 as a real nice value, so only errno, cleared beforehand, tells a
    // failure apart. The value is only ever raised: 0 becomes 10, while a thread already at 15
    // stays there.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, id_t(tid));
    if (errno == 0 && current < backgroundNiceValue && setpriority(PRIO_PROCESS, id_t(tid), backgroundNiceValue) != 0)
        trace(QStringLiteral("post-process thread: nice value not raised"));
}

void PostProcessThread::run()
{
    lowerCurrentThreadPriority();
    // Made on this thread's stack so that it belongs to this thread and its slots run here. It is
    // destroyed when run() returns, which is after the event loop has ended.
    PostProcessWorker worker;
    connect(this, &PostProcessThread::_workerStartProcessing, &worker, &PostProcessWorker::startProcessing);
    connect(this, &PostProcessThread::_workerSuspendProcessing, &worker, &PostProcessWorker::suspendProcessing);
    connect(this, &PostProcessThread::_workerPauseProcessing, &worker, &PostProcessWorker::pauseProcessing);
    connect(this, &PostProcessThread::_workerUnpauseProcessing, &worker, &PostProcessWorker::unpauseProcessing);
    connect(this, &PostProcessThread::_workerCancelProcessing, &worker, &PostProcessWorker::cancelProcessing);
    connect(&worker, &PostProcessWorker::processingReady, this, &PostProcessThread::_emitProcessingReady);
    connect(&worker, &PostProcessWorker::processingProgress, this, &PostProcessThread::_emitProcessingProgress);
    connect(&worker, &PostProcessWorker::processingSuspended, this, &PostProcessThread::_emitProcessingSuspended);
    connect(&worker, &PostProcessWorker::processingErrorOccurred, this,
            &PostProcessThread::_emitProcessingErrorOccurred);
    connect(&worker, &PostProcessWorker::processingComplete, this, &PostProcessThread::_emitProcessingComplete);

    // Initialisation runs directly, before the event loop. Requests that arrive meanwhile wait in
    // the queue until exec() delivers them.
    if (savedState.isEmpty())
        worker.initPostProcess(rawVideoFile, audioFile, eventLogFile, startTime);
    else
        worker.restoreFromState(rawVideoFile, audioFile, outputVideoFile, outputAudioFile, eventLogFile, savedState);
    // Decided by what the worker reported on this thread, not by the queued
    // copy of its error signal, which reaches the owner later.
    if (worker.initializationError() != ErrorCodes::NoError)
        return;
    emit processingReady(worker.outputVideo(), worker.outputAudio());
    // The worker's slots are called from this loop, and the thread stays in it until the owner
    // calls quit(), even after processing is complete.
    exec();
}

// Like the other four requests, returns at once; the worker acts when its event loop reaches the
// call, in the order the requests were sent.
void PostProcessThread::startProcessing()
{
    emit _workerStartProcessing();
}

void PostProcessThread::suspendProcessing()
{
    emit _workerSuspendProcessing();
}

void PostProcessThread::pauseProcessing()
{
    emit _workerPauseProcessing();
}

void PostProcessThread::unpauseProcessing()
{
    emit _workerUnpauseProcessing();
}

// Does not stop the thread or wait for the worker; the event loop keeps running afterwards.
void PostProcessThread::cancelProcessing()
{
    emit _workerCancelProcessing();
}

// Like the other relays, runs on the owner's thread, because this object lives there although
// run() does not.
void PostProcessThread::_emitProcessingProgress(int percent)
{
    emit processingProgress(percent);
}

void PostProcessThread::_emitProcessingSuspended(QMap<QString, QVariant> state, int percent)
{
    emit processingSuspended(state, percent);
}

void PostProcessThread::_emitProcessingErrorOccurred(ErrorCodes::ErrorCode code)
{
    // Stored before the signal goes out, so a slot that calls initError() already sees this code.
    // A later success does not clear it.
    lastError = code;
    emit processingErrorOccurred(code);
}

void PostProcessThread::_emitProcessingComplete(QString outputVideoFile, QSize outputSize,
                                                TimeUtils::TimeCode duration, QString outputAudioFile,
                                                QString editListFile)
{
    emit processingComplete(outputVideoFile, outputSize, duration, outputAudioFile, editListFile);
}

void PostProcessThread::_emitProcessingReady(QString outputVideoFile, QString outputAudioFile)
{
    emit processingReady(outputVideoFile, outputAudioFile);
}
