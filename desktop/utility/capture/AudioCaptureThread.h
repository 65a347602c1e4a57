#pragma once

#include "capture/AudioCaptureWorker.h"
#include "core/AudioFormat.h"

#include <QAudioDevice>
#include <QDir>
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

public slots:
    void beginCapture(const QDir &folder);
    void pauseCapture();
    void resumeCapture();
    void endCapture();
    void beginMonitor();
    void endMonitor();
    void _captureComplete(const AudioCaptureWorker::CaptureSessionInfo &info);
    void _updatePeakLevel(float level);
    void _updateSessionStats(quint64 bytesWritten, float secondsProcessed);

protected:
    void run() override;

private:
    QAudioDevice device;
    AudioFormat format;
    std::atomic<bool> capturing = false;
    std::unique_ptr<QDir> captureDir;
};
