/*
 * Renders a raw recording into a video and a matching audio file, one output frame per queued
 * signal. A fresh set-up or a restore fills the shared context; starting then queues the first
 * frame, and each finished frame queues the next, so pause, suspend and cancel requests can be
 * handled in between. Completion, suspension, cancellation or failure sets runEnded, which blocks
 * later requests. A suspension stores the positions in a map, and a restore accepts them only if a
 * replay of the timeline gives the same values; otherwise it makes the outputs again.
 */
#include "postprocess/PostProcessWorker.h"

#include "core/ErrorLog.h"
#include "core/FrameInfo.h"
#include "core/InputEventLog.h"
#include "core/Preferences.h"
#include "core/RawVideoEditList.h"
#include "core/TextHelpers.h"
#include "core/VideoDecoderRleDiff.h"
#include "core/VideoEncoderEx.h"
#include "core/VideoFactory.h"
#include "core/WindowSystemResources.h"
#include "postprocess/AudioEncoder.h"
#include "postprocess/AudioReader.h"
#include "postprocess/AudioSamples.h"
#include "postprocess/AudioTrack.h"
#include "postprocess/OggStreamCheck.h"
#include "postprocess/OverlayRenderer.h"
#include "postprocess/PostProcessFormats.h"
#include "postprocess/PostProcessTimeline.h"
#include "postprocess/VideoEncoderVPX.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

namespace {

// These strings name the entries of stored states, so a renamed key is not found in a state saved
// before: a missing time code makes that state malformed, and a missing event log time resumes it
// without input events.
const QString finalVideoProcessedKey = QStringLiteral("final video processed");
const QString previousExpandedTimeCodeKey = QStringLiteral("previous expanded time code");
const QString eventLogTimeKey = QStringLiteral("event log time");
const QString audioFileOffsetKey = QStringLiteral("audio file offset");
const QString audioLastTimeStampKey = QStringLiteral("audio last time stamp");

// The format the recorder captures in. It only matters for a microphone file
// the track would have to create, and the track is made only for an existing
// one, so the input device is not asked.
AudioFormat captureAudioFormat()
{
    return AudioFormat(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian);
}

// A directory or an empty path counts as no recording, which makes the run one without sound
// rather than a failed one.
bool isExistingFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

} // namespace

PostProcessWorker::PostProcessWorker(QObject *parent)
    : QObject(parent)
{
    registerPostProcessFormats();
    resetContext();
    // Queued, so processFrame can schedule its successor without calling itself, and the thread's
    // event loop gets a turn between two frames.
    connect(this, &PostProcessWorker::_readyToProcessFrame, this, &PostProcessWorker::processFrame,
            Qt::QueuedConnection);
}

PostProcessWorker::~PostProcessWorker()
{
    // Finishes both writers, so a run stopped by quitting its thread leaves
    // closed, playable files (or none, after a cancel).
    releaseContext();
}

// Has to stay equal to the set of keys that saveState writes and readState looks up.
QStringList PostProcessWorker::stateKeys()
{
    return {finalVideoProcessedKey, previousExpandedTimeCodeKey, eventLogTimeKey, audioFileOffsetKey,
            audioLastTimeStampKey};
}

QString PostProcessWorker::editListFileFor(const QString &file)
{
    // The edit list has a fixed name in the recording's folder. finishProcessing passes the output
    // video instead, which gives the same path because initVideoContext puts that video beside the
    // recording.
    return QFileInfo(file).absoluteDir().absoluteFilePath(QStringLiteral("raw_video_edits.txt"));
}

QSize PostProcessWorker::outputVideoSize()
{
    QSize size(-1, -1);
    parseSize(Preferences().videoResolution(), size);
    // The start value of -1 falls below the minimum too, so a size that was never filled in ends
    // here. One short side replaces both: 1920x200 becomes 320x240, not 1920x240.
    if (size.width() < 320 || size.height() < 240)
        size = QSize(320, 240);
    return size;
}

// With data starting at byte 44, 22050 samples a second and 16-bit samples, a position of 2 s
// gives 44 + 2 * 22050 * 2 = 88244. Fractions of a byte are cut off. audioPositionForOffset
// reverses this with the same factors, so the two must change together.
quint64 PostProcessWorker::audioFileOffset(PrecisionTimeStamp position, const AudioTrack *track)
{
    const AudioSegment *first = track ? track->firstSegment() : nullptr;
    if (!first)
        return 0;
    const double bytesPerSample = double(first->format.sampleSize / 8);
    return quint64(double(first->dataOffset)
                   + position.toSeconds() * double(first->format.sampleRate) * bytesPerSample);
}

