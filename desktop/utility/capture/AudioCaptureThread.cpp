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
    if (isRunning()) {
        quit();
        wait();
    }
}

void AudioCaptureThread::beginCapture(const QDir &folder)
{
    capturing = true;
    emit _doBeginCapture(folder);
}

void AudioCaptureThread::pauseCapture()
{
    emit _doPauseCapture(AudioCaptureWorker::monotonicNanoseconds());
}

void AudioCaptureThread::resumeCapture()
{
    emit _doResumeCapture(AudioCaptureWorker::monotonicNanoseconds());
}

void AudioCaptureThread::endCapture()
{
    capturing = false;
    emit _doEndCapture(AudioCaptureWorker::monotonicNanoseconds());
}

void AudioCaptureThread::beginMonitor()
{
    emit _doBeginMonitor();
}

void AudioCaptureThread::endMonitor()
{
    emit _doEndMonitor();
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
    auto worker = std::make_unique<AudioCaptureWorker>();
    worker->initCapture(device, format);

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
    connect(w, &AudioCaptureWorker::captureComplete, this, &AudioCaptureThread::_captureComplete);
    connect(w, &AudioCaptureWorker::updatePeakLevel, this, &AudioCaptureThread::_updatePeakLevel);
    connect(w, &AudioCaptureWorker::updateSessionStats, this, &AudioCaptureThread::_updateSessionStats);

    if (captureDir) {
        capturing = true;
        emit _doBeginCapture(QDir(*captureDir));
    }
    exec();
    worker.reset();
}
