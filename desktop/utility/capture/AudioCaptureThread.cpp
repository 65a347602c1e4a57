/*
 * Runs an AudioCaptureWorker in a thread of its own, passing requests to it and its reports back
 * through signals. This object lives in the thread that made it, while the worker is created in
 * run() and lives there, so signals between the two cross as queued events. Pause, resume, end and
 * monitor requests made before the worker is connected are held in a list, which run() replays in
 * order. requestMutex guards that list and the switch from holding to sending.
 */
#include "capture/AudioCaptureThread.h"

AudioCaptureThread::AudioCaptureThread(const QAudioDevice &device, const AudioFormat &format, const QDir &folder,
                                       QObject *parent)
    : QThread(parent), device(device), format(format), captureDir(std::make_unique<QDir>(folder))
{
}

AudioCaptureThread::AudioCaptureThread(const QAudioDevice &device, const AudioFormat &format, QObject *parent)
    : QThread(parent), device(device), format(format)
{
}

AudioCaptureThread::~AudioCaptureThread()
{
    // A QThread must not be destroyed while it runs: quit() ends exec(), and wait() lasts until
    // run() has deleted the worker.
    if (isRunning()) {
        quit();
        wait();
    }
}

void AudioCaptureThread::beginCapture(const QDir &folder)
{
    capturing = true;
    // Sent directly and not through request(), so it reaches the worker only once run() has made
    // the connections.
    emit _doBeginCapture(folder);
}

void AudioCaptureThread::pauseCapture()
{
    // The time is taken at the call, so a request that is held or queued still carries the moment
    // it was made.
    pauseCaptureAt(AudioCaptureWorker::monotonicNanoseconds());
}

void AudioCaptureThread::resumeCapture()
{
    resumeCaptureAt(AudioCaptureWorker::monotonicNanoseconds());
}

void AudioCaptureThread::endCapture()
{
    endCaptureAt(AudioCaptureWorker::monotonicNanoseconds());
}

void AudioCaptureThread::pauseCaptureAt(qint64 atNs)
{
    request(Request::Pause, atNs);
}

void AudioCaptureThread::resumeCaptureAt(qint64 atNs)
{
    request(Request::Resume, atNs);
}

void AudioCaptureThread::endCaptureAt(qint64 atNs)
{
    capturing = false;
    request(Request::End, atNs);
}

// A pause that comes right after the start (the recorder in front), or the
// level monitor's end when the window starts hidden, must not be lost
// because the worker did not exist yet.
void AudioCaptureThread::request(Request kind, qint64 atNs)
{
    // The lock covers the test and the sending, so a request lands either in the list before run()
    // replays it or behind the replayed ones.
    QMutexLocker locker(&requestMutex);
    if (!workerConnected) {
        heldRequests.append({kind, atNs});
        return;
    }
    emitRequest(kind, atNs);
}

void AudioCaptureThread::emitRequest(Request kind, qint64 atNs)
{
    switch (kind) {
    case Request::Pause:
        emit _doPauseCapture(atNs);
        break;
    case Request::Resume:
        emit _doResumeCapture(atNs);
        break;
    case Request::End:
        emit _doEndCapture(atNs);
        break;
    case Request::BeginMonitor:
        emit _doBeginMonitor();
        break;
    case Request::EndMonitor:
        emit _doEndMonitor();
        break;
    }
}

void AudioCaptureThread::beginMonitor()
{
    request(Request::BeginMonitor, 0);
}

void AudioCaptureThread::endMonitor()
{
    request(Request::EndMonitor, 0);
}

void AudioCaptureThread::startCaptureNow()
{
    emit _doReleaseCapture(AudioCaptureWorker::monotonicNanoseconds());
}

void AudioCaptureThread::_captureComplete(const AudioCaptureWorker::CaptureSessionInfo &info)
{
    emit captureComplete(info.fileName, info.durationSeconds);
}

void AudioCaptureThread::_updatePeakLevel(float level)
{
    emit updatePeakLevel(level);
}