PrecisionTimeStamp PostProcessWorker::audioPositionForOffset(quint64 offset, const AudioTrack *track)
{
    const AudioSegment *first = track ? track->firstSegment() : nullptr;
    const int bytesPerSample = first ? first->format.sampleSize / 8 : 0;
    // A run without audio saves offset 0, and an offset before the first sample stands for no
    // time, so both give position zero. The last test also keeps the unsigned subtraction below
    // from wrapping around.
    if (offset == 0 || !first || bytesPerSample <= 0 || first->format.sampleRate <= 0
        || offset < quint64(first->dataOffset))
        return PrecisionTimeStamp();
    // Offset 88244 with data at 44 leaves 88200 bytes, which are 44100 two-byte samples and, at
    // 22050 a second, 2000000 microseconds.
    const qint64 samples = qint64(offset - quint64(first->dataOffset)) / bytesPerSample;
    // In integers: the fraction of a second survives exactly, truncated to
    // whole microseconds.
    return PrecisionTimeStamp(samples * 1000000 / first->format.sampleRate);
}

void PostProcessWorker::resetContext()
{
    // Has to come before cancelled is cleared below, because releaseContext reads that flag to
    // decide whether the output files are deleted.
    releaseContext();
    // The frame rate in outputTime is left alone. Zero seconds and frames are what the set-up
    // methods look for before they accept the context.
    context.outputTime.seconds = 0;
    context.outputTime.frame = 0;
    lastProgress = 0;
    paused = true;
    context.frameInterval = PrecisionTimeStamp(0);
    cancelled = false;
    framesThisRun = 0;
    context.audioPosition = PrecisionTimeStamp(0);
    overallProbe.reset();
    overlayProbe.reset();
    encodeProbe.reset();
}

void PostProcessWorker::releaseContext()
{
    if (context.eventLog)
        context.eventLog->close();
    context.eventLog.reset();
    // A writer is finished only while it is held and is dropped right after, so a second call,
    // such as the destructor's after a completed run, does not finish it twice.
    if (context.encoder)
        context.encoder->finish();
    context.encoder.reset();
    if (context.audioEncoder)
        context.audioEncoder->finalize();
    context.audioEncoder.reset();
    context.decoder.reset();
    // The reader was given a plain pointer to the track, and the track one to the edit list. They
    // are released in that order, so neither is left pointing at something already gone.
    context.audioReader.reset();
    context.audioTrack.reset();
    context.overlay.reset();
    context.editList.reset();
    // Deletion waits until both writers are finished and dropped, so neither can still write to a
    // removed file. The encoder's separate state file goes together with the video.
    if (cancelled) {
        if (!outputVideoFile.isEmpty()) {
            QFile::remove(outputVideoFile);
            QFile::remove(VideoEncoderVPX::stateFileName(outputVideoFile));
        }
        if (!outputAudioFile.isEmpty())
            QFile::remove(outputAudioFile);
    }
}

void PostProcessWorker::reportFailure(ErrorCodes::ErrorCode code)
{
    initError = code;
    emit processingErrorOccurred(code);
}

// The order of the three steps matters: the video step creates the decoder, the frame interval and
// the edit list, which the audio and event log steps then use. The later steps run even if the
// first one failed, and the shared error code together with isContextValid decides at the end.
void PostProcessWorker::initPostProcess(QString rawVideoFile, QString audioFile, QString eventLogFile,
                                        PrecisionTimeStamp startTime)
{
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    initError = ErrorCodes::NoError;
    initVideoContext(rawVideoFile, error);
    initAudioOutput(audioFile);
    initEventLogContext(eventLogFile, startTime, context.frameInterval, error);
    if (error == ErrorCodes::NoError && isContextValid()) {
        writeToLog(tr("Video processing ready"));
        return;
    }
    reportFailure(error != ErrorCodes::NoError ? error : ErrorCodes::PostProcessingFailed);
}

