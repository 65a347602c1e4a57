/*
 * Runs the preview's timeline: it holds the playhead, the two markers and the edit list, and tells
 * the rest of the preview by signals what to show and play. Two time bases meet here: the playhead
 * and the slider count frames of the edited recording, the markers are raw recording times, and
 * the edit list converts between them. A move usually goes through setPlayhead, then
 * synchroniseSlider for the slider, then reportPosition for picture and audio. During playback a
 * timer asks playbackPosition how far the sound or the wall clock has come and takes the same
 * path.
 */
#include "ui/preview/VideoTimeLineWidget.h"

#include "capture/AudioCaptureWorker.h"
#include "core/EditInterval.h"
#include "core/ErrorLog.h"
#include "core/UserOnlyFiles.h"
#include "postprocess/AudioSegment.h"
#include "postprocess/AudioTrack.h"
#include "ui/preview/SliderStyle.h"
#include "ui/preview/SnipIntervalSlider.h"
#include "ui/preview/SoundClock.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using TimeUtils::TimeCode;

namespace {

const QString TimelineStyleSheet = QStringLiteral(
    "QWidget {        border: 0px;        border-radius: 0px;        border-top-style: ridge;        "
    "border-top-color: black;        border-top-width: 1px;        border-bottom-style: ridge;        "
    "border-bottom-color: black;        border-bottom-width: 1px;        float: top;        margin: 0;        "
    "padding: 0;        background-color: #34383b;    }");

} // namespace

VideoTimeLineWidget::VideoTimeLineWidget(int fps, const TimeCode &duration, const RawVideoEditList &edits,
                                         const QDir &sessionDir, const QString &audioFile, QWidget *parent)
    : QWidget(parent)
    , sessionDir(sessionDir)
    , audioFile(audioFile)
    , duration(duration)
    , fps(fps)
    , edits(edits)
{
    playbackTimer = new QTimer(this);
    connect(playbackTimer, &QTimer::timeout, this, &VideoTimeLineWidget::playbackTimeout);
    // Whole milliseconds, rounded down: 30 fps gives 33. The qMax keeps a rate of 0 from dividing
    // by zero, as rate() does elsewhere.
    frameIntervalMs = 1000 / qMax(1, fps);
    markerA = markerB = reRecordStop = playStart = nextAudioChange = TimeCode(rate());
    // Comes before buildView, which hands the track to the slider's constructor. Without an audio
    // file the track stays null until the first re-recording creates it.
    if (!audioFile.isEmpty() && QFileInfo(sessionDir, audioFile).isFile())
        createAudioTrack();
    buildView();
    slider->setSessionDir(sessionDir);
    setPlayhead(0);
    playStart = TimeCode(rate());
    synchroniseSlider();
}

VideoTimeLineWidget::~VideoTimeLineWidget()
{
    playbackTimer->stop();
    delete playbackTimer;
    // The slider's waveform reader reads the track: the slider goes first.
    scrollArea->removeEventFilter(this);
    delete scrollArea; // deletes the slider with it
    slider = nullptr;
    scrollArea = nullptr;
    audioTrack.reset();
}

void VideoTimeLineWidget::buildView()
{
    setStyleSheet(TimelineStyleSheet);
    // The slider gets a pointer to this widget's own copy of the edit list, so it sees later snips
    // without being told.
    slider = new SnipIntervalSlider(&edits, audioTrack.get());
    slider->setOrientation(Qt::Horizontal);
    slider->setTracking(true);
    slider->setTickPosition(QSlider::TicksAbove);
    sliderStyle = std::make_unique<SliderStyle>();
    // QWidget::setStyle takes no ownership: the style stays with sliderStyle, which has to outlive
    // its use by the slider.
    slider->setStyle(sliderStyle.get());
    slider->setFrameRate(fps);

    scrollArea = new QScrollArea(this);
    scrollArea->setContentsMargins(0, 20, 0, 0);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    scrollArea->setWidget(slider);
    scrollArea->installEventFilter(this);

    connect(slider, &QSlider::sliderPressed, this, &VideoTimeLineWidget::sliderPressed);
    connect(slider, &QSlider::sliderReleased, this, &VideoTimeLineWidget::sliderReleased);
    connect(slider, &QSlider::valueChanged, this, &VideoTimeLineWidget::sliderValueChanged);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scrollArea);
}

