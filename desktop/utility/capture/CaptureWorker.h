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

#include <atomic>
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
    // Seconds of the raw timeline written so far outside pauses; -1 without
    // a session.
    double activeSeconds() const;
    bool hasSession() const { return session != nullptr; }
    QString videoFile() const { return videoFileName; }

    // The counter the worker reads (the performance counter unless replaced,
    // e.g. by a test's clock); set before the first grab.
    using Clock = std::function<qint64()>;
    void setClock(Clock counter);
    // Where another thread puts the instant of a stop as soon as it is made
    // (0 while none is), before the stop request itself reaches this thread:
    // a grab after that instant no longer lengthens the recording. Not
    // owned; set before the first grab.
    void setEndAnnouncement(const std::atomic<qint64> *instant) { endAnnouncement = instant; }

    // The configured resolution made usable: at least 320 x 240, even sides.
    static QSize outputSizeFor(const QString &resolution, bool *fellBack = nullptr);

public slots:
    // Each request is taken to happen now; the ...At forms take the counter
    // instant at which the recording was started, paused, resumed or
    // stopped, so that the raw timeline, its pauses and its end lie where
    // the other files of the recording put them, however late the request
    // reaches this thread. The timeline starts at the begin (without a
    // begin, at the first grab): the first image stands from there.
    void beginCapture();
    void beginCaptureAt(qint64 ticks);
    void updateCaptureRegion(const QRect &rect);
    void pauseCapture();
    void pauseCaptureAt(qint64 ticks);
    void resumeCapture();
    void resumeCaptureAt(qint64 ticks);
    void endCapture();
    void endCaptureAt(qint64 ticks);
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
    // Grabs a frame and writes the one before it, which stands until
    // frameEnd (the counter instant; the grab's own when negative).
    bool grabFrame(qint64 frameEnd);
    void endCaptureSession(qint64 ticks);
    // Whether the image waiting to be written was grabbed at or after stop
    // (a stop whose request reached this thread late).
    bool pendingImageAfter(qint64 stop) const;
    void finishCaptureSession();
    void finishWriter();
    // Closes the open pause at the resume, or at closeAt when none came.
    void finalizePauseInterval(qint64 closeAt);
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
    const std::atomic<qint64> *endAnnouncement = nullptr;
    CaptureSession *session = nullptr;
};