void PostProcessWorker::initVideoContext(const QString &rawVideoFile, ErrorCodes::ErrorCode &error)
{
    // Accepts only a context that was just reset: paused, with nothing open and the output time at
    // zero. Otherwise a second call could replace the decoder and encoder of a run that is under
    // way.
    if (!paused || context.decoder || context.overlay || context.encoder || !context.outputTime.isZero()) {
        error = ErrorCodes::PostProcessingFailed;
        return;
    }
    VideoDecoder *decoder = createVideoDecoder(rawVideoFile);
    // The context needs this particular decoder type. A null result from the factory also takes
    // the other branch, where deleting null does nothing.
    if (auto *raw = dynamic_cast<VideoDecoderRleDiff *>(decoder)) {
        context.decoder.reset(raw);
    } else {
        delete decoder;
        error = ErrorCodes::PostProcessingFailed;
        return;
    }
    if (!context.decoder->isOk() || context.decoder->errorCode() != ErrorCodes::NoError) {
        error = context.decoder->errorCode() != ErrorCodes::NoError ? context.decoder->errorCode()
                                                                    : ErrorCodes::PostProcessingFailed;
        return;
    }
    const double rate = context.decoder->frameRate();
    // A rate such as 0.5 is refused as well, because the time codes below take it as a whole
    // number, which would be 0.
    if (rate < 1.0) {
        // A verified header with no rate: nothing could be timed.
        error = ErrorCodes::PostProcessingFailed;
        return;
    }
    // Cut to whole microseconds: 10 frames a second give 100000, and 15 give 66666.
    context.frameInterval = PrecisionTimeStamp(int64_t(1000000.0 / rate));
    context.rawFrameSize = context.decoder->frameSize();
    context.frameImage = QImage();
    context.lastGoodFrame = QImage();

    QImage first;
    FrameInfo firstInfo;
    ErrorCodes::ErrorCode ignored = ErrorCodes::NoError;
    // An error is ignored here because the picture is not encoded yet. processFrame decodes this
    // frame again and deals with a failure itself.
    context.decoder->readNextFrame(first, firstInfo, ignored);
    context.decoder->seekToFrame(0);

    outputSize = outputVideoSize();
    context.overlay = std::make_unique<OverlayRenderer>(outputSize, imageFormatForVideoFormat(VideoFormat::Vpx));
    context.overlay->setBaseImage(first, first.rect());
    context.overlay->mouseOverlayEnabled = Preferences().drawMouseOverlay();

    const QDir folder = QFileInfo(rawVideoFile).absoluteDir();
    outputVideoFile = folder.absoluteFilePath(
        QStringLiteral("%1.%2").arg(QStringLiteral("post-processed"), videoFileExtension(VideoFormat::Vpx)));
    // The composed first image only sizes the encoder; it is not encoded.
    context.encoder.reset(
        createVideoEncoder(outputVideoFile, int(rate), context.overlay->compose(), VideoFormat::Vpx));
    // Must exist before initAudioContext runs, since the audio track receives a plain pointer to
    // it.
    context.editList = std::make_unique<RawVideoEditList>(editListFileFor(rawVideoFile));
    // Both time codes start at zero with the same whole-number rate, and restoreMismatch later
    // insists on that rate in a saved state.
    context.previousRawTime = TimeCode(uint32_t(rate));
    context.outputTime = TimeCode(uint32_t(rate));
}

void PostProcessWorker::initAudioOutput(const QString &audioFile)
{
    if (isExistingFile(audioFile)) {
        outputAudioFile = QFileInfo(audioFile).absoluteDir().absoluteFilePath(
            QStringLiteral("%1.%2").arg(QStringLiteral("post-processed-audio"), AudioEncoder::fileExtension()));
    } else {
        outputAudioFile.clear();
    }
    // Offset zero stands for a new output, so an older file of this name is removed before the
    // encoder is created.
    initAudioContext(audioFile, outputAudioFile, 0);
}

void PostProcessWorker::initAudioContext(const QString &audioFile, const QString &outputAudio, quint64 offset)
{
    context.audioEncoder.reset();
    context.audioReader.reset();
    context.audioTrack.reset();
    // No recording is not an error. Without an audio encoder isContextValid still passes, and
    // processFrame leaves the audio step out.
    if (!isExistingFile(audioFile)) {
        outputAudioFile.clear();
        return;
    }
    const QFileInfo info(audioFile);
    context.audioTrack = std::make_unique<AudioTrack>(info.absoluteDir(), info.fileName(), TimeCode(10),
                                                      captureAudioFormat(), context.editList.get());
    context.audioReader = std::make_unique<AudioReader>(context.audioTrack.get());
    const AudioSegment *first = context.audioTrack->firstSegment();
    // Without a readable recording the format stays invalid, the writer
    // refuses it and the run reports an error instead of losing the sound.
    context.audioFormat = first ? first->format : AudioFormat();
    if (!first)
        reportError(tr("Unable to read the audio recording %1").arg(audioFile), false);
    outputAudioFile = outputAudio;
    context.audioPosition = audioPositionForOffset(offset, context.audioTrack.get());
    // Zero means a fresh start. A state saved at time zero carries the first segment's data offset
    // instead, 44 if the samples begin there, so a resumed run leaves its file alone.
    if (offset == 0 && !outputAudio.isEmpty())
        QFile::remove(outputAudio);
    // Measured before the encoder is created, because suspendProcessing cuts the file back to this
    // size when the run encoded no frame.
    audioSizeBefore = QFileInfo::exists(outputAudio) ? QFileInfo(outputAudio).size() : 0;
    context.audioEncoder = std::make_unique<AudioEncoder>(context.audioFormat, outputAudio);
}

void PostProcessWorker::initEventLogContext(const QString &eventLogFile, PrecisionTimeStamp startTime,
                                            PrecisionTimeStamp frameInterval, ErrorCodes::ErrorCode &error)
{
    if (!paused || context.eventLog || !context.outputTime.isZero()) {
        error = ErrorCodes::PostProcessingFailed;
        return;
    }
    context.eventLog = std::make_unique<InputEventLog>();
    // One frame early: the events shown with a frame are those of the span
    // that ends at its capture time.
    const bool compatibility = context.decoder && context.decoder->isCompatibilityMode();
    context.eventLog->openForReading(eventLogFile, compatibility ? startTime : startTime - frameInterval);
    // This leaves error untouched, so the run goes on. applyInputEvents returns early without a
    // log, while the pointer position still comes from the frame information.
    if (!context.eventLog->isOpenForReading()) {
        reportError(tr("Unable to open low-level input event log, disabling overlays."), false);
        context.eventLog.reset();
    }
}