void VideoTimeLineWidget::createAudioTrack()
{
    audioTrack = std::make_unique<AudioTrack>(sessionDir, audioFile, duration,
                                              AudioCaptureWorker::defaultAudioFormat(), &edits);
}

uint32_t VideoTimeLineWidget::rate() const
{
    return uint32_t(qMax(1, fps));
}

bool VideoTimeLineWidget::isPlaying() const
{
    return playbackTimer->isActive();
}

TimeCode VideoTimeLineWidget::editedDuration() const
{
    return duration - edits.removedDuration();
}

int VideoTimeLineWidget::editedFrameCount() const
{
    // Capped at INT_MAX because the slider's range and currentFrame are ints.
    return int(qMin<uint64_t>(editedDuration().convertToFps(rate()).toFrameCount(), uint64_t(INT_MAX)));
}

int VideoTimeLineWidget::frameOfRaw(const TimeCode &raw) const
{
    return int(edits.rawToEditedTime(raw).convertToFps(rate()).toFrameCount());
}

TimeCode VideoTimeLineWidget::selectionEndEditedTime() const
{
    // The markers may stand in either order, so the later of the two edited times is the end.
    const TimeCode editedA = edits.rawToEditedTime(markerA);
    const TimeCode editedB = edits.rawToEditedTime(markerB);
    return editedB > editedA ? editedB : editedA;
}

bool VideoTimeLineWidget::isSnipIntervalValid() const
{
    // Order is not checked: A may lie after B. The methods that need them in order swap them
    // first.
    return markerASet && markerBSet && markerA != markerB;
}

// Turns a time on the audio track into an offset within the segment playing then: with a segment
// that starts at 12 s, 15 s becomes 3 s. Without a track or a segment the time comes back
// unchanged.
TimeCode VideoTimeLineWidget::timeInAudioSegment(const TimeCode &audioTime) const
{
    if (!audioTrack)
        return audioTime;
    TimeCode next;
    const AudioSegment *segment = audioTrack->segmentAt(audioTime, &next);
    if (!segment)
        return audioTime;
    return audioTime - segment->start;
}

// The one place that sets currentFrame and playhead, which must always name the same position. It
// neither draws nor reports: callers follow it with synchroniseSlider and, where picture and audio
// must change, reportPosition.
void VideoTimeLineWidget::setPlayhead(int64_t frame)
{
    // nextAudioChange only tells when the segment changes on the way forward. A move backwards can
    // land in an earlier segment, so the next report has to look it up again.
    if (frame < currentFrame)
        audioTrackStale = true;
    // The upper bound is inclusive: with 300 frames the playhead may stand at 300, the end
    // position at which reportPosition stops playback.
    frame = std::clamp<int64_t>(frame, 0, editedFrameCount());
    currentFrame = int(frame);
    playhead = TimeCode(uint64_t(frame), rate());
}

// Gives the playhead's x within the slider and the width of the visible part. A slider 2000 pixels
// wide with a scroll maximum of 1200 shows a page of 800, and frame 150 of 300 lies at x 1000.
// Returns false, leaving both untouched, when no frames remain.
bool VideoTimeLineWidget::playheadScrollPosition(int &x, int &page) const
{
    const int frames = editedFrameCount();
    if (frames <= 0)
        return false;
    x = int(slider->width() * (double(slider->sliderPosition()) / frames));
    page = slider->width() - scrollArea->horizontalScrollBar()->maximum();
    return true;
}

