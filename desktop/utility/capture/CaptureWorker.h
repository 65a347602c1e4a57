#pragma once

#include "capture/CaptureGrabber.h"
#include "core/ErrorCodes.h"
#include "core/PerformanceProbe.h"
#include "core/TimeUtils.h"

#include <QDir>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class ErrorLog;
class RawVideoEditList;
class VideoEncoderRleDiff;

// Does the work of one screen recording: grabs a frame whenever the capture
// loop asks, writes each frame one grab late with its measured interval to
// the raw video file, keeps pauses in the file and the edit list, and at the
// end completes both and reports the result. Lives on the capture thread.
class CaptureWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *videoBaseName = "tessaline_capture";
    static constexpr const char *editListFileName = "raw_video_edits.txt";

    CaptureWorker(qint64 frameInterval, const QRect &region, const QDir &captureDir,
                  CaptureGrabberFactory grabberFactory, QObject *parent = nullptr);
    ~CaptureWorker() override;

    int bitRate() const;
    void sessionStats(quint64 &bytes, float &seconds) const;
    // Seconds grabbed outside pauses; -1 without a session.
    double activeSeconds() const;
    bool hasSession() const { return session != nullptr; }
    QString videoFile() const { return videoFileName; }

    // The counter the worker reads (the performance counter unless replaced,
    // e.g. by a test's clock); set before the first grab.
    using Clock = std::function<qint64()>;
    void setClock(Clock counter);

    // The configured resolution made usable: at least 320 x 240, even sides.
    static QSize outputSizeFor(const QString &resolution, bool *fellBack = nullptr);

public slots:
    void beginCapture();
    void updateCaptureRegion(const QRect &rect);
    void pauseCapture();
    void resumeCapture();
    void endCapture();
    bool captureFrame();

signals:
    // error is ErrorCodes::FileWriteFailed when the raw video could not be
    // completed (its header or last bytes never reached the disk), else
    // ErrorCodes::NoError.
    void captureComplete(const QString &videoFile, const TimeUtils::PrecisionTimeStamp &captureStart,
                         const TimeUtils::TimeCode &duration, ErrorCodes::ErrorCode error = ErrorCodes::NoError);

private:
    struct CaptureSession;

    void initCaptureSession(qint64 frameInterval, const QRect &region, const QDir &dir);
    void destroyCaptureSession();
    void endCaptureSession();
    void finishCaptureSession();
    void finishWriter();
    void finalizePauseInterval();
    void checkFrameInterval(qint64 interval);
    void writeLog(const QString &message) const;
    qint64 now() const { return clock(); }

    PerformanceProbe totalTimeProbe;
    PerformanceProbe frameIntervalProbe;
    PerformanceProbe grabTimeProbe;
    PerformanceProbe encodeTimeProbe;
    QDir captureDir;
    QString videoFileName;
    CaptureGrabberFactory makeGrabber;
    Clock clock = TimeUtils::performanceCounter;
    CaptureSession *session = nullptr;
};