// The event log is not part of the test, because a run continues without one.
bool PostProcessWorker::isContextValid() const
{
    // The sound is part of the result: a failed audio writer invalidates the
    // run as a failed video writer does.
    return context.decoder && context.encoder && context.overlay && context.decoder->isOk()
        && context.encoder->isOk() && (!context.audioEncoder || context.audioEncoder->isOk());
}

// A request that finds the context broken ends the run as a failure.
bool PostProcessWorker::endRunIfContextInvalid()
{
    if (isContextValid())
        return false;
    // Set before the signal goes out, so a directly connected receiver that asks for a suspension
    // or a cancellation finds the run already ended.
    runEnded = true;
    emit processingErrorOccurred(ErrorCodes::PostProcessingFailed);
    return true;
}

// Converts the stored values and checks each on its own; whether they agree with the files and
// with each other is left to restoreMismatch. The three time codes are required. The audio offset
// and the event log time may be absent, the latter because saveState omits it when no log was
// open.
PostProcessWorker::SavedState PostProcessWorker::readState(const QMap<QString, QVariant> &state)
{
    SavedState saved;
    auto timeCode = [&](const QString &key) {
        const TimeCode time = TimeCode::fromString(state.value(key).toString());
        if (time.fps == 0)
            saved.wellFormed = false; // missing or malformed
        return time;
    };
    saved.outputTime = timeCode(finalVideoProcessedKey);
    saved.previousRawTime = timeCode(previousExpandedTimeCodeKey);
    saved.lastAudioTime = timeCode(audioLastTimeStampKey);
    bool ok = true;
    if (state.contains(audioFileOffsetKey)) {
        saved.audioOffset = state.value(audioFileOffsetKey).toULongLong(&ok);
        // Carried into wellFormed at once, because the conversion of the event log time below sets
        // ok anew and would hide a failure here.
        saved.wellFormed = saved.wellFormed && ok;
    }
    if (state.contains(eventLogTimeKey)) {
        saved.eventLogTime = PrecisionTimeStamp::fromMicroseconds(state.value(eventLogTimeKey).toLongLong(&ok));
        // A time no clock gives marks the record as damaged.
        ok = ok && InputEventLog::isPlausibleTime(saved.eventLogTime);
        saved.hasEventLogTime = ok;
        saved.wellFormed = saved.wellFormed && ok;
    }
    return saved;
}

// Reads the positions out of the live context, so it has to run before releaseContext drops the
// event log and the audio track. The values describe whole frames, since processFrame moves them
// on together at its end.
QMap<QString, QVariant> PostProcessWorker::saveState() const
{
    QMap<QString, QVariant> state;
    state.insert(finalVideoProcessedKey, context.outputTime.toString());
    state.insert(previousExpandedTimeCodeKey, context.previousRawTime.toString());
    if (context.eventLog)
        state.insert(eventLogTimeKey, qlonglong(context.eventLog->readPosition().toMicroseconds()));
    state.insert(audioFileOffsetKey,
                 qulonglong(context.audioTrack ? audioFileOffset(context.audioPosition, context.audioTrack.get()) : 0));
    state.insert(audioLastTimeStampKey, context.lastAudioTime.toString());
    return state;
}