void VideoTimeLineWidget::synchroniseSlider()
{
    const int frames = editedFrameCount();
    if (frames <= 0) {
        slider->setEnabled(false);
    } else {
        slider->setEnabled(true);
        {
            // The model sets the slider; its value signals are for the user's moves.
            const QSignalBlocker blocker(slider);
            // The range goes first, because setValue clamps to the range in force and would cut
            // the playhead short after the recording has grown.
            slider->setRange(0, frames);
            slider->setValue(currentFrame);
        }
        int x = 0;
        int page = 0;
        // Only a zoomed slider is scrolled after the playhead. The second test below sees the
        // value the first has just set, so a playhead that reaches the right edge ends up centred
        // too: with x 1000, page 800 and the bar at 0, the bar goes to 1000 and then to 600. If
        // the bar cannot reach x, it stays at its maximum.
        if (zoomSteps > 0 && playheadScrollPosition(x, page)) {
            QScrollBar *bar = scrollArea->horizontalScrollBar();
            if (x >= bar->value() - 2 + page)
                bar->setValue(x);
            if (x <= bar->value())
                bar->setValue(x - page / 2);
        }
    }
    // Markers are raw times, so their frames are worked out anew here after every edit; -1 stands
    // for a marker that is not set.
    slider->setMarkerAFrame(markerASet ? frameOfRaw(markerA) : -1);
    slider->setMarkerBFrame(markerBSet ? frameOfRaw(markerB) : -1);
    emit refreshUI();
}

// Tells the listeners where the playhead is. The audio file is looked up only when the playhead
// has reached the next segment change or the last lookup is stale; if no segment is found, the
// stale flag stays and the next report tries again.
void VideoTimeLineWidget::reportPosition()
{
    const TimeCode raw = edits.editedToRawTime(playhead);
    const TimeCode audio = edits.editedToRawTimeSkipping(playhead, EditInterval::Pause);
    if (audioTrack && (audio >= nextAudioChange || audioTrackStale)) {
        if (const AudioSegment *segment = audioTrack->segmentAt(audio, &nextAudioChange)) {
            audioTrackStale = false;
            emit changeAudioTrack(QFileInfo(*segment->file).absoluteFilePath());
        }
    }
    // At the end playback stops first, and updatePreview still goes out below, so the last
    // position is reported as well.
    if (playhead >= editedDuration()) {
        audioTrackStale = true;
        playbackTimer->stop();
        emit stopPreview();
    }
    emit updatePreview(raw, audio);
}

void VideoTimeLineWidget::stopPlayback()
{
    playbackTimer->stop();
    emit stopPreview();
    synchroniseSlider();
}

void VideoTimeLineWidget::play()
{
    if (playhead >= editedDuration()) {
        setPlayhead(0);
        playStart = TimeCode(rate());
        synchroniseSlider();
    }
    // A tenth of a frame: the picture turns within 10 ms of its sound.
    playbackTimer->start(std::max(1, frameIntervalMs / 10));
    // Makes the first report name its audio file again, even when the segment has not changed
    // since the last playback.
    audioTrackStale = true;
    playbackClock.restart();
    soundWait.invalidate();
    wallClockStale = false;
    restartStand();
    soundOverdue = false;
    playStart = playhead;
    synchroniseSlider();
    int x = 0;
    int page = 0;
    if (zoomSteps > 0 && playheadScrollPosition(x, page)) {
        QScrollBar *bar = scrollArea->horizontalScrollBar();
        if (x < bar->value() || x > bar->value() + page)
            bar->setValue(x);
    }
    emit playbackStarted(playhead);
}

