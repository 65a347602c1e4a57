#pragma once

#include "capture/CaptureEventDispatcher.h"
#include "capture/CaptureGrabber.h"
#include "core/ErrorCodes.h"
#include "core/TimeUtils.h"

#include <QDir>
#include <QMutex>
#include <QRect>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class CapturePassScheduler;
class CaptureWorker;
class QWaitCondition;

// The screen capture of one recording. run() is a timing loop of its own, not
// an event loop: one pass per frame interval grabs a frame through the
// CaptureWorker it creates, then delivers queued requests (begin, pause,
// resume, region, end) to that worker until the early point at four fifths of
// the interval, then waits for the deadline. Waiting is done asleep (on the
// thread's CaptureEventDispatcher until a request arrives or the early point,
// then one sleep to the deadline's absolute time on the monotonic clock with
// fine timer slack), never by spinning. While nothing is to be grabbed
// (before the begin, paused, after the end) there are no passes: the loop
// sleeps until a request comes.
//
// The thread object lives in the thread that created it (the GUI thread): its
// slots run there and reach the worker through the _worker signals. The
// worker lives on the capture thread. capturing, stopRequested and endCode
// are guarded by stateMutex, which the loop holds while it captures a frame.
class CaptureThread : public QThread
{
    Q_OBJECT

public:
    // The capture-started pair (optional, not owned) is woken once, when the
    // loop first finds capturing on; the ready pair (optional, not owned)
    // once the worker exists and is connected. frameInterval is in
    // performance-counter ticks; captureRegion in screen coordinates.
    CaptureThread(QMutex *captureStartedMutex, QWaitCondition *captureStartedCondition, QMutex *readyMutex,
                  QWaitCondition *readyCondition, const QDir &captureDir, qint64 frameInterval,
                  const QRect &captureRegion, QObject *parent = nullptr);
    ~CaptureThread() override;

    // The grabber the worker makes for its session: the real screen unless
    // replaced before start().
    void setGrabberFactory(CaptureGrabberFactory factory);

signals:
    // The raw video file (empty when nothing could be recorded), the counter
    // instant of the first grab, the recorded duration and the end code.
    void captureComplete(const QString &videoFile, const TimeUtils::PrecisionTimeStamp &captureStart,
                         const TimeUtils::TimeCode &duration, ErrorCodes::ErrorCode code);
    void updateBitRate(int bitRate);
    void updateSessionStats(quint64 bytes, float seconds);
    // Each carries the counter instant of the request.
    void _workerBeginCapture(qint64 ticks);
    void _workerUpdateCaptureRegion(const QRect &rect);
    void _workerPauseCapture(qint64 ticks);
    void _workerResumeCapture(qint64 ticks);
    void _workerEndCapture(qint64 ticks);

public slots:
    // Each request is taken to happen when the slot is called; the ...At
    // forms take the counter instant (TimeUtils::performanceCounter) at
    // which the recording was started, paused, resumed or stopped, so that
    // every file of one recording keeps time from the same instants.
    void beginCapture();
    void beginCaptureAt(qint64 ticks);
    void updateCaptureRegion(const QRect &rect);
    void pauseCapture();
    void pauseCaptureAt(qint64 ticks);
    void resumeCapture();
    void resumeCaptureAt(qint64 ticks);
    void endCapture(ErrorCodes::ErrorCode code);
    void endCaptureAt(ErrorCodes::ErrorCode code, qint64 ticks);
    void endCapture();
    // Ends the timing loop after the pass in progress, without a completion.
    void quit();
    void _captureComplete(const QString &videoFile, const TimeUtils::PrecisionTimeStamp &captureStart,
                          const TimeUtils::TimeCode &duration, ErrorCodes::ErrorCode error);

protected:
    void run() override;

private:
    void announceCaptureStarted();
    void announceReady();
    void emitStatistics(const CaptureWorker &worker);
    // Delivers queued requests until the early point, asleep while none come.
    void processRequests(const CapturePassScheduler &scheduler);
    // Ends a sleep of the loop, which a stop request alone does not.
    void wakeLoop();
    void waitForDeadline(const CapturePassScheduler &scheduler);
    // A loop behind its deadlines takes stateMutex back right after it let
    // it go; on a starved machine a request that waits for it (a pause from
    // the window's thread) could miss every such gap for seconds. Requests
    // that wait are let in first.
    class WaitingRequest;
    void letWaitingRequestsIn();

    ErrorCodes::ErrorCode endCode = ErrorCodes::RecordingStopped;
    QMutex *captureStartedMutex;
    QWaitCondition *captureStartedCondition;
    QMutex *readyMutex;
    QWaitCondition *readyCondition;
    QRecursiveMutex stateMutex;
    // The instant of a stop, set before the stop waits for stateMutex, which
    // the loop may hold for a whole grab: read by the worker's grabs.
    std::atomic<qint64> announcedEnd{0};
    std::atomic<int> requestsWaiting{0};
    QMutex turnMutex;
    QWaitCondition turnTaken;
    bool capturing = false;
    bool stopRequested = false;
    QDir captureDir;
    qint64 frameInterval;
    QRect captureRegion;
    CaptureGrabberFactory grabberFactory;
    std::shared_ptr<CaptureEventDispatcher::WakeUps> wakeUps;
    // Owned by the thread once set as its dispatcher; used by run() only.
    CaptureEventDispatcher *dispatcher;
};
