#pragma once

#include "core/RawVideoEditList.h"
#include "core/TimeCode.h"

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class AudioTrack;
class QScrollArea;
class SoundClock;
class QTimer;
class SliderStyle;
class SnipIntervalSlider;

// The timeline strip of the preview: owns the working copy of the
// recording's edit list, the preview's audio track, the playback clock, the
// two selection markers and the zoom state, and shows them through a
// SnipIntervalSlider in a horizontal scroll area. Every edit of the preview
// (snip, silence, audio re-recording and their undo) changes the model here.
//
// Three time lines meet here, all at the recording's frame rate:
//  - raw: the raw video as captured, pauses included (the markers);
//  - edited: raw without snips and pauses (the playhead, slider, playback);
//  - audio: edited mapped back to raw without the pauses (the audio track).
//
// Playback follows the sound when a SoundClock is set: the picture shows the
// frame whose sound is heard, and waits for the sound at each start. Without
// one, or while it is silent, the picture keeps time by the wall clock.
// GUI thread.
class VideoTimeLineWidget : public QWidget
{
    Q_OBJECT

public:
    // A snip that would leave less than this is refused.
    static constexpr int MinimumRecordingSeconds = 5;
    // How long the picture waits for the sound at a start of playback
    // before it moves by the wall clock.
    static constexpr int SoundWaitMs = 1000;
    // While playing, the playhead never stands longer than this past its
    // frame interval, whatever the sound does.
    static constexpr int StandLimitMs = SoundWaitMs + 100;

    VideoTimeLineWidget(int fps, const TimeUtils::TimeCode &duration, const RawVideoEditList &edits,
                        const QDir &sessionDir, const QString &audioFile, QWidget *parent = nullptr);
    ~VideoTimeLineWidget() override;

    const RawVideoEditList &editList() const { return edits; }
    bool isPlaying() const;
    // How often the playhead stood too long while playing and was set
    // going again (see StandLimitMs); for diagnostics.
    int standsOvercomeCount() const { return standsOvercome; }
    TimeUtils::TimeCode playheadTime() const { return playhead; }
    int playheadFrame() const { return currentFrame; }
    TimeUtils::TimeCode editedDuration() const;
    TimeUtils::TimeCode selectionEndEditedTime() const;
    bool hasNoMarkers() const { return !markerASet && !markerBSet; }
    bool isSnipIntervalValid() const;
    TimeUtils::TimeCode timeInAudioSegment(const TimeUtils::TimeCode &audioTime) const;
    void setSnipControlsShown(bool shown);
    void reRecordingCaptured();
    // False when the take could not go into the audio track (it holds no
    // sound, or its file cannot be read).
    bool addReRecordedTake(const QString &file);
    void removeReRecordedTake(const QString &file);
    // Returns the absolute path of the undone silence's file (empty when
    // there was none).
    QString undoInsertSilence();
    void undoSnip();
    // Whether an undo step of each kind is remembered.
    bool canUndoSnip() const { return lastSnipStart.has_value(); }
    bool canUndoSilence() const { return lastSilenceStart.has_value(); }
    void resetZoom();
    // Writes the edit list; false when the file cannot be written.
    bool saveEditList(const QString &fileName) const;
    // The sound that playback follows (not owned); null: none.
    void setSoundClock(const SoundClock *clock) { soundClock = clock; }