// Returns the edited time in microseconds that the picture should show now, or nothing while it
// has to wait for the sound. Sound being heard leads; without sound, or once the wait for it is
// over, the wall clock does.
std::optional<qint64> VideoTimeLineWidget::playbackPosition()
{
    const SoundClock::Phase phase = soundClock ? soundClock->soundPhase() : SoundClock::Phase::Silent;
    if (phase != SoundClock::Phase::Starting)
        soundWait.invalidate();
    if (phase == SoundClock::Phase::Sounding) {
        // A frame is asked for as long before its sound as showing one takes.
        const qint64 heard = soundClock->heardMicroseconds() + showCostUs;
        // After the picture has gone ahead on its own, the sound leads again only once it has
        // passed the frame shown, or the picture would jump back. At 30 fps with frame 90 shown,
        // 2.9 s is frame 87 and the wall clock goes on; 3.04 s is frame 91 and the sound takes
        // over.
        if (!soundOverdue
            || int64_t(TimeCode(TimeUtils::PrecisionTimeStamp(heard), rate()).toFrameCount()) > currentFrame) {
            soundOverdue = false;
            // Playback's start and clock are out of date from here on. Should the sound fall
            // silent, the wall clock has to begin at the playhead and not at the old start.
            wallClockStale = true;
            return heard;
        }
    }
    if (phase == SoundClock::Phase::Starting && !soundOverdue) {
        if (!soundWait.isValid())
            soundWait.start();
        // The wait counts from the first tick that found the sound starting, and any other phase
        // drops it, so each start of the sound gets the full time.
        if (soundWait.elapsed() < SoundWaitMs) {
            wallClockStale = true;
            return std::nullopt;
        }
        // No sound came: the picture moves on by itself.
    }
    if (wallClockStale) {
        // The wall clock takes over from where the picture is.
        wallClockStale = false;
        playStart = playhead;
        playbackClock.restart();
    }
    // Measured from playback's start and not added up tick by tick, so late ticks do not pile up:
    // a start at 2 s and 500 ms on the clock give 2,500,000.
    return playStart.toPrecisionTimeStamp().toMicroseconds() + playbackClock.nsecsElapsed() / 1000;
}

void VideoTimeLineWidget::playbackTimeout()
{
    if (slider->isSliderDown()) {
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        // Pressed without a button held: its release went astray. The slider
        // is released, so that playback goes on.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), QPointF(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &release);
        if (slider->isSliderDown())
            slider->setSliderDown(false);
    }
    // A tick adds at most one frame's time. A GUI thread held up for 2 s at 30 fps adds 33 ms, so
    // the hold-up is not taken for missing sound.
    if (sinceTick.isValid())
        stoodMs += std::min<qint64>(sinceTick.elapsed(), frameIntervalMs);
    sinceTick.restart();
    if (!soundOverdue && stoodMs > StandLimitMs + frameIntervalMs) {
        // Whatever held the sound back, the picture has stood longer than it
        // may wait for it: the sound is asked for again from the picture's
        // place, and the picture moves on by itself until the sound follows.
        trace(QStringLiteral("playback: the picture stood %1 ms; the sound starts again at frame %2")
                  .arg(stoodMs)
                  .arg(currentFrame));
        ++standsOvercome;
        // Set before the signal goes out: it keeps this branch from running again while the sound
        // restarts, and makes playbackPosition skip its wait for a starting sound.
        soundOverdue = true;
        wallClockStale = true;
        restartStand();
        emit playbackStarted(playhead);
    }
    const std::optional<qint64> reached = playbackPosition();
    if (!reached)
        return;
    // The timer ticks about ten times a frame, so many ticks end here without drawing anything. A
    // late tick goes straight to the frame due now and skips those between.
    const int64_t frame = int64_t(TimeCode(TimeUtils::PrecisionTimeStamp(*reached), rate()).toFrameCount());
    if (frame == currentFrame)
        return;
    restartStand();
    QElapsedTimer showing;
    showing.start();
    setPlayhead(frame);
    synchroniseSlider();
    reportPosition();
    // What showing a frame costs (decoding and drawing it included), at most
    // half a frame: the lower median of the last five. It follows a machine
    // that has become slower within three frames, or the first frames after
    // Play would all be shown late by what its load adds; a single costly
    // frame does not move it, or the frames after it would be shown early.
    const qint64 cost = std::min<qint64>(showing.nsecsElapsed() / 1000, frameIntervalMs * 500);
    recentShowCostsUs[showCostsSeen++ % recentShowCostsUs.size()] = cost;
    auto sorted = recentShowCostsUs;
    // Until five frames have been shown only the filled entries are sorted; the others hold no
    // measurement and would distort the median.
    const size_t known = std::min(showCostsSeen, sorted.size());
    std::sort(sorted.begin(), sorted.begin() + qsizetype(known));
    // The index rounds down to the lower middle: two costs give index 0, five give index 2, so 4,
    // 5, 5, 6 and 16 ms yield 5 ms.
    showCostUs = sorted[(known - 1) / 2];
}

void VideoTimeLineWidget::restartStand()
{
    stoodMs = 0;
    sinceTick.restart();
}