// Opens the inputs and outputs as the state describes and then compares the two. If they agree,
// the run waits for startProcessing at the saved position. If not, the outputs are deleted and
// initPostProcess begins again, unless the recording itself cannot be read, in which case the
// files stay as they are.
void PostProcessWorker::restoreFromState(QString rawVideoFile, QString audioFile, QString outputVideoFile,
                                         QString outputAudioFile, QString eventLogFile,
                                         QMap<QString, QVariant> state)
{
    resetContext();
    initError = ErrorCodes::NoError;
    const SavedState saved = readState(state);
    QString mismatch = QStringLiteral("the state is incomplete or malformed");
    if (saved.wellFormed) {
        // Looked at before the writer continues the file with a new stream.
        // No file is right only when no frame was made before the suspension.
        const bool audioUsable = QFileInfo::exists(outputAudioFile) ? endsWithFinishedOggStream(outputAudioFile)
                                                                    : saved.outputTime.isZero();
        restoreContext(rawVideoFile, audioFile, outputVideoFile, outputAudioFile, eventLogFile, saved);
        PrecisionTimeStamp audioPosition;
        mismatch = restoreMismatch(saved, audioUsable, audioPosition);
        if (mismatch.isEmpty()) {
            // The saved offset is whole bytes, truncated: turned back into
            // time it can lie a sample before the position it was saved
            // from, and the next suspension's offset would then no longer
            // follow the edit list. The run goes on from the position the
            // offset was checked against, as it would have without the
            // suspension.
            context.audioPosition = audioPosition;
            writeToLog(tr("Video processing state restored for video file %1").arg(outputVideoFile));
            return;
        }
    }
    // Without a readable raw video nothing can be made again either: the
    // outputs stay, and the start reports the invalid context.
    if (saved.wellFormed && (!context.decoder || !context.decoder->isOk()))
        return;

    // The outputs cannot be trusted: make them again from the beginning. The
    // event log is reopened where the first run opened it, when the state
    // tells where that was.
    QString logFile;
    PrecisionTimeStamp startTime;
    if (saved.wellFormed && saved.hasEventLogTime && context.decoder && context.editList) {
        const uint32_t rate = uint32_t(context.decoder->frameRate());
        const uint64_t frames = saved.outputTime.convertToFps(rate).toFrameCount();
        // The replay below loops once per frame, so a position beyond the recording is not
        // followed. The minimum of 1 lets position 0 through even when the edits leave no frames.
        if (frames < std::max<uint64_t>(totalFrames(), 1)) {
            const PostProcessTimeline timeline(context.editList.get(), context.frameInterval);
            // Subtracting what the finished frames consumed gives the time the log was first
            // opened at. Three uncut frames of 100 ms advance it by 300 ms, the first one counting
            // a full interval despite its zero difference, so a saved 50.3 s leads back to 50.0 s.
            const PrecisionTimeStamp opened = saved.eventLogTime - timeline.after(frames, rate, false).eventLogAdvance;
            // One interval is added, 50.1 s in that example, because initEventLogContext takes it
            // off again. In compatibility mode it takes nothing off, so nothing is added.
            startTime = context.decoder->isCompatibilityMode() ? opened : opened + context.frameInterval;
            logFile = eventLogFile;
        }
    }
    writeToLog(tr("Saved post-processing state of %1 does not check out (%2); processing the recording again "
                  "from its beginning")
                   .arg(outputVideoFile, mismatch));
    // Comes after the start time is worked out, which needs the decoder and the edit list, and
    // before the files are removed, so that the writers are closed by then.
    resetContext();
    for (const QString &file : {outputVideoFile, VideoEncoderVPX::stateFileName(outputVideoFile), outputAudioFile}) {
        if (!file.isEmpty())
            QFile::remove(file);
    }
    // The unqualified names above are the parameters, which hide the members. The members are
    // emptied until initPostProcess derives them again, so a set-up that fails early keeps no old
    // names.
    this->outputVideoFile.clear();
    this->outputAudioFile.clear();
    context.outputTime = TimeCode(context.outputTime.fps);
    initPostProcess(rawVideoFile, audioFile, logFile, startTime);
}

// Opens everything at the saved positions without returning a verdict. Whatever cannot be opened
// leaves its member empty or not ok, and restoreMismatch judges the result afterwards.
void PostProcessWorker::restoreContext(const QString &rawVideoFile, const QString &audioFile,
                                       const QString &outputVideo, const QString &outputAudio,
                                       const QString &eventLogFile, const SavedState &saved)
{
    if (saved.hasEventLogTime) {
        context.eventLog = std::make_unique<InputEventLog>();
        // The saved time is already the log's read position, so it is not moved one frame earlier
        // as on a fresh start.
        context.eventLog->openForReading(eventLogFile, saved.eventLogTime);
        if (!context.eventLog->isOpenForReading()) {
            reportError(tr("Unable to open low-level input event log, disabling overlays."), false);
            context.eventLog.reset();
        }
    }

    VideoDecoder *decoder = createVideoDecoder(rawVideoFile);
    if (auto *raw = dynamic_cast<VideoDecoderRleDiff *>(decoder))
        context.decoder.reset(raw);
    else
        delete decoder;
    if (context.decoder && context.decoder->isOk() && context.decoder->frameRate() >= 1.0) {
        QImage first;
        FrameInfo firstInfo;
        ErrorCodes::ErrorCode ignored = ErrorCodes::NoError;
        context.decoder->readNextFrame(first, firstInfo, ignored);
        context.rawFrameSize = context.decoder->frameSize();
        context.frameInterval = PrecisionTimeStamp(int64_t(1000000.0 / context.decoder->frameRate()));
        context.decoder->seekToTime(saved.outputTime);
    }

    // No rate or picture is given, and the size is asked from the encoder instead of the
    // preferences. A resolution setting changed since the suspension therefore does not affect the
    // resumed video.
    context.encoder.reset(createVideoEncoder(outputVideo, 0, QImage(), VideoFormat::Vpx));
    outputVideoFile = outputVideo;
    outputSize = context.encoder ? context.encoder->frameSize() : QSize(-1, -1);
    context.editList = std::make_unique<RawVideoEditList>(editListFileFor(rawVideoFile));
    initAudioContext(audioFile, outputAudio, saved.audioOffset);
    // Without a valid size there is no overlay renderer, and isContextValid then turns the restore
    // down.
    if (outputSize.isValid()) {
        context.overlay =
            std::make_unique<OverlayRenderer>(outputSize, imageFormatForVideoFormat(VideoFormat::Vpx));
        context.overlay->mouseOverlayEnabled = Preferences().drawMouseOverlay();
    }
    context.outputTime = saved.outputTime;
    context.lastAudioTime = saved.lastAudioTime;
    context.previousRawTime = saved.previousRawTime;
}

