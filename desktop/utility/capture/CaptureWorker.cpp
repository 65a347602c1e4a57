#include "capture/CaptureWorker.h"

#include "core/ErrorLog.h"
#include "core/FrameInfo.h"
#include "core/Preferences.h"
#include "core/RawVideoEditList.h"
#include "core/TextHelpers.h"
#include "core/VideoEncoderRleDiff.h"
#include "core/VideoFactory.h"

#include <algorithm>

namespace {
constexpr int minimumWidth = 320;
constexpr int minimumHeight = 240;
constexpr uint32_t editRate = RawVideoEditList::CaptureRate;
constexpr int64_t endSnipMs = 250;
constexpr int warningCooldownFrames = 10;
} // namespace

struct CaptureWorker::CaptureSession
{
    qint64 frameInterval = 0;
    std::unique_ptr<CaptureGrabber> grabber;
    QRect region;
    QImage currentImage;
    QImage previousImage;
    int cursorX = 0;
    int cursorY = 0;
    qint64 lastCaptureTicks = 0;
    QRect previousRegion;
    QDir captureDir;
    int frameNumber = 0;
    std::unique_ptr<VideoEncoderRleDiff> writer;
    // The raw timeline's origin: the begin's instant, or the first grab's
    // without a begin.
    qint64 startTicks = 0;
    bool begun = false;
    // Where previousImage starts to stand on the raw timeline, and where
    // the last written frame ends.
    qint64 frameStartTicks = 0;
    qint64 timelineEndTicks = 0;
    qint64 pauseStartTicks = 0;
    // When the open pause was resumed; 0 while it lasts.
    qint64 resumeTicks = 0;
    qint64 pausedTicks = 0;
    bool pausePending = false;
    std::unique_ptr<RawVideoEditList> editList;
    ErrorLog *log = nullptr;
    int warningCooldown = 0;
    int exceededCount = 0;
    bool writerFailed = false;
};

CaptureWorker::CaptureWorker(qint64 frameInterval, const QRect &region, const QDir &dir,
                             CaptureGrabberFactory grabberFactory, QObject *parent)
    : QObject(parent),
      totalTimeProbe(tr("total capture time/frame")),
      frameIntervalProbe(tr("frame intervals")),
      grabTimeProbe(tr("screen grab time/frame")),
      encodeTimeProbe(tr("encode time/frame")),
      makeGrabber(std::move(grabberFactory))
{
    initCaptureSession(frameInterval, region, dir);
}

CaptureWorker::~CaptureWorker()
{
    destroyCaptureSession();
}

QSize CaptureWorker::outputSizeFor(const QString &resolution, bool *fellBack)
{
    QSize size;
    parseSize(resolution, size);
    const bool unusable = size.width() < minimumWidth || size.height() < minimumHeight;
    if (fellBack)
        *fellBack = unusable;
    if (unusable)
        size = QSize(minimumWidth, minimumHeight);
    return QSize(size.width() + size.width() % 2, size.height() + size.height() % 2);
}

void CaptureWorker::initCaptureSession(qint64 frameInterval, const QRect &region, const QDir &dir)
{
    destroyCaptureSession();
    captureDir = dir;
    if (!dir.exists()) {
        reportError(tr("capture directory does not exist: %1").arg(dir.path()), false);
        return;
    }
    session = new CaptureSession;
    session->frameInterval = std::max<qint64>(frameInterval, 1);
    session->captureDir = dir;
    session->region = region;

    bool fellBack = false;
    const QSize outputSize = outputSizeFor(Preferences().videoResolution(), &fellBack);
    if (fellBack)
        reportError(QStringLiteral("Video resolution preference not available, reverting to default value."), false);

    if (makeGrabber)
        session->grabber = makeGrabber(outputSize);
    int cursorX = 0;
    int cursorY = 0;
    if (session->grabber)
        session->currentImage = session->grabber->grabImage(region, cursorX, cursorY);

    videoFileName = QStringLiteral("%1/%2.%3")
                        .arg(dir.absolutePath(), QLatin1String(videoBaseName), videoFileExtension(VideoFormat::RawRle));
    const int fps = static_cast<int>(std::max<int64_t>(TimeUtils::ticksPerSecond() / session->frameInterval, 1));
    VideoEncoderEx *encoder = createVideoEncoder(videoFileName, fps, session->currentImage, VideoFormat::RawRle);
    session->writer.reset(dynamic_cast<VideoEncoderRleDiff *>(encoder));
    if (!session->writer)
        delete encoder;
    session->editList = std::make_unique<RawVideoEditList>();
    session->log = ErrorLog::instance(QString());
    totalTimeProbe.reset();
    frameIntervalProbe.reset();
}

