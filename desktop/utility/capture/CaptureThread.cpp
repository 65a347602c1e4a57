#include "capture/CaptureThread.h"

#include "capture/CapturePassScheduler.h"
#include "capture/CaptureWorker.h"
#include "capture/GdiCaptureGrabber.h"
#include "core/ErrorLog.h"
#include "core/WindowSystemResources.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWaitCondition>

namespace {

void registerTypes()
{
    qRegisterMetaType<WindowSystemResources::TimeStamp>("WindowSystemResources::TimeStamp");
    qRegisterMetaType<QDir>("QDir");
    TimeUtils::registerMetaTypes();
    ErrorCodes::registerMetaType();
}

} // namespace

// Marks a request on its way to stateMutex from the moment it asks for it
// until it has let it go; the loop lets such requests in before it takes
// the mutex again.
class CaptureThread::WaitingRequest
{
public:
    explicit WaitingRequest(CaptureThread &thread) : thread(thread) { thread.requestsWaiting.fetch_add(1); }
    ~WaitingRequest()
    {
        QMutexLocker locker(&thread.turnMutex);
        thread.requestsWaiting.fetch_sub(1);
        thread.turnTaken.wakeAll();
    }
    WaitingRequest(const WaitingRequest &) = delete;
    WaitingRequest &operator=(const WaitingRequest &) = delete;

private:
    CaptureThread &thread;
};

CaptureThread::CaptureThread(QMutex *captureStartedMutex, QWaitCondition *captureStartedCondition,
                             QMutex *readyMutex, QWaitCondition *readyCondition, const QDir &captureDir,
                             qint64 frameInterval, const QRect &captureRegion, QObject *parent)
    : QThread(parent),
      captureStartedMutex(captureStartedMutex),
      captureStartedCondition(captureStartedCondition),
      readyMutex(readyMutex),
      readyCondition(readyCondition),
      captureDir(captureDir),
      frameInterval(frameInterval),
      captureRegion(captureRegion),
      grabberFactory(GdiCaptureGrabber::factory()),
      wakeUps(std::make_shared<CaptureEventDispatcher::WakeUps>()),
      dispatcher(new CaptureEventDispatcher(wakeUps))
{
    // The completion is queued to whoever waits for it, before run() starts.
    registerTypes();
    setEventDispatcher(dispatcher);
}

CaptureThread::~CaptureThread() = default;

void CaptureThread::setGrabberFactory(CaptureGrabberFactory factory)
{
    grabberFactory = std::move(factory);
}

void CaptureThread::beginCapture()
{
    beginCaptureAt(TimeUtils::performanceCounter());
}

void CaptureThread::beginCaptureAt(qint64 ticks)
{
    const WaitingRequest waiting(*this);
    QMutexLocker locker(&stateMutex);
    endCode = ErrorCodes::RecordingStopped;
    if (!capturing) {
        announcedEnd.store(0);
        emit _workerBeginCapture(ticks);
        capturing = true;
    }
}

void CaptureThread::updateCaptureRegion(const QRect &rect)
{
    emit _workerUpdateCaptureRegion(rect);
}

void CaptureThread::pauseCapture()
{
    pauseCaptureAt(TimeUtils::performanceCounter());
}

void CaptureThread::pauseCaptureAt(qint64 ticks)
{
    const WaitingRequest waiting(*this);
    QMutexLocker locker(&stateMutex);
    if (capturing) {
        emit _workerPauseCapture(ticks);
        capturing = false;
    }
}

void CaptureThread::resumeCapture()
{
    resumeCaptureAt(TimeUtils::performanceCounter());
}

void CaptureThread::resumeCaptureAt(qint64 ticks)
{
    const WaitingRequest waiting(*this);
    QMutexLocker locker(&stateMutex);
    if (!capturing) {
        emit _workerResumeCapture(ticks);
        capturing = true;
    }
}

void CaptureThread::endCapture(ErrorCodes::ErrorCode code)
{
    endCaptureAt(code, TimeUtils::performanceCounter());
}

void CaptureThread::endCaptureAt(ErrorCodes::ErrorCode code, qint64 ticks)
{
    announcedEnd.store(ticks);
    const WaitingRequest waiting(*this);
    QMutexLocker locker(&stateMutex);
    endCode = code;
    emit _workerEndCapture(ticks);
    capturing = false;
}

void CaptureThread::endCapture()
{
    endCapture(ErrorCodes::RecordingStopped);
}

void CaptureThread::quit()
{
    const WaitingRequest waiting(*this);
    QMutexLocker locker(&stateMutex);
    stopRequested = true;
    QThread::quit();
    wakeLoop();
}