void VideoTimeLineWidget::playClicked()
{
    if (isPlaying())
        stopPlayback();
    else
        play();
}

void VideoTimeLineWidget::pause()
{
    stopPlayback();
}

void VideoTimeLineWidget::sliderPressed()
{
    stopPlayback();
}

// The press has stopped playback, and the release does not resume it.
void VideoTimeLineWidget::sliderReleased()
{
}

// Unlike stopPlayback, this leaves the slider alone and emits no refreshUI.
void VideoTimeLineWidget::stop()
{
    playbackTimer->stop();
    emit stopPreview();
}

void VideoTimeLineWidget::rewind()
{
    setPlayhead(0);
    playStart = TimeCode(rate());
    synchroniseSlider();
}

// Moves the playhead as the user asks and starts all timekeeping afresh from there, so that
// neither clock carries on from the old place. Seeking to the current frame does nothing and so
// does not interrupt the sound.
void VideoTimeLineWidget::seekToFrame(int frame)
{
    if (frame == currentFrame)
        return;
    setPlayhead(frame);
    playbackClock.restart();
    soundWait.invalidate();
    wallClockStale = false;
    restartStand();
    soundOverdue = false;
    playStart = playhead;
    synchroniseSlider();
    reportPosition();
    // Asked only after reportPosition, which stops the timer when the seek reached the end: no
    // sound is started there.
    if (isPlaying())
        emit playbackStarted(playhead);
}

void VideoTimeLineWidget::sliderValueChanged(int value)
{
    seekToFrame(value);
}

void VideoTimeLineWidget::frameStepAheadClicked()
{
    if (isPlaying())
        return;
    setPlayhead(int64_t(currentFrame) + 1);
    synchroniseSlider();
    reportPosition();
}

void VideoTimeLineWidget::frameStepBackClicked()
{
    if (isPlaying() || currentFrame <= 0)
        return;
    setPlayhead(int64_t(currentFrame) - 1);
    synchroniseSlider();
    reportPosition();
}

// Places A at the playhead. If it lands on B, B is hidden but its time is kept, and
// markersCoincide remembers that. With B at 10 s, placing A at 10 s leaves A alone; moving A on to
// 8 s brings B back at 10 s.
void VideoTimeLineWidget::markIntervalA()
{
    // insertSilence and beginReRecordingAudio may have exchanged the markers to get them in order.
    // They are changed back before A is overwritten, or the user's B would be lost instead.
    if (slider->markersSwapped()) {
        std::swap(markerA, markerB);
        std::swap(markerASet, markerBSet);
        slider->setMarkersSwapped(false);
    }
    markerA = edits.editedToRawTime(playhead);
    markerASet = true;
    // B is compared only when it was ever placed: an unset B is no time.
    if ((markerBSet || markersCoincide) && markerA == markerB) {
        markerBSet = false;
        markersCoincide = true;
    } else if (markersCoincide) {
        markerBSet = true;
        markersCoincide = false;
    }
    emit snipIntervalValid(isSnipIntervalValid());
    synchroniseSlider();
}

void VideoTimeLineWidget::markIntervalB()
{
    if (slider->markersSwapped()) {
        std::swap(markerA, markerB);
        std::swap(markerASet, markerBSet);
        slider->setMarkersSwapped(false);
    }
    markerB = edits.editedToRawTime(playhead);
    markerBSet = true;
    // The mirror of markIntervalA: the marker placed last stays visible, and here A gives way.
    if ((markerASet || markersCoincide) && markerA == markerB) {
        markerASet = false;
        markersCoincide = true;
    } else if (markersCoincide) {
        markerASet = true;
        markersCoincide = false;
    }
    slider->setMarkersSwapped(false);
    emit snipIntervalValid(isSnipIntervalValid());
    synchroniseSlider();
}

void VideoTimeLineWidget::movePlayheadToMarkerA()
{
    if (!markerASet)
        return;
    setPlayhead(frameOfRaw(markerA));
    synchroniseSlider();
    reportPosition();
}