// Returns an empty string if the state fits, otherwise the reason for the log. Validity comes
// first because the later checks use the decoder and the encoder, and the position is bounded
// before the replay loops over it. audioPosition is filled before the audio checks, so it may be
// used only with an empty result.
QString PostProcessWorker::restoreMismatch(const SavedState &saved, bool audioUsable,
                                           PrecisionTimeStamp &audioPosition) const
{
    if (!isContextValid())
        return QStringLiteral("the recording or the outputs cannot be opened to continue");
    const uint32_t rate = uint32_t(context.decoder->frameRate());
    if (saved.outputTime.fps != rate || saved.previousRawTime.fps != rate)
        return QStringLiteral("time codes at another frame rate");
    const uint64_t frames = saved.outputTime.toFrameCount();
    // With 100 frames a saved position is at most 99, since processFrame finishes the run at the
    // hundredth instead of leaving it to be suspended.
    if (frames >= std::max<uint64_t>(totalFrames(), 1))
        return QStringLiteral("position past the end of the recording");
    // The position equals the number of frames already made, so one more or fewer in the file
    // would shift the picture against the sound. The clamp keeps a negative count from turning
    // into a huge unsigned one.
    if (uint64_t(std::max(0, context.encoder->frameCount())) != frames)
        return QStringLiteral("the video holds %1 frames, not %2").arg(context.encoder->frameCount()).arg(frames);
    const bool withAudio = context.audioTrack != nullptr;
    const PostProcessTimeline timeline(context.editList.get(), context.frameInterval);
    const PostProcessTimeline::Position expected = timeline.after(frames, rate, withAudio);
    // The replay uses the edit list as it is now, so a cut changed since the suspension can show
    // up here as a different raw time.
    if (!(saved.previousRawTime == expected.previousRawTime))
        return QStringLiteral("raw time %1 instead of %2")
            .arg(saved.previousRawTime.toString(), expected.previousRawTime.toString());
    audioPosition = expected.audioPosition;
    if (!withAudio)
        return saved.audioOffset == 0 ? QString() : QStringLiteral("an audio offset without audio");
    // Compared as byte offsets, so both sides have gone through the same truncation. Comparing
    // times could fail by a fraction of a sample.
    if (saved.audioOffset != audioFileOffset(expected.audioPosition, context.audioTrack.get())
        || !(saved.lastAudioTime == expected.lastAudioTime))
        return QStringLiteral("audio position does not follow the edit list");
    if (!audioUsable)
        return QStringLiteral("the audio output does not end with a finished stream");
    return QString();
}

// Keeps at most one frame signal in the queue. If a run is paused and resumed while a frame is
// still queued, a second signal would start a second chain, with each frame of both queueing its
// own successor.
void PostProcessWorker::scheduleFrame()
{
    if (framePending)
        return;
    framePending = true;
    emit _readyToProcessFrame();
}

void PostProcessWorker::startProcessing()
{
    if (runEnded)
        return;
    if (endRunIfContextInvalid())
        return;
    writeToLog(tr("Video processing started"));
    paused = false;
    // The duration logged at the end counts from here, so it includes pauses but not the work done
    // before an earlier suspension.
    startTicks = TimeUtils::performanceCounter();
    scheduleFrame();
}

void PostProcessWorker::pauseProcessing()
{
    // A frame already in the queue still arrives, but checkProcessingState turns it away without
    // scheduling another. unpauseProcessing starts the chain again.
    paused = true;
}

void PostProcessWorker::unpauseProcessing()
{
    if (runEnded || !paused || !isContextValid())
        return;
    paused = false;
    scheduleFrame();
}

void PostProcessWorker::suspendProcessing()
{
    // A run that already ended has reported its end; a late request changes nothing.
    if (runEnded)
        return;
    if (endRunIfContextInvalid())
        return;
    writeToLog(tr("Video processing suspended"));
    if (framesThisRun == 0 && context.audioEncoder) {
        // Nothing was encoded into this run's audio stream: it is dropped,
        // since a stream without samples is not valid Vorbis. The file ends
        // as it did before (or does not exist), and a resume starts or
        // continues it at the same position.
        context.audioEncoder->close();
        // Dropped here so that releaseContext does not finalize the abandoned stream after the
        // file has been cut back.
        context.audioEncoder.reset();
        QFile audio(outputAudioFile);
        if (audioSizeBefore == 0)
            audio.remove();
        else
            audio.resize(audioSizeBefore);
    }
    context.encoder->suspend();
    paused = true;
    // Collected while the event log and the audio track are still held, because releaseContext
    // drops both.
    const QMap<QString, QVariant> state = saveState();
    runEnded = true;
    emit processingSuspended(state, lastProgress);
    releaseContext();
}

void PostProcessWorker::cancelProcessing()
{
    if (runEnded)
        return;
    // If a frame is queued, processFrame finds this flag through checkProcessingState and ends the
    // run there.
    cancelled = true;
    // A paused or not yet started run has no frame queued that would notice.
    if (!framePending)
        checkProcessingState();
}