    // For the preview dialog's controls and for tests.
    SnipIntervalSlider *timelineSlider() const { return slider; }
    QScrollArea *timelineScrollArea() const { return scrollArea; }
    AudioTrack *track() const { return audioTrack.get(); }
    bool isMarkerASet() const { return markerASet; }
    bool isMarkerBSet() const { return markerBSet; }
    TimeUtils::TimeCode markerATime() const { return markerA; }
    TimeUtils::TimeCode markerBTime() const { return markerB; }
    int zoomStepCount() const { return zoomSteps; }
    bool isZoomMaxed() const { return zoomMaxed; }

signals:
    void updatePreview(TimeUtils::TimeCode rawTime, TimeUtils::TimeCode audioTime);
    // Playback starts, or goes on from a new place: the sound is wanted from
    // this edited time on.
    void playbackStarted(TimeUtils::TimeCode editedTime);
    void changeAudioTrack(QString audioFile);
    void startAudioReRecord(TimeUtils::TimeCode start, TimeUtils::TimeCode end);
    void updateZoomPercentageLabel(QString text);
    void stopPreview();
    void snipIntervalValid(bool valid);
    void intervalSnipped(TimeUtils::TimeCode start, TimeUtils::TimeCode end);
    void refreshUI();

public slots:
    void play();
    void pause();
    void rewind();
    void stop();
    void seekToFrame(int frame);
    void playClicked();
    void frameStepAheadClicked();
    void frameStepBackClicked();
    void zoomInClicked();
    void zoomOutClicked();
    void sliderPressed();
    void sliderReleased();
    void sliderValueChanged(int value);
    void markIntervalA();
    void markIntervalB();
    void movePlayheadToMarkerA();
    void movePlayheadToMarkerB();
    void resetMarkers();
    void doSnipInterval();
    void insertSilence();
    void beginReRecordingAudio();
    void stopReRecordingAudio();
    void applyReRecordingAudio();
    void discardReRecordingAudio();
    void setBeginReRecordMode();
    void setNoAudioRecordingHardwareAvailable(bool unavailable);
    void playbackTimeout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildView();
    void createAudioTrack();
    uint32_t rate() const;
    int editedFrameCount() const;
    int frameOfRaw(const TimeUtils::TimeCode &raw) const;
    void setPlayhead(int64_t frame);
    void synchroniseSlider();
    void reportPosition();
    void stopPlayback();
    // Scroll position that shows the playhead; false when there is nothing
    // to scroll over.
    bool playheadScrollPosition(int &x, int &page) const;
    void applyZoom();
    // The edited time, in microseconds, that playback has reached; empty
    // while the picture waits for the sound.
    std::optional<qint64> playbackPosition();

    SnipIntervalSlider *slider = nullptr;
    std::unique_ptr<SliderStyle> sliderStyle;
    QScrollArea *scrollArea = nullptr;
    int zoomSteps = 0;
    int baseSliderWidth = 0;
    float maxZoomFactor = 1.0f;
    bool zoomMaxed = false;
    QDir sessionDir;
    QString audioFile;
    TimeUtils::TimeCode markerA;
    TimeUtils::TimeCode markerB;
    bool markerASet = false;
    bool markerBSet = false;
    bool markersCoincide = false;
    TimeUtils::TimeCode reRecordStop;
    bool reRecordStoppedEarly = false;
    // The one-step undo memory: empty when there is nothing to undo (a snip
    // or silence may well start at time 0).
    std::optional<TimeUtils::TimeCode> lastSilenceStart;
    std::optional<TimeUtils::TimeCode> lastSnipStart;
    QTimer *playbackTimer = nullptr;
    QElapsedTimer playbackClock;
    TimeUtils::TimeCode playStart;
    const SoundClock *soundClock = nullptr;
    // Runs while the picture waits for the sound to start.
    QElapsedTimer soundWait;
    // The picture last followed the sound or waited for it: the wall clock
    // must start again from the playhead before it counts.
    bool wallClockStale = false;
    // How long the playhead has stood since its last move while playing,
    // counted from tick to tick with each interval taken as a frame at most:
    // the time this thread was held up itself (the process descheduled on a
    // loaded machine) says nothing about the sound, yet the stand must still
    // end however often that happens.
    qint64 stoodMs = 0;
    QElapsedTimer sinceTick;
    void restartStand();
    // The sound let the picture stand too long: the picture moves by the
    // wall clock until the sound, asked for again, has caught up with it.
    bool soundOverdue = false;
    int standsOvercome = 0;
    // What showing a frame takes, in microseconds: the median of the last
    // few costs, so that one frame held up by something else (the process
    // descheduled, memory returned) does not move it.
    qint64 showCostUs = 0;
    std::array<qint64, 5> recentShowCostsUs{};
    size_t showCostsSeen = 0;
    TimeUtils::TimeCode duration;
    int fps = 1;
    int frameIntervalMs = 100;
    TimeUtils::TimeCode playhead;
    int currentFrame = -1;
    TimeUtils::TimeCode nextAudioChange;
    bool audioTrackStale = true;
    bool noAudioHardware = false;
    RawVideoEditList edits;
    std::unique_ptr<AudioTrack> audioTrack;
};