void CaptureThread::_captureComplete(const QString &videoFile, const TimeUtils::PrecisionTimeStamp &captureStart,
                                     const TimeUtils::TimeCode &duration, ErrorCodes::ErrorCode error)
{
    // A normal stop that left no raw video (no session folder, or a file that
    // could not be created) is no success: whoever waits must not take it
    // for a recording.
    ErrorCodes::ErrorCode code = endCode;
    if (code == ErrorCodes::RecordingStopped
        && (error != ErrorCodes::NoError || videoFile.isEmpty() || !QFileInfo::exists(videoFile)))
        code = ErrorCodes::FileWriteFailed;
    emit captureComplete(videoFile, captureStart, duration, code);
    const WaitingRequest waiting(*this);
    QMutexLocker locker(&stateMutex);
    stopRequested = true;
    QThread::quit();
    wakeLoop();
}

void CaptureThread::wakeLoop()
{
    wakeUps->wake();
}

void CaptureThread::announceReady()
{
    if (!readyMutex || !readyCondition)
        return;
    readyMutex->lock();
    readyCondition->wakeAll();
    readyMutex->unlock();
    readyMutex = nullptr;
    readyCondition = nullptr;
}

void CaptureThread::announceCaptureStarted()
{
    if (!captureStartedMutex || !captureStartedCondition)
        return;
    captureStartedMutex->lock();
    captureStartedCondition->wakeAll();
    captureStartedMutex->unlock();
    captureStartedMutex = nullptr;
    captureStartedCondition = nullptr;
}

void CaptureThread::emitStatistics(const CaptureWorker &worker)
{
    emit updateBitRate(worker.bitRate());
    quint64 bytes = 0;
    float seconds = 0.0f;
    worker.sessionStats(bytes, seconds);
    emit updateSessionStats(bytes, seconds);
}

void CaptureThread::run()
{
    trace(QStringLiteral("Starting CaptureThread::run()"));
    registerTypes();
    TimeUtils::useFineTimerSlack();
    QMutexLocker locker(&stateMutex);
    CaptureWorker worker(frameInterval, captureRegion, captureDir, grabberFactory);
    worker.setEndAnnouncement(&announcedEnd);
    connect(this, &CaptureThread::_workerBeginCapture, &worker, &CaptureWorker::beginCaptureAt);
    connect(this, &CaptureThread::_workerUpdateCaptureRegion, &worker, &CaptureWorker::updateCaptureRegion);
    connect(this, &CaptureThread::_workerPauseCapture, &worker, &CaptureWorker::pauseCaptureAt);
    connect(this, &CaptureThread::_workerResumeCapture, &worker, &CaptureWorker::resumeCaptureAt);
    connect(this, &CaptureThread::_workerEndCapture, &worker, &CaptureWorker::endCaptureAt);
    connect(&worker, &CaptureWorker::captureComplete, this, &CaptureThread::_captureComplete);
    announceReady();

    CapturePassScheduler scheduler(frameInterval, TimeUtils::ticksPerSecond());
    bool firstCapture = true;
    bool asleep = false;
    while (!stopRequested) {
        if (!capturing) {
            // Nothing to grab until a begin or resume: no passes, asleep
            // until a request comes. The statistics stand still meanwhile:
            // they go out as the loop falls asleep.
            if (!asleep)
                emitStatistics(worker);
            asleep = true;
            locker.unlock();
            dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            letWaitingRequestsIn();
            locker.relock();
            continue;
        }
        asleep = false;
        if (firstCapture) {
            firstCapture = false;
            locker.unlock();
            announceCaptureStarted();
            locker.relock();
            if (!capturing)
                continue;
        }
        scheduler.beginPass(TimeUtils::performanceCounter());
        // A begin or resume that switched capturing on was posted with it:
        // the worker takes it (with its instant) before the grab it allows.
        QCoreApplication::sendPostedEvents(&worker, QEvent::MetaCall);
        if (capturing)
            worker.captureFrame();
        if (scheduler.countPass())
            emitStatistics(worker);
        locker.unlock();

        if (scheduler.shouldProcessEvents(TimeUtils::performanceCounter()))
            processRequests(scheduler);
        waitForDeadline(scheduler);
        letWaitingRequestsIn();
        locker.relock();
    }
    trace(QStringLiteral("Exiting CaptureThread::run()"));
}

void CaptureThread::processRequests(const CapturePassScheduler &scheduler)
{
    // At least one delivery, also on a late pass; then asleep until a request
    // arrives or the early point comes.
    for (;;) {
        dispatcher->processEvents(QEventLoop::AllEvents);
        if (scheduler.remainingTicks(TimeUtils::performanceCounter()) <= 0)
            return;
        dispatcher->waitForEvents(scheduler.earlyPointTicks());
    }
}

void CaptureThread::letWaitingRequestsIn()
{
    // Most passes find no request waiting, and take no lock for it.
    if (requestsWaiting.load() == 0)
        return;
    QMutexLocker locker(&turnMutex);
    while (requestsWaiting.load() > 0)
        turnTaken.wait(&turnMutex);
}

void CaptureThread::waitForDeadline(const CapturePassScheduler &scheduler)
{
    // One sleep to the deadline itself; the fine timer slack set in run()
    // lets it end on time without spinning.
    TimeUtils::sleepUntil(scheduler.deadlineTicks());
}