void VideoTimeLineWidget::movePlayheadToMarkerB()
{
    if (!markerBSet)
        return;
    setPlayhead(frameOfRaw(markerB));
    synchroniseSlider();
    reportPosition();
}

// Clears the times and the memory of a hidden marker, but not the set flags; those go in
// setSnipControlsShown when the controls are hidden.
void VideoTimeLineWidget::resetMarkers()
{
    markerA = TimeCode(rate());
    markerB = TimeCode(rate());
    markersCoincide = false;
}

void VideoTimeLineWidget::setSnipControlsShown(bool shown)
{
    if (shown)
        return;
    markerASet = false;
    markerBSet = false;
    slider->clearMarkers();
}

void VideoTimeLineWidget::doSnipInterval()
{
    if (!isSnipIntervalValid())
        return;
    const bool wasPlaying = isPlaying();
    stopPlayback();
    // Taken before the edit: once the snip is in the list, the same edited playhead stands for
    // another raw time.
    const TimeCode rawPlayhead = edits.editedToRawTime(playhead);
    if (markerA > markerB)
        std::swap(markerA, markerB);

    // The cut is tried on a copy, so that a refusal leaves the edit list and the markers' times as
    // they are. The extra frame takes in the one marker B stands on.
    RawVideoEditList trial(edits);
    TimeCode trialEnd = markerB;
    trialEnd.addFrames(1);
    trial.addSnip(markerA, trialEnd);
    const TimeCode remaining = duration - trial.removedDuration();
    if (remaining.toMilliseconds() < MinimumRecordingSeconds * 1000) {
        QWidget *boxParent = parentWidget() ? parentWidget() : this;
        QMessageBox::warning(boxParent, QApplication::applicationName(),
                             tr("Deleting this section of the capture\nwould make the recording too short.\n"
                                "Recordings must be at least\n%1 seconds long.")
                                 .arg(MinimumRecordingSeconds),
                             QMessageBox::Ok);
        if (wasPlaying)
            play();
        return;
    }

    // The same extra frame as in the trial, left out when B is already at the recording's end,
    // where no frame follows.
    if (markerB < duration)
        markerB.addFrames(1);
    edits.addSnip(markerA, markerB);
    lastSnipStart = markerA;

    // A playhead inside the cut goes to the cut's edge; one behind it keeps its raw moment under a
    // smaller frame number: after a cut of 90 frames, frame 300 becomes 210. One before the cut
    // need not move.
    if (rawPlayhead >= markerA && rawPlayhead <= markerB)
        setPlayhead(frameOfRaw(markerA));
    else if (rawPlayhead > markerB)
        setPlayhead(frameOfRaw(rawPlayhead));

    markerASet = false;
    markerBSet = false;
    markersCoincide = false;
    slider->clearMarkers();
    emit snipIntervalValid(false);
    emit intervalSnipped(markerA, markerB);
    synchroniseSlider();
    reportPosition();
}

// Takes back the latest snip only: its start is forgotten here, so a second call does nothing.
void VideoTimeLineWidget::undoSnip()
{
    if (!lastSnipStart)
        return;
    edits.removeSnip(*lastSnipStart);
    lastSnipStart.reset();
    synchroniseSlider();
    reportPosition();
}

void VideoTimeLineWidget::insertSilence()
{
    if (!isSnipIntervalValid())
        return;
    stopPlayback();
    slider->setMarkersSwapped(false);
    if (markerA > markerB) {
        std::swap(markerA, markerB);
        slider->setMarkersSwapped(true);
    }
    if (audioTrack) {
        const TimeCode unpausedA = edits.rawToUnpausedTime(markerA);
        const TimeCode unpausedB = edits.rawToUnpausedTime(markerB);
        // Taking the smaller from the larger keeps the length from going below zero. It is
        // measured in unpaused time, and undo needs the unpaused start too, although the insertion
        // itself takes the raw marker.
        const TimeCode length = unpausedA > unpausedB ? unpausedA - unpausedB : unpausedB - unpausedA;
        // Only a silence that went into the track can be taken back.
        if (audioTrack->insertSilence(markerA, length))
            lastSilenceStart = unpausedA;
        else
            lastSilenceStart.reset();
    }
    synchroniseSlider();
    reportPosition();
}