// Tells processFrame whether it may make a frame, and ends the run if it can no longer go on.
// Cancellation is tested before the pause, so a paused run can be cancelled too. It is reported as
// a completion with empty names and an invalid size, after releaseContext has removed the outputs.
bool PostProcessWorker::checkProcessingState()
{
    if (cancelled) {
        runEnded = true;
        releaseContext();
        writeToLog(tr("Video processing cancelled"));
        emit processingComplete(QString(), QSize(-1, -1), TimeCode(), QString(), QString());
        return false;
    }
    if (paused)
        return false;
    if (!isContextValid()) {
        runEnded = true;
        reportError(tr("Post-processing context is not valid, stopping post-process."), false);
        emit processingErrorOccurred(ErrorCodes::PostProcessingFailed);
        return false;
    }
    return true;
}

// The length that is left after the cuts, in output frames: 60 s with 12 s removed leave 48 s, or
// 480 frames at 10 a second. The decoder and the edit list must be there, which callers make sure
// of first.
uint64_t PostProcessWorker::totalFrames() const
{
    const TimeCode edited = context.decoder->durationTimeCode() - context.editList->removedDuration();
    return edited.convertToFps(context.outputTime.fps).toFrameCount();
}

void PostProcessWorker::processFrame()
{
    // Cleared before any return, because a frame that is turned away would otherwise block later
    // calls of scheduleFrame.
    framePending = false;
    if (runEnded || !checkProcessingState())
        return;
    const int64_t frameStart = TimeUtils::performanceCounter();
    PostProcessContext &c = context;
    const uint64_t total = totalFrames();
    const PostProcessTimeline timeline(c.editList.get(), c.frameInterval);

    const TimeCode rawTime = timeline.rawTime(c.outputTime);
    // Only the picture uses the half-frame shift. The event bookkeeping has to stay on rawTime,
    // since that is what the replay for a saved state follows.
    const TimeCode shownTime = timeline.frameTime(c.outputTime);
    FrameInfo info;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    int64_t t0 = TimeUtils::performanceCounter();
    c.decoder->getFrame(shownTime, c.frameImage, info, error);
    decodeProbe.addSample(TimeUtils::performanceCounter() - t0);
    if (error != ErrorCodes::NoError || c.frameImage.isNull()) {
        // Repeat the last good picture rather than encode whatever the reader left.
        writeToLog(tr("Raw frame at %1 could not be decoded (error %2), repeating the previous frame")
                       .arg(shownTime.toDisplayString(true))
                       .arg(error));
        if (!c.lastGoodFrame.isNull())
            c.frameImage = c.lastGoodFrame;
    } else {
        // Assigning a QImage shares its pixels and copies them only when one side is modified, so
        // keeping the last good picture costs little.
        c.lastGoodFrame = c.frameImage;
    }

    t0 = TimeUtils::performanceCounter();
    const QImage image = renderOverlays(info, (rawTime - c.previousRawTime).toPrecisionTimeStamp());
    overlayProbe.addSample(TimeUtils::performanceCounter() - t0);
    t0 = TimeUtils::performanceCounter();
    c.encoder->addFrame(image);
    encodeProbe.addSample(TimeUtils::performanceCounter() - t0);

    t0 = TimeUtils::performanceCounter();
    if (c.audioReader && c.audioEncoder) {
        const TimeCode audioTime = timeline.audioTime(c.outputTime);
        encodeFrameAudio((audioTime - c.lastAudioTime).toPrecisionTimeStamp());
        c.lastAudioTime = audioTime;
    }
    // The positions move on only after the frame's picture and sound have been handed to the
    // writers, as both steps use the old values. A state saved between two frames thus never
    // describes half a frame.
    ++c.outputTime;
    ++framesThisRun;
    c.previousRawTime = rawTime;
    overallProbe.addSample(TimeUtils::performanceCounter() - frameStart);

    // Tested after the increment, so with a total of 100 the frame at position 99 ends the run. A
    // total of zero ends it after one frame, and the return keeps the division below from a zero
    // divisor.
    if (c.outputTime.toFrameCount() >= total) {
        finishProcessing();
        return;
    }
    reportProgress(int(double(c.outputTime.toFrameCount()) / double(total) * 100.0));
    scheduleFrame();
}

QImage PostProcessWorker::renderOverlays(const FrameInfo &info, PrecisionTimeStamp rawDifference)
{
    // Worked out for each frame, because the region's size comes with the frame's own information.
    const QRect baseRect =
        WindowSystemResources::letterboxRect(info.region.size(), context.frameImage.size(), false);
    context.overlay->setBaseImage(context.frameImage, baseRect);
    applyInputEvents(rawDifference);
    context.overlay->setMousePosition(info.cursorFractionX, info.cursorFractionY);
    return context.overlay->compose();
}