void CaptureWorker::setClock(Clock counter)
{
    clock = std::move(counter);
}

void CaptureWorker::destroyCaptureSession()
{
    delete session;
    session = nullptr;
}

void CaptureWorker::writeLog(const QString &message) const
{
    if (session && session->log)
        session->log->write(message);
}

int CaptureWorker::bitRate() const
{
    return session && session->writer ? session->writer->bitRate() : 0;
}

void CaptureWorker::sessionStats(quint64 &bytes, float &seconds) const
{
    if (session && session->writer)
        session->writer->sessionStats(bytes, seconds);
}

double CaptureWorker::activeSeconds() const
{
    if (!session)
        return -1.0;
    // The pauses all lie inside the timeline; a figure below zero would only
    // come from a timeline whose end was not followed.
    const qint64 active = std::max<qint64>(session->timelineEndTicks - session->startTicks - session->pausedTicks, 0);
    return static_cast<double>(active) / static_cast<double>(TimeUtils::ticksPerSecond());
}

void CaptureWorker::beginCapture()
{
    beginCaptureAt(now());
}

void CaptureWorker::beginCaptureAt(qint64 ticks)
{
    if (!session)
        return;
    writeLog(tr("Screen capture session started"));
    session->pauseStartTicks = 0;
    session->resumeTicks = 0;
    // The timeline starts at the begin; an image grabbed before the request
    // arrived (nothing is written yet then) stands from there.
    if (session->frameNumber <= 1) {
        session->begun = true;
        session->startTicks = ticks;
        session->timelineEndTicks = ticks;
        if (session->frameNumber == 1)
            session->frameStartTicks = std::min(session->frameStartTicks, ticks);
    }
}

void CaptureWorker::updateCaptureRegion(const QRect &rect)
{
    if (!session)
        return;
    session->region = rect;
    if (session->grabber)
        session->grabber->requestClear();
}

void CaptureWorker::pauseCapture()
{
    pauseCaptureAt(now());
}

void CaptureWorker::pauseCaptureAt(qint64 ticks)
{
    if (!session)
        return;
    writeLog(tr("Screen capture session paused"));
    // A pause and resume with no grab between them is closed before the
    // next one opens, so that none is lost.
    if (session->pauseStartTicks != 0 && session->resumeTicks != 0)
        finalizePauseInterval(session->resumeTicks);
    if (session->pauseStartTicks == 0) {
        session->pauseStartTicks = std::max<qint64>(ticks, 1);
        session->resumeTicks = 0;
    }
    session->pausePending = true;
}

void CaptureWorker::resumeCapture()
{
    resumeCaptureAt(now());
}

void CaptureWorker::resumeCaptureAt(qint64 ticks)
{
    // The next grab closes the pause, at this instant.
    if (session && session->pauseStartTicks != 0 && session->resumeTicks == 0)
        session->resumeTicks = std::max(ticks, session->pauseStartTicks);
}

bool CaptureWorker::captureFrame()
{
    return grabFrame(-1);
}

