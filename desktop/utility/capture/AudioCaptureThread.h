#pragma once

#include "capture/AudioCaptureWorker.h"
#include "core/AudioFormat.h"

#include <QAudioDevice>
#include <QDir>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QThread>

#include <atomic>
#include <memory>

// The thread of the microphone capture: an ordinary event loop with its
// AudioCaptureWorker, created in run. The thread object lives in the thread
// that created it (the GUI thread): its slots run there and only emit signals
// that reach the worker queued; results come back through the re-emitting
// underscore slots. A monitor instance has no folder; a recording instance
// begins its capture as soon as it runs.
class AudioCaptureThread : public QThread
{
    Q_OBJECT
public:
    AudioCaptureThread(const QAudioDevice &device, const AudioFormat &format, const QDir &folder,
                       QObject *parent = nullptr);
    AudioCaptureThread(const QAudioDevice &device, const AudioFormat &format, QObject *parent = nullptr);
    // Ends a loop that is still running, so that the worker finalises its file.
    ~AudioCaptureThread() override;

    // Set when the thread starts recording into a folder, cleared by endCapture.
    bool isRecording() const { return capturing; }
    // The instant (monotonicNanoseconds) at which the recording starts, set
    // before start(): the file's first sample is that instant's, however
    // long the device takes to open. Without it the file starts with the
    // device.
    void setRecordingOrigin(qint64 atNs) { originNs = atNs; }

    // Before start: the capture that begins when the thread runs keeps what
    // its microphone delivers to itself until startCaptureNow says from
    // which moment the file takes the sound. captureReady is emitted once
    // the capture has begun (its file is open and the microphone runs).
    void setHoldCaptureStart(bool hold) { holdCaptureStart = hold; }
    // Before start: whether the input runs outside the capture too, for a
    // level meter (the default). Without it the microphone is opened for
    // the capture alone and let go as soon as its file is complete.
    void setMonitoring(bool monitor) { monitorInput = monitor; }
    // Before start: the input's buffer in milliseconds (see
    // AudioCaptureWorker::setInputBufferMs); 0 keeps the default.
    void setInputBufferMs(int ms) { inputBufferMs = ms; }
    // The file of the recording instance's capture, once captureReady was
    // emitted (or the thread has finished); empty before.
    QString captureFile() const
    {
        QMutexLocker locker(&requestMutex);
        return captureFileName;
    }

signals:
    void captureReady();
    void captureComplete(const QString &file, double seconds);
    void updatePeakLevel(float level);
    void updateSessionStats(quint64 bytesWritten, float secondsProcessed);
    void _doBeginCapture(const QDir &folder);
    // Each carries the moment of the request (monotonicNanoseconds).
    void _doPauseCapture(qint64 atNs);
    void _doResumeCapture(qint64 atNs);
    void _doEndCapture(qint64 atNs);
    void _doBeginMonitor();
    void _doEndMonitor();
    void _doReleaseCapture(qint64 atNs);

public slots:
    void beginCapture(const QDir &folder);
    void pauseCapture();
    void resumeCapture();
    void endCapture();
    // The same, for the instant (monotonicNanoseconds) of the user's request.
    // A request made before the worker is ready waits for it.
    void pauseCaptureAt(qint64 atNs);
    void resumeCaptureAt(qint64 atNs);
    void endCaptureAt(qint64 atNs);
    void beginMonitor();
    void endMonitor();
    // The held capture's file takes the sound from this moment on.
    void startCaptureNow();
    void _captureComplete(const AudioCaptureWorker::CaptureSessionInfo &info);
    void _updatePeakLevel(float level);
    void _updateSessionStats(quint64 bytesWritten, float secondsProcessed);

protected:
    void run() override;

private:
    enum class Request { Pause, Resume, End, BeginMonitor, EndMonitor };
    void request(Request kind, qint64 atNs);
    void emitRequest(Request kind, qint64 atNs);

    QAudioDevice device;
    AudioFormat format;
    std::atomic<bool> capturing = false;
    std::unique_ptr<QDir> captureDir;
    qint64 originNs = -1;
    // Requests made before run() has connected the worker, in order.
    mutable QMutex requestMutex;
    QString captureFileName;
    bool workerConnected = false;
    QList<QPair<Request, qint64>> heldRequests;
    bool holdCaptureStart = false;
    bool monitorInput = true;
    int inputBufferMs = 0;
};