void PostProcessWorker::applyInputEvents(PrecisionTimeStamp span)
{
    // The first frame is exempt from the message: previousRawTime starts at zero, so its
    // difference is zero whenever nothing is cut at the beginning.
    if (span.toMicroseconds() == 0 && !context.outputTime.isZero())
        writeToLog(tr("Unexpected zero-length frame interval at %1, using target interval instead.")
                       .arg(context.outputTime.toDisplayString(true)));
    // The same rule as in the replay; with any other span the log's read position would drift from
    // the one that a restore computes back.
    span = PostProcessTimeline(context.editList.get(), context.frameInterval).eventSpan(span);
    if (!context.eventLog)
        return;
    // After a cut of 2 s at 10 frames a second the span is 2.1 s. The events inside the cut are
    // read as well, so a button released there does not stay drawn as pressed.
    const InputEventLog::Range records = context.eventLog->readNextEvents(span);
    bool left = false;
    bool right = false;
    bool middle = false;
    int wheel = 0;
    context.overlay->mouseButtons(left, right, middle, wheel);
    // Buttons keep their state from the previous frame, so a held one stays drawn. A wheel step
    // has no matching release record, so it counts only for the frame whose span contains it.
    wheel = 0;
    // Records are applied in order and the state after the last one is passed on, so a press and
    // its release within one span leave the button up.
    for (const InputEventRecord *record = records.first; record && record != records.second; ++record) {
        switch (record->type()) {
        case InputEventRecord::LeftButtonDown: left = true; break;
        case InputEventRecord::LeftButtonUp: left = false; break;
        case InputEventRecord::RightButtonDown: right = true; break;
        case InputEventRecord::RightButtonUp: right = false; break;
        case InputEventRecord::MiddleButtonDown: middle = true; break;
        case InputEventRecord::MiddleButtonUp: middle = false; break;
        case InputEventRecord::WheelForward: wheel = 1; break;
        case InputEventRecord::WheelBack: wheel = 2; break;
        default: break; // movement and keys draw nothing
        }
    }
    context.overlay->setMouseButtons(left, right, middle, wheel);
    // Moves by the span of raw time rather than by one frame interval, in step with the events
    // just read.
    context.overlay->advance(span.toSeconds());
}

void PostProcessWorker::encodeFrameAudio(PrecisionTimeStamp audioDifference)
{
    const int64_t t0 = TimeUtils::performanceCounter();
    const PostProcessTimeline timeline(context.editList.get(), context.frameInterval);
    // The position already stands behind the previous frame's samples, so only the excess is
    // added: with 100 ms frames a difference of 100 ms adds nothing, and one of 400 ms jumps 300
    // ms ahead.
    context.audioPosition += timeline.audioSkip(audioDifference);
    if (context.audioReader->readSamples(context.audioPosition, context.frameInterval, audioBuffer) < 0) {
        // Never stale or partial samples: the frame's audio becomes silence.
        writeToLog(tr("Audio at %1 s could not be read, encoding silence").arg(context.audioPosition.toSeconds()));
        fillSilence(audioBuffer, 0, context.audioFormat);
    }
    // Moves on by a full interval even when silence was encoded. Otherwise the later sound would
    // be read too early, and a saved offset would not match the replay.
    context.audioPosition += context.frameInterval;
    context.audioEncoder->encode(audioBuffer);
    audioProbe.addSample(TimeUtils::performanceCounter() - t0);
}

// Reports a percentage only when it exceeds the last one, so many frames that share a value send
// one signal. A run of 40 frames reports 2, 5, 7, 10 and so on, as fractions are cut off.
void PostProcessWorker::reportProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent <= lastProgress)
        return;
    writeToLog(tr("Video processing progress: %1%").arg(percent));
    lastProgress = percent;
    emit processingProgress(percent);
}

void PostProcessWorker::finishProcessing()
{
    // The connection is made only in the constructor, so this worker handles no further frames
    // after this.
    disconnect(this, &PostProcessWorker::_readyToProcessFrame, nullptr, nullptr);
    runEnded = true;
    // Writers that failed on the last frame must not be reported as finished outputs.
    bool written = isContextValid();
    // Taken while the encoder and the decoder are still held. The encoder's count covers the
    // frames made before a suspension too, as a restore requires it to match the saved position.
    const TimeCode duration(uint64_t(std::max(0, context.encoder->frameCount())),
                            uint32_t(context.decoder->frameRate()));
    // The video's closing section (cues, sizes) is written here and can fail on its own.
    written = context.encoder->finish() && written;
    if (context.audioEncoder) {
        context.audioEncoder->finalize();
        written = written && context.audioEncoder->isOk();
    }
    const double seconds =
        double(TimeUtils::performanceCounter() - startTicks) / double(TimeUtils::ticksPerSecond());
    writeToLog(tr("Video processing completed in %1 seconds").arg(seconds, 0, 'f', 2));
    for (const PerformanceProbe *probe :
         {&overallProbe, &decodeProbe, &overlayProbe, &encodeProbe, &audioProbe, &otherProbe})
        writeToLog(probe->toString());
    // Done before the result is announced, so receivers find finished files. The output names and
    // size are kept for the signals below.
    releaseContext();
    if (!written) {
        reportError(tr("Post-processing could not complete the outputs of %1").arg(outputVideoFile), false);
        emit processingErrorOccurred(ErrorCodes::PostProcessingFailed);
        return;
    }
    lastProgress = 100;
    emit processingProgress(100);
    emit processingComplete(outputVideoFile, outputSize, duration, outputAudioFile,
                            editListFileFor(outputVideoFile));
}