bool CaptureWorker::grabFrame(qint64 frameEnd)
{
    const qint64 t0 = now();
    bool grabbed = false;
    if (session) {
        const qint64 tc = now();
        int cursorX = 0;
        int cursorY = 0;
        if (session->grabber)
            session->currentImage = session->grabber->grabImage(session->region, cursorX, cursorY);
        grabTimeProbe.addSample(now() - tc);
        if (frameEnd < 0)
            frameEnd = tc;
        // A stop made before this grab (its request not here yet) ends the
        // frame before at the stop, not at this grab; an image grabbed after
        // the stop is no part of the recording.
        const qint64 stop = endAnnouncement ? endAnnouncement->load() : 0;
        const bool afterStop = stop > 0 && pendingImageAfter(stop);
        if (stop > 0 && frameEnd > stop)
            frameEnd = stop;

        // A pause ends at its resume, or here when none came (an end while
        // paused).
        const qint64 pauseEnd = session->pauseStartTicks == 0 ? 0
                                : session->resumeTicks != 0   ? session->resumeTicks
                                                              : std::max(frameEnd, session->pauseStartTicks);
        if (session->lastCaptureTicks <= 0) {
            if (!session->begun) {
                session->startTicks = tc;
                session->timelineEndTicks = tc;
            }
            // The first image stands from the timeline's start.
            session->frameStartTicks = session->startTicks;
        } else if (!afterStop) {
            // The frame stands from its own start until this one's.
            const qint64 minimumInterval = TimeUtils::ticksPerSecond() / 1000;
            const qint64 interval = std::max(frameEnd - session->frameStartTicks, minimumInterval);
            // Grabs with a pause between them are no late frame: the loop
            // grabs again at its next pass after the resume.
            frameIntervalProbe.addSample(tc - session->lastCaptureTicks);
            if (!session->pausePending)
                checkFrameInterval(tc - session->lastCaptureTicks);
            FrameInfo info;
            info.interval = TimeUtils::PrecisionTimeStamp::fromTicks(interval);
            info.forceKey = session->pausePending;
            info.cursorX = session->cursorX;
            info.cursorY = session->cursorY;
            info.region = session->previousRegion;
            if (session->writer) {
                const qint64 encodeStart = now();
                session->writer->appendFrame(session->previousImage, info);
                encodeTimeProbe.addSample(now() - encodeStart);
            }
            session->timelineEndTicks = session->frameStartTicks + interval;
            session->frameStartTicks = session->timelineEndTicks;
        }
        if (session->pauseStartTicks != 0)
            finalizePauseInterval(pauseEnd);
        ++session->frameNumber;
        session->pausePending = false;
        session->lastCaptureTicks = tc;
        session->previousImage = session->currentImage;
        session->previousRegion = session->region;
        session->cursorX = cursorX;
        session->cursorY = cursorY;
        grabbed = true;
    }
    totalTimeProbe.addSample(now() - t0);
    return grabbed;
}

void CaptureWorker::checkFrameInterval(qint64 interval)
{
    session->warningCooldown = std::max(session->warningCooldown - 1, 0);
    if (!session->log || static_cast<double>(interval) <= 1.1 * static_cast<double>(session->frameInterval))
        return;
    if (session->warningCooldown == 0) {
        session->warningCooldown = warningCooldownFrames;
        const double ms = static_cast<double>(interval) * 1000.0 / static_cast<double>(TimeUtils::ticksPerSecond());
        writeLog(tr("Frame capture interval exceeded on frame #%1: interval %2 ms. %3 previous frames also "
                    "exceeded capture interval.")
                     .arg(session->frameNumber, 3, 10, QLatin1Char('0'))
                     .arg(ms, 0, 'f', 4)
                     .arg(session->exceededCount));
        session->exceededCount = 0;
    } else {
        ++session->exceededCount;
    }
}

void CaptureWorker::finalizePauseInterval(qint64 closeAt)
{
    if (session->pauseStartTicks == 0)
        return;
    // Before the timeline's start nothing was recorded to pause.
    const qint64 from = std::max(session->pauseStartTicks, session->startTicks);
    const qint64 to = std::max(closeAt, from);
    const qint64 paused = to - from;
    session->pausedTicks += paused;
    if (session->writer)
        session->writer->addPausedTime(TimeUtils::PrecisionTimeStamp::fromTicks(paused));
    if (session->editList && paused > 0) {
        const TimeUtils::TimeCode start(TimeUtils::PrecisionTimeStamp::fromTicks(from - session->startTicks), editRate);
        const TimeUtils::TimeCode end(TimeUtils::PrecisionTimeStamp::fromTicks(to - session->startTicks), editRate);
        session->editList->addPause(start, end);
    }
    writeLog(tr("Screen capture session unpaused after %1 seconds")
                 .arg(static_cast<double>(paused) / static_cast<double>(TimeUtils::ticksPerSecond()), 0, 'f', 4));
    session->pauseStartTicks = 0;
    session->resumeTicks = 0;
}