void AudioCaptureThread::_updateSessionStats(quint64 bytesWritten, float secondsProcessed)
{
    emit updateSessionStats(bytesWritten, secondsProcessed);
}

void AudioCaptureThread::run()
{
    // Created here and not in the constructor, so that the worker belongs to this thread and its
    // slots run in it.
    auto worker = std::make_unique<AudioCaptureWorker>();
    worker->setInputBufferMs(inputBufferMs);
    if (!monitorInput) {
        worker->stopMonitor();
    } else {
        // A monitor already ended does not open the microphone at all.
        QMutexLocker locker(&requestMutex);
        // Read from the newest back, as the last monitor request decides: after begin, end, pause
        // the monitor is stopped, after end, begin it is left on. The list stays whole for the
        // replay below.
        for (auto held = heldRequests.crbegin(); held != heldRequests.crend(); ++held) {
            if (held->first == Request::BeginMonitor)
                break;
            if (held->first == Request::EndMonitor) {
                worker->stopMonitor();
                break;
            }
        }
    }
    worker->initCapture(device, format);

    // Queued signals can carry these types between threads only when they are registered.
    qRegisterMetaType<AudioCaptureWorker::CaptureSessionInfo>("AudioCaptureWorker::CaptureSessionInfo");
    qRegisterMetaType<QAudioDevice>("QAudioDevice");
    qRegisterMetaType<AudioFormat>("AudioFormat");

    AudioCaptureWorker *w = worker.get();
    connect(this, &AudioCaptureThread::_doBeginCapture, w, &AudioCaptureWorker::beginCapture);
    connect(this, &AudioCaptureThread::_doPauseCapture, w, &AudioCaptureWorker::pauseCaptureAt);
    connect(this, &AudioCaptureThread::_doResumeCapture, w, &AudioCaptureWorker::resumeCaptureAt);
    connect(this, &AudioCaptureThread::_doEndCapture, w, &AudioCaptureWorker::endCaptureAt);
    connect(this, &AudioCaptureThread::_doBeginMonitor, w, &AudioCaptureWorker::startMonitor);
    connect(this, &AudioCaptureThread::_doEndMonitor, w, &AudioCaptureWorker::stopMonitor);
    connect(this, &AudioCaptureThread::_doReleaseCapture, w, &AudioCaptureWorker::releaseCaptureAt);
    connect(w, &AudioCaptureWorker::captureComplete, this, &AudioCaptureThread::_captureComplete);
    connect(w, &AudioCaptureWorker::updatePeakLevel, this, &AudioCaptureThread::_updatePeakLevel);
    connect(w, &AudioCaptureWorker::updateSessionStats, this, &AudioCaptureThread::_updateSessionStats);

    if (captureDir) {
        capturing = true;
        // Sender and worker share this thread here, so the slot runs at once and the capture has
        // begun before the next lines adjust it.
        emit _doBeginCapture(QDir(*captureDir));
        if (originNs >= 0)
            w->alignStartTo(originNs);
        // Nothing of the microphone has reached the worker yet: that needs
        // this thread's event loop.
        if (holdCaptureStart)
            w->holdCapture();
        // Without an open file captureReady is not sent. The name is stored first, so a receiver
        // of the signal finds it set.
        if (!w->isFileClosed()) {
            {
                QMutexLocker locker(&requestMutex);
                captureFileName = w->captureFileName();
            }
            emit captureReady();
        }
    }
    {
        QMutexLocker locker(&requestMutex);
        workerConnected = true;
        // The worker's slots run directly here with the mutex held, so they must not call back
        // into request(). An end made before the thread ran had cleared capturing, which was set
        // again above, hence the second clearing.
        for (const auto &held : std::as_const(heldRequests)) {
            if (held.first == Request::End)
                capturing = false;
            emitRequest(held.first, held.second);
        }
        heldRequests.clear();
    }
    exec();
    // Deleted in its own thread once the event loop has ended, so no slot of it can be running.
    worker.reset();
}