// Returns what the track names as the removed silence's file, or an empty string when there was
// none to take back. The start is forgotten either way.
QString VideoTimeLineWidget::undoInsertSilence()
{
    QString file;
    if (audioTrack && lastSilenceStart)
        file = audioTrack->removeSilence(*lastSilenceStart);
    lastSilenceStart.reset();
    // The segment under the playhead may have been the silence.
    audioTrackStale = true;
    // The waveform shows the recording's sound again at once.
    synchroniseSlider();
    slider->update();
    reportPosition();
    return file;
}

void VideoTimeLineWidget::setBeginReRecordMode()
{
    if (noAudioHardware)
        return;
    // The take begins at the earlier marker. The markers themselves are put in order only when
    // recording begins.
    if (markerA < markerB)
        movePlayheadToMarkerA();
    else
        movePlayheadToMarkerB();
    slider->setMode(SnipIntervalSlider::ReadyToReRecord);
}

// Prepares a take over the selection: playback ends, the markers are put in order and the playhead
// goes to the selection's start, all before startAudioReRecord is emitted with the edited times.
// Busy stays set until reRecordingCaptured, and the event filter holds back the scroll area's keys
// meanwhile.
void VideoTimeLineWidget::beginReRecordingAudio()
{
    if (!isSnipIntervalValid())
        return;
    slider->setMode(SnipIntervalSlider::ReRecording);
    slider->setBusy(true);
    if (playbackTimer) {
        playbackTimer->stop();
        emit stopPreview();
    }
    // A recording without sound has no track yet. The slider was built without one and has to be
    // given it for its waveform.
    if (!audioTrack) {
        createAudioTrack();
        slider->setAudioTrack(audioTrack.get());
    }
    slider->setMarkersSwapped(false);
    if (markerA > markerB) {
        std::swap(markerA, markerB);
        slider->setMarkersSwapped(true);
    }
    const TimeCode editedA = edits.rawToEditedTime(markerA);
    const TimeCode editedB = edits.rawToEditedTime(markerB);
    setPlayhead(int64_t(editedA.convertToFps(rate()).toFrameCount()));
    synchroniseSlider();
    reportPosition();
    // Each take runs to its selection's end unless it is stopped: an early
    // stop of an earlier take says nothing about this one.
    reRecordStop = TimeCode(rate());
    reRecordStoppedEarly = false;
    emit startAudioReRecord(editedA, editedB);
    slider->setReRecordStopFrame(0);
}

void VideoTimeLineWidget::stopReRecordingAudio()
{
    // Only a take that is being recorded can be stopped early.
    if (slider->currentMode() != SnipIntervalSlider::ReRecording || !slider->isBusy())
        return;
    // Only notes where the take ended, as a frame for the slider and as a raw time for
    // addReRecordedTake; mode and busy change in reRecordingCaptured.
    slider->setReRecordStopFrame(slider->sliderPosition());
    reRecordStop = edits.editedToRawTime(playhead);
    reRecordStoppedEarly = true;
}

void VideoTimeLineWidget::reRecordingCaptured()
{
    slider->setMode(SnipIntervalSlider::ReviewingTake);
    slider->setBusy(false);
    setPlayhead(slider->sliderPosition());
    synchroniseSlider();
    reportPosition();
}

bool VideoTimeLineWidget::addReRecordedTake(const QString &file)
{
    if (!audioTrack)
        return false;
    // The take's length is the selection's in edited time, up to the early stop if there was one:
    // from 10 s to 16 s it is 6 seconds, stopped at 13 s it is 3.
    const TimeCode start = edits.rawToEditedTime(markerA);
    const TimeCode end = edits.rawToEditedTime(reRecordStoppedEarly ? reRecordStop : markerB);
    // A take stopped before its first frame has nothing to replace.
    if (end <= start || !audioTrack->conformTake(file, markerA, (end - start).toSeconds()))
        return false;
    const bool added = audioTrack->addTake(markerA, file) != nullptr;
    audioTrackStale = true;
    synchroniseSlider();
    reportPosition();
    return added;
}