void CaptureWorker::endCapture()
{
    endCaptureAt(now());
}

void CaptureWorker::endCaptureAt(qint64 ticks)
{
    if (session) {
        endCaptureSession(ticks);
        return;
    }
    // Whoever waits for this recording's completion must get one even when no
    // session could be made; the empty file name says nothing was recorded.
    emit captureComplete(QString(), TimeUtils::PrecisionTimeStamp(), TimeUtils::TimeCode(editRate));
}

void CaptureWorker::endCaptureSession(qint64 ticks)
{
    // The frame shown until the stop stands until the stop itself, not until
    // the request reached this thread. An image grabbed after the stop (the
    // request came late) shows nothing of the recording: the frame before it
    // already ends at the stop.
    if (!pendingImageAfter(ticks) || session->pauseStartTicks != 0)
        grabFrame(ticks);
    // The timeline ends at the stop, also when no frame was written after a
    // pause (a recording paused from its start until its end).
    if (session->begun || session->lastCaptureTicks > 0)
        session->timelineEndTicks = std::max(session->timelineEndTicks, ticks);
    if (session->writer) {
        finishWriter();
        const TimeUtils::TimeCode total = session->writer->syncDuration();
        const TimeUtils::TimeCode snipStart = total - TimeUtils::TimeCode::fromMilliseconds(endSnipMs, total.fps);
        if (session->editList)
            session->editList->addSnip(snipStart, total);
    }
    finishCaptureSession();
}

bool CaptureWorker::pendingImageAfter(qint64 stop) const
{
    return session->lastCaptureTicks > 0 && session->frameStartTicks >= stop;
}

void CaptureWorker::finishCaptureSession()
{
    TimeUtils::TimeCode duration(editRate);
    if (session->writer) {
        finishWriter(); // a writer finished already only releases what is left
        duration = session->writer->duration();
    }
    if (session->editList)
        session->editList->saveToFile(session->captureDir.filePath(QLatin1String(editListFileName)));
    if (session->log) {
        const double frequency = static_cast<double>(TimeUtils::ticksPerSecond());
        writeLog(tr("Screen capture session completed. %1 frames recorded while active for %2 s. Total elapsed "
                    "time %3 s (including pauses). Video duration: %4.")
                     .arg(session->frameNumber - 1)
                     .arg(activeSeconds(), 0, 'f', 1)
                     .arg(static_cast<double>(session->timelineEndTicks - session->startTicks) / frequency, 0, 'f', 1)
                     .arg(duration.toDisplayString(true)));
        for (const PerformanceProbe *probe : {&totalTimeProbe, &frameIntervalProbe, &grabTimeProbe, &encodeTimeProbe})
            writeLog(probe->toString());
    }
    const TimeUtils::PrecisionTimeStamp captureStart = TimeUtils::PrecisionTimeStamp::fromTicks(session->startTicks);
    const ErrorCodes::ErrorCode error = session->writerFailed ? ErrorCodes::FileWriteFailed : ErrorCodes::NoError;
    destroyCaptureSession();
    emit captureComplete(videoFileName, captureStart, duration, error);
}

// A raw video that was open and could not be completed is a failed
// recording, and whoever waits for it is told so.
void CaptureWorker::finishWriter()
{
    const bool wasOpen = !session->writer->fileName().isEmpty();
    if (!session->writer->finish() && wasOpen) {
        session->writerFailed = true;
        reportError(tr("Unable to complete the raw video file %1").arg(videoFileName), false);
    }
}