void VideoTimeLineWidget::removeReRecordedTake(const QString &file)
{
    if (!audioTrack)
        return;
    QFile take(file);
    audioTrack->removeTake(&take);
    audioTrackStale = true;
    synchroniseSlider();
    reportPosition();
}

void VideoTimeLineWidget::applyReRecordingAudio()
{
    // The selection shrinks to what was recorded. The stop has to be read before the lines below
    // reset it.
    if (reRecordStoppedEarly)
        markerB = reRecordStop;
    reRecordStop = TimeCode(rate());
    reRecordStoppedEarly = false;
    slider->setMode(SnipIntervalSlider::Select);
    synchroniseSlider();
}

// Leaves the markers and the track alone; a take already added is removed by removeReRecordedTake.
void VideoTimeLineWidget::discardReRecordingAudio()
{
    reRecordStop = TimeCode(rate());
    reRecordStoppedEarly = false;
    slider->setMode(SnipIntervalSlider::Select);
}

void VideoTimeLineWidget::setNoAudioRecordingHardwareAvailable(bool unavailable)
{
    noAudioHardware = unavailable;
}

void VideoTimeLineWidget::applyZoom()
{
    // Each step adds half the base width: two steps make the factor 2.0, so 800 pixels become 1600
    // and the label reads 200%. Equal minimum and maximum widths hold the slider at that size in
    // the resizable scroll area.
    const float factor = zoomSteps * 0.5f + 1.0f;
    const int width = int(baseSliderWidth * factor);
    slider->setMinimumWidth(width);
    slider->setMaximumWidth(width);
    emit updateZoomPercentageLabel(QStringLiteral("%1%").arg(int(factor * 100)));
    const int frames = editedFrameCount();
    if (frames > 0) {
        QScrollBar *bar = scrollArea->horizontalScrollBar();
        bar->setValue(int(bar->maximum() * (double(slider->sliderPosition()) / frames)));
    }
}

void VideoTimeLineWidget::zoomInClicked()
{
    if (!slider || zoomMaxed)
        return;
    // Base width and limit are measured only while unzoomed, since the slider's width later
    // contains the zoom itself. 300 frames allow a factor of 6.0.
    if (zoomSteps == 0) {
        baseSliderWidth = slider->width();
        maxZoomFactor = float((slider->maximum() - slider->minimum()) / 50.0);
    }
    ++zoomSteps;
    // Tested after the step, so the last one may pass the limit: with 6.0, the eleventh step
    // reaches 6.5 and is the last.
    if (zoomSteps * 0.5f + 1.0f > maxZoomFactor)
        zoomMaxed = true;
    SnipIntervalSlider::zoomIn();
    applyZoom();
}

void VideoTimeLineWidget::zoomOutClicked()
{
    if (!slider || zoomSteps == 0)
        return;
    zoomMaxed = false;
    --zoomSteps;
    SnipIntervalSlider::zoomOut();
    applyZoom();
}

void VideoTimeLineWidget::resetZoom()
{
    if (zoomSteps <= 0)
        return;
    // Goes to one step above none and lets zoomOutClicked take the last one, so width, label and
    // ruler return by the usual path.
    zoomSteps = 1;
    SnipIntervalSlider::setTickZoomLevel(1);
    zoomOutClicked();
}

bool VideoTimeLineWidget::saveEditList(const QString &fileName) const
{
    QFile file(fileName);
    if (!UserOnlyFiles::open(file, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    edits.save(&file);
    file.close();
    // Asked after closing, so the result covers the writing as well as the opening.
    return file.error() == QFileDevice::NoError;
}

bool VideoTimeLineWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scrollArea) {
        if (event->type() == QEvent::KeyPress) {
            // During a take the scroll area acts on no key, but every key
            // goes on to the dialog, whose commands (Space stops the take)
            // work wherever the focus is: an ignored key that a filter
            // takes is passed to the parent widget.
            if (slider && slider->isBusy()) {
                event->ignore();
                return true;
            }
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Up, Down and the wheel end here, so the scroll area does not scroll by them.
            if (key == Qt::Key_Up || key == Qt::Key_Down)
                return true;
        } else if (event->type() == QEvent::Wheel) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
