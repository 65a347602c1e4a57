#include "ui/preview/VideoTimeLineWidget.h"

#include "core/AudioFormat.h"
#include "core/EditInterval.h"
#include "postprocess/AudioTrack.h"
#include "testsupport/TestSupport.h"
#include "ui/preview/SnipIntervalSlider.h"
#include "ui/preview/SoundClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using TimeUtils::TimeCode;

constexpr int TimelineFps = 10;

TimeCode frames(uint64_t count)
{
    return TimeCode(count, TimelineFps);
}

int frameOf(const TimeCode &time)
{
    return int(time.convertToFps(TimelineFps).toFrameCount());
}

const AudioFormat TimelineMono16(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian);

// Closes every message box that opens while it lives and keeps its text.
class MessageBoxCloser
{
public:
    MessageBoxCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                box->accept();
            }
        });
        timer.start(20);
    }
    QStringList texts;

private:
    QTimer timer;
};

// A session of 100 raw frames (10 s at 10 frames per second) with a pause
// over raw frames 30 to 39: 90 edited frames, raw = edited below 30 and
// edited + 10 from there.
class Session
{
public:
    explicit Session(uint64_t rawFrames = 100, bool withPause = true, bool withAudio = true)
    {
        RawVideoEditList edits;
        if (withPause)
            edits.addPause(frames(30), frames(40));
        const TimeCode pauseFree = frames(rawFrames) - edits.pausedDuration();
        if (withAudio)
            writeSilenceWav(dir.filePath(QStringLiteral("capture.wav")), TimelineMono16, pauseFree);
        timeline = std::make_unique<VideoTimeLineWidget>(TimelineFps, frames(rawFrames), edits, QDir(dir.path()),
                                                         QStringLiteral("capture.wav"));
        timeline->resize(800, 120);
    }

    void mark(char which, int editedFrame)
    {
        moveTo(editedFrame);
        if (which == 'A')
            timeline->markIntervalA();
        else
            timeline->markIntervalB();
    }

    void moveTo(int editedFrame)
    {
        if (timeline->playheadFrame() == editedFrame)
            return;
        timeline->seekToFrame(editedFrame);
    }

    // The raw and audio frames that the timeline reports for an edited frame.
    std::pair<int, int> positionAt(int editedFrame)
    {
        moveTo(editedFrame == 0 ? 1 : 0);
        QSignalSpy spy(timeline.get(), &VideoTimeLineWidget::updatePreview);
        moveTo(editedFrame);
        if (spy.count() != 1)
            return {-1, -1};
        return {frameOf(spy.at(0).at(0).value<TimeCode>()), frameOf(spy.at(0).at(1).value<TimeCode>())};
    }

    QString takeFile(int frameCount)
    {
        const QString path = dir.filePath(QStringLiteral("take-%1.wav").arg(takes++));
        writeSilenceWav(path, TimelineMono16, frames(uint64_t(frameCount)));
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<VideoTimeLineWidget> timeline;
    int takes = 0;
};

struct Interval
{
    EditInterval::Kind kind;
    int start;
    int end;
    bool operator==(const Interval &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Interval &interval)
{
    return out << EditInterval::kindName(interval.kind).toStdString() << " " << interval.start << ".."
               << interval.end;
}

std::vector<Interval> intervalsOf(const RawVideoEditList &edits)
{
    std::vector<Interval> result;
    for (const EditInterval &interval : edits)
        result.push_back({interval.kind, frameOf(interval.start), frameOf(interval.end)});
    return result;
}

struct Probe
{
    int edited;
    int raw;
    int audio;
};

struct EditCase
{
    const char *name;
    std::function<void(Session &)> edit;
    std::vector<Interval> intervals; // in list order
    int editedFrames;
    std::vector<Probe> probes;
    int snips; // intervalSnipped signals
};

constexpr auto Snip = EditInterval::Snip;
constexpr auto Pause = EditInterval::Pause;
constexpr auto Silence = EditInterval::Silence;
constexpr auto Take = EditInterval::Take;

void snip(Session &s, int a, int b)
{
    s.mark('A', a);
    s.mark('B', b);
    s.timeline->doSnipInterval();
}

// Marks edited frames 10..20 and records a take of 1 s over them, up to the
// point where the dialog would apply or discard it.
QString recordTake(Session &s)
{
    s.mark('A', 10);
    s.mark('B', 20);
    s.timeline->setBeginReRecordMode();
    s.timeline->beginReRecordingAudio();
    s.timeline->reRecordingCaptured();
    const QString take = s.takeFile(10);
    s.timeline->addReRecordedTake(take);
    return take;
}

void silence(Session &s, int a, int b)
{
    s.mark('A', a);
    s.mark('B', b);
    s.timeline->insertSilence();
}

} // namespace

TEST(VideoTimeLineWidgetTest, EditSequencesGiveTheThreeTimeLines)
{
    const std::vector<EditCase> cases = {
        {"nothing", [](Session &) {}, {{Pause, 30, 40}}, 90, {{0, 0, 0}, {29, 29, 29}, {30, 40, 30}, {89, 99, 89}}, 0},
        {"snip in the middle (B frame included)",
         [](Session &s) { snip(s, 10, 19); },
         {{Pause, 30, 40}, {Snip, 10, 20}},
         80,
         {{9, 9, 9}, {10, 20, 20}, {19, 29, 29}, {20, 40, 30}, {25, 45, 35}},
         1},
        {"snip undone", [](Session &s) { snip(s, 10, 19); s.timeline->undoSnip(); }, {{Pause, 30, 40}}, 90,
         {{10, 10, 10}, {35, 45, 35}}, 1},
        {"snip at time 0, then undone",
         [](Session &s) { snip(s, 0, 9); s.timeline->undoSnip(); },
         {{Pause, 30, 40}},
         90,
         {{0, 0, 0}},
         1},
        {"snip at time 0", [](Session &s) { snip(s, 0, 9); }, {{Pause, 30, 40}, {Snip, 0, 10}}, 80,
         {{0, 10, 10}, {19, 29, 29}, {20, 40, 30}}, 1},
        {"snip over the pause",
         [](Session &s) { snip(s, 25, 34); },
         {{Pause, 30, 40}, {Snip, 25, 45}},
         80,
         {{24, 24, 24}, {25, 45, 35}, {79, 99, 89}},
         1},
        {"snip with markers placed B first", [](Session &s) {
             s.mark('B', 19);
             s.mark('A', 10);
             s.timeline->doSnipInterval();
         },
         {{Pause, 30, 40}, {Snip, 10, 20}}, 80, {{10, 20, 20}}, 1},
        {"snip to the last frame stays inside the recording",
         [](Session &s) { snip(s, 80, 90); },
         {{Pause, 30, 40}, {Snip, 90, 100}},
         80,
         {{79, 89, 79}, {80, 100, 90}},
         1},
        {"snip leaving exactly 5 s is accepted", [](Session &s) { snip(s, 40, 79); },
         {{Pause, 30, 40}, {Snip, 50, 90}}, 50, {{40, 90, 80}}, 1},
        {"snip leaving 4.9 s is refused", [](Session &s) { snip(s, 40, 80); }, {{Pause, 30, 40}}, 90, {{40, 50, 40}}, 0},
        {"snip of everything but one frame is refused", [](Session &s) { snip(s, 0, 88); }, {{Pause, 30, 40}}, 90,
         {{0, 0, 0}}, 0},
        {"adjacent snips, undo takes back the last only",
         [](Session &s) {
             snip(s, 10, 19);
             snip(s, 10, 14);
             s.timeline->undoSnip();
             s.timeline->undoSnip(); // nothing more is remembered
         },
         {{Pause, 30, 40}, {Snip, 10, 20}},
         80,
         {{10, 20, 20}},
         2},
        {"adjacent snips",
         [](Session &s) {
             snip(s, 10, 19);
             snip(s, 10, 14);
         },
         {{Pause, 30, 40}, {Snip, 10, 20}, {Snip, 20, 25}},
         75,
         {{9, 9, 9}, {10, 25, 25}, {14, 29, 29}, {15, 40, 30}},
         2},
        {"overlapping snips",
         [](Session &s) {
             snip(s, 5, 15);
             snip(s, 3, 7); // edited 7 is raw 18 now: the second snip encloses the first
         },
         {{Pause, 30, 40}, {Snip, 5, 16}, {Snip, 3, 19}},
         74,
         {{2, 2, 2}, {3, 19, 19}, {13, 29, 29}, {14, 40, 30}},
         2},
        {"overlapping snips, second undone",
         [](Session &s) {
             snip(s, 5, 15);
             snip(s, 3, 7);
             s.timeline->undoSnip();
         },
         {{Pause, 30, 40}, {Snip, 5, 16}},
         79,
         {{4, 4, 4}, {5, 16, 16}},
         2},
        {"silence", [](Session &s) { silence(s, 10, 19); }, {{Pause, 30, 40}, {Silence, 10, 19}}, 90,
         {{10, 10, 10}, {35, 45, 35}}, 0},
        {"silence at time 0, undone",
         [](Session &s) {
             silence(s, 0, 10);
             s.timeline->undoInsertSilence();
         },
         {{Pause, 30, 40}},
         90,
         {{0, 0, 0}},
         0},
        {"silence over the pause, markers reversed",
         [](Session &s) {
             s.mark('A', 35);
             s.mark('B', 25);
             s.timeline->insertSilence();
         },
         {{Pause, 30, 40}, {Silence, 25, 35}},
         90,
         {{25, 25, 25}, {35, 45, 35}},
         0},
        {"silence undone", [](Session &s) { silence(s, 50, 60); s.timeline->undoInsertSilence(); }, {{Pause, 30, 40}}, 90,
         {{50, 60, 50}}, 0},
        {"silence after a snip",
         [](Session &s) {
             snip(s, 10, 19);
             silence(s, 30, 40); // raw 50..60, pause-free 40..50
         },
         {{Pause, 30, 40}, {Snip, 10, 20}, {Silence, 40, 50}},
         80,
         {{30, 50, 40}},
         1},
        {"take",
         [](Session &s) {
             recordTake(s);
             s.timeline->applyReRecordingAudio();
         },
         {{Pause, 30, 40}, {Take, 10, 20}},
         90,
         {{10, 10, 10}},
         0},
        {"take discarded",
         [](Session &s) {
             const QString take = recordTake(s);
             s.timeline->discardReRecordingAudio();
             s.timeline->removeReRecordedTake(take);
         },
         {{Pause, 30, 40}},
         90,
         {{10, 10, 10}},
         0},
    };

    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxCloser closer;
        Session session;
        QSignalSpy snipped(session.timeline.get(), &VideoTimeLineWidget::intervalSnipped);
        c.edit(session);
        EXPECT_EQ(intervalsOf(session.timeline->editList()), c.intervals);
        EXPECT_EQ(frameOf(session.timeline->editedDuration()), c.editedFrames);
        EXPECT_EQ(session.timeline->timelineSlider()->maximum(), c.editedFrames);
        EXPECT_EQ(snipped.count(), c.snips);
        for (const Probe &probe : c.probes) {
            const auto [raw, audio] = session.positionAt(probe.edited);
            EXPECT_EQ(raw, probe.raw) << "edited frame " << probe.edited;
            EXPECT_EQ(audio, probe.audio) << "edited frame " << probe.edited;
        }
    }
}

TEST(VideoTimeLineWidgetTest, RefusedSnipWarnsAndChangesNothing)
{
    MessageBoxCloser closer;
    Session session(60, false); // 6 s: any snip over 1 s is refused
    QSignalSpy valid(session.timeline.get(), &VideoTimeLineWidget::snipIntervalValid);
    snip(session, 10, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closer.texts.size() == 1; }, 5000));
    EXPECT_TRUE(closer.texts.first().contains(QStringLiteral("Recordings must be at least\n5 seconds long.")));
    EXPECT_TRUE(session.timeline->editList().isEmpty());
    EXPECT_TRUE(session.timeline->isSnipIntervalValid()); // the markers stay
    EXPECT_FALSE(session.timeline->canUndoSnip());
    // A snip of exactly 1 s (frames 10..19) is accepted.
    snip(session, 10, 19);
    EXPECT_EQ(frameOf(session.timeline->editedDuration()), 50);
    EXPECT_TRUE(session.timeline->canUndoSnip());
}

TEST(VideoTimeLineWidgetTest, PlayheadAfterASnip)
{
    struct Case
    {
        const char *name;
        int playhead; // edited frame when the snip is made
        int expected;
    };
    // Snip of edited 10..19 (raw 10..19) in the recording with the pause.
    const Case cases[] = {
        {"before the snip stays", 5, 5},
        {"inside moves to the cut", 15, 10},
        {"on the B frame moves to the cut", 19, 10},
        {"after keeps its captured frame", 50, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.mark('A', 10);
        session.mark('B', 19);
        session.moveTo(c.playhead);
        session.timeline->doSnipInterval();
        EXPECT_EQ(session.timeline->playheadFrame(), c.expected);
        EXPECT_FALSE(session.timeline->isMarkerASet());
        EXPECT_FALSE(session.timeline->isMarkerBSet());
        EXPECT_EQ(session.timeline->timelineSlider()->markerA(), -1);
    }
}

TEST(VideoTimeLineWidgetTest, MarkersOnOneFrameShowOnlyTheLaterOne)
{
    Session session;
    QSignalSpy valid(session.timeline.get(), &VideoTimeLineWidget::snipIntervalValid);
    session.mark('A', 20);
    session.mark('B', 20);
    EXPECT_FALSE(session.timeline->isMarkerASet());
    EXPECT_TRUE(session.timeline->isMarkerBSet());
    EXPECT_EQ(session.timeline->timelineSlider()->markerA(), -1);
    EXPECT_EQ(session.timeline->timelineSlider()->markerB(), 20);
    ASSERT_GE(valid.count(), 1);
    EXPECT_FALSE(valid.last().at(0).toBool());
    // Moving B elsewhere shows A again.
    session.mark('B', 35);
    EXPECT_TRUE(session.timeline->isMarkerASet());
    EXPECT_EQ(session.timeline->timelineSlider()->markerA(), 20);
    EXPECT_EQ(session.timeline->timelineSlider()->markerB(), 35);
    EXPECT_EQ(session.timeline->markerBTime(), frames(45)); // raw time, behind the pause
    EXPECT_TRUE(valid.last().at(0).toBool());

    // Reset leaves the flags but both markers at zero: no valid selection.
    session.timeline->resetMarkers();
    EXPECT_TRUE(session.timeline->isMarkerASet());
    EXPECT_FALSE(session.timeline->isSnipIntervalValid());

    // Hidden snip controls clear both.
    session.timeline->setSnipControlsShown(false);
    EXPECT_TRUE(session.timeline->hasNoMarkers());
    EXPECT_EQ(session.timeline->timelineSlider()->markerB(), -1);
}

TEST(VideoTimeLineWidgetTest, MarkersStayOnTheirCapturedFramesAcrossEarlierSnips)
{
    Session session;
    snip(session, 0, 4);        // raw 0..5 out
    session.mark('A', 40);      // raw 55
    session.mark('B', 50);      // raw 65
    EXPECT_EQ(session.timeline->markerATime(), frames(55));
    EXPECT_EQ(session.timeline->selectionEndEditedTime(), frames(50));
    session.timeline->undoSnip();
    EXPECT_EQ(session.timeline->timelineSlider()->markerA(), 45);
    EXPECT_EQ(session.timeline->timelineSlider()->markerB(), 55);
}

TEST(VideoTimeLineWidgetTest, StepsAndPlayback)
{
    Session session;
    QSignalSpy stops(session.timeline.get(), &VideoTimeLineWidget::stopPreview);
    session.timeline->frameStepBackClicked();
    EXPECT_EQ(session.timeline->playheadFrame(), 0);
    session.timeline->frameStepAheadClicked();
    session.timeline->frameStepAheadClicked();
    EXPECT_EQ(session.timeline->playheadFrame(), 2);
    session.timeline->frameStepBackClicked();
    EXPECT_EQ(session.timeline->playheadFrame(), 1);

    session.timeline->play();
    EXPECT_TRUE(session.timeline->isPlaying());
    const int before = session.timeline->playheadFrame();
    session.timeline->frameStepAheadClicked(); // ignored while playing
    session.timeline->frameStepBackClicked();
    EXPECT_LE(session.timeline->playheadFrame() - before, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.timeline->playheadFrame() >= 4; }, 10000));
    session.timeline->playClicked();
    EXPECT_FALSE(session.timeline->isPlaying());
    EXPECT_GE(stops.count(), 1);

    // At the end playback stops; playing from there starts again at 0.
    session.moveTo(89);
    session.timeline->frameStepAheadClicked();
    EXPECT_EQ(session.timeline->playheadFrame(), 90);
    EXPECT_FALSE(session.timeline->isPlaying());
    session.timeline->frameStepAheadClicked(); // clamped
    EXPECT_EQ(session.timeline->playheadFrame(), 90);
    session.timeline->play();
    EXPECT_EQ(session.timeline->playheadFrame(), 0);
    session.timeline->stop();
    session.moveTo(30);
    session.timeline->rewind();
    EXPECT_EQ(session.timeline->playheadFrame(), 0);
}

TEST(VideoTimeLineWidgetTest, AudioSegmentChangesAreReported)
{
    Session session;
    QSignalSpy changes(session.timeline.get(), &VideoTimeLineWidget::changeAudioTrack);
    session.moveTo(5);
    ASSERT_GE(changes.count(), 1);
    EXPECT_TRUE(changes.last().at(0).toString().endsWith(QStringLiteral("/capture.wav")));
    silence(session, 10, 19);
    session.moveTo(12);
    EXPECT_TRUE(changes.last().at(0).toString().endsWith(QStringLiteral("/silence-0.wav")));
    EXPECT_EQ(frameOf(session.timeline->timeInAudioSegment(frames(12))), 2);
    session.moveTo(25);
    EXPECT_TRUE(changes.last().at(0).toString().endsWith(QStringLiteral("/capture.wav")));
}

TEST(VideoTimeLineWidgetTest, WithoutAudioNothingIsReportedAndSilenceOnlyOrdersTheMarkers)
{
    Session session(100, true, false);
    EXPECT_EQ(session.timeline->track(), nullptr);
    QSignalSpy changes(session.timeline.get(), &VideoTimeLineWidget::changeAudioTrack);
    session.mark('B', 10);
    session.mark('A', 20);
    session.timeline->insertSilence();
    EXPECT_EQ(session.timeline->markerATime(), frames(10));
    EXPECT_TRUE(session.timeline->timelineSlider()->markersSwapped());
    EXPECT_FALSE(session.timeline->canUndoSilence());
    session.timeline->undoInsertSilence();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(intervalsOf(session.timeline->editList()), (std::vector<Interval>{{Pause, 30, 40}}));
}

TEST(VideoTimeLineWidgetTest, ZoomStepsUntilTheLimit)
{
    SnipIntervalSlider::setTickZoomLevel(1);
    Session session(100, false);
    session.timeline->show();
    QSignalSpy labels(session.timeline.get(), &VideoTimeLineWidget::updateZoomPercentageLabel);
    const int base = session.timeline->timelineSlider()->width();
    for (int i = 0; i < 4; ++i)
        session.timeline->zoomInClicked();
    // 100 frames: limit 2.0, so 2.5 is the last step applied.
    ASSERT_EQ(labels.count(), 3);
    EXPECT_EQ(labels.at(0).at(0).toString(), QStringLiteral("150%"));
    EXPECT_EQ(labels.at(2).at(0).toString(), QStringLiteral("250%"));
    EXPECT_TRUE(session.timeline->isZoomMaxed());
    EXPECT_EQ(session.timeline->timelineSlider()->minimumWidth(), int(base * 2.5));
    EXPECT_EQ(SnipIntervalSlider::tickZoomLevel(), 4);
    session.timeline->zoomOutClicked();
    EXPECT_EQ(labels.last().at(0).toString(), QStringLiteral("200%"));
    EXPECT_FALSE(session.timeline->isZoomMaxed());
    session.timeline->zoomInClicked();
    EXPECT_EQ(labels.last().at(0).toString(), QStringLiteral("250%"));
    session.timeline->resetZoom();
    EXPECT_EQ(labels.last().at(0).toString(), QStringLiteral("100%"));
    EXPECT_EQ(session.timeline->zoomStepCount(), 0);
    EXPECT_EQ(SnipIntervalSlider::tickZoomLevel(), 1);
}

TEST(VideoTimeLineWidgetTest, EmptyRecordingDisablesTheSliderWithoutFaults)
{
    // Edited duration zero: every division by the frame count must be avoided.
    RawVideoEditList edits;
    edits.addPause(frames(0), frames(20));
    QTemporaryDir dir;
    VideoTimeLineWidget timeline(TimelineFps, frames(20), edits, QDir(dir.path()), QString());
    timeline.resize(0, 120);
    timeline.show();
    EXPECT_FALSE(timeline.timelineSlider()->isEnabled());
    timeline.zoomInClicked();
    timeline.zoomInClicked();
    timeline.zoomOutClicked();
    timeline.play();
    timeline.frameStepAheadClicked();
    timeline.stop();
    timeline.grab();
    EXPECT_EQ(timeline.playheadFrame(), 0);
}

TEST(VideoTimeLineWidgetTest, SavedEditListReadsBack)
{
    Session session;
    snip(session, 10, 19);
    silence(session, 40, 50);
    const QString path = session.dir.filePath(QStringLiteral("raw_video_edits.txt"));
    ASSERT_TRUE(session.timeline->saveEditList(path));
    EXPECT_EQ(intervalsOf(RawVideoEditList(path)), intervalsOf(session.timeline->editList()));
    // Part of the recording: the user's alone, whatever the umask.
    EXPECT_EQ(TestSupport::fileMode(path), 0600);
    EXPECT_FALSE(session.timeline->saveEditList(session.dir.filePath(QStringLiteral("no/such/folder/edits.txt"))));
}

// Takes one after another, each over edited frames first..last, stopped
// early at a frame or let run; a discarded take leaves the track before the
// next. An early stop belongs to its own take only: later takes of the same
// selection and of another one run to their ends, and a take stopped at its
// first frame is refused rather than added empty.
TEST(VideoTimeLineWidgetTest, AnEarlyStopShortensOnlyItsOwnTake)
{
    Session session(100, false);
    const struct
    {
        int first;
        int last;
        int stopAt; // -1: not stopped
        bool apply;
        bool added;
        int takeFrames; // of the file, as the track conformed it
    } takes[] = {
        {40, 59, 57, false, true, 17},
        {40, 59, -1, false, true, 19},
        {40, 59, -1, true, true, 19},
        {79, 99, -1, true, true, 20},
        {60, 70, 60, false, false, 0},
        {60, 70, -1, true, true, 10},
    };
    std::vector<Interval> applied;
    for (const auto &take : takes) {
        SCOPED_TRACE(take.first * 1000 + take.stopAt);
        session.mark('A', take.first);
        session.mark('B', take.last);
        session.timeline->setBeginReRecordMode();
        session.timeline->beginReRecordingAudio();
        if (take.stopAt >= 0) {
            session.moveTo(take.stopAt);
            session.timeline->stopReRecordingAudio();
        }
        session.timeline->reRecordingCaptured();
        // The microphone delivered more than any selection.
        const QString file = session.takeFile(30);
        EXPECT_EQ(session.timeline->addReRecordedTake(file), take.added);
        if (take.added) {
            EXPECT_EQ(QFileInfo(file).size(), 44 + take.takeFrames * 2 * 2205);
        }
        if (take.apply) {
            session.timeline->applyReRecordingAudio();
            applied.push_back({Take, take.first, take.first + take.takeFrames});
        } else {
            if (take.added)
                session.timeline->removeReRecordedTake(file);
            session.timeline->discardReRecordingAudio();
        }
    }
    std::vector<Interval> saved = intervalsOf(session.timeline->editList());
    auto byStart = [](const Interval &a, const Interval &b) { return a.start < b.start; };
    std::sort(saved.begin(), saved.end(), byStart);
    std::sort(applied.begin(), applied.end(), byStart);
    EXPECT_EQ(saved, applied);
}

TEST(VideoTimeLineWidgetTest, ReRecordingDrivesTheSliderModes)
{
    Session session;
    QSignalSpy starts(session.timeline.get(), &VideoTimeLineWidget::startAudioReRecord);
    SnipIntervalSlider *slider = session.timeline->timelineSlider();
    session.mark('B', 10);
    session.mark('A', 40); // raw 50
    session.timeline->setBeginReRecordMode();
    EXPECT_EQ(slider->currentMode(), SnipIntervalSlider::ReadyToReRecord);
    EXPECT_EQ(session.timeline->playheadFrame(), 10);
    session.timeline->beginReRecordingAudio();
    EXPECT_TRUE(slider->isBusy());
    EXPECT_TRUE(slider->markersSwapped());
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(frameOf(starts.at(0).at(0).value<TimeCode>()), 10);
    EXPECT_EQ(frameOf(starts.at(0).at(1).value<TimeCode>()), 40);
    // Keys and wheel turns are swallowed while busy.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    EXPECT_TRUE(QApplication::sendEvent(session.timeline->timelineScrollArea(), &key));
    session.moveTo(20);
    session.timeline->stopReRecordingAudio();
    EXPECT_EQ(slider->reRecordStop(), 20);
    session.timeline->reRecordingCaptured();
    EXPECT_FALSE(slider->isBusy());
    EXPECT_EQ(slider->currentMode(), SnipIntervalSlider::ReviewingTake);
    session.timeline->addReRecordedTake(session.takeFile(10));
    session.timeline->applyReRecordingAudio();
    EXPECT_EQ(slider->currentMode(), SnipIntervalSlider::Select);
    // Stopped early: B becomes the stop point.
    EXPECT_EQ(session.timeline->markerBTime(), frames(20));
    EXPECT_EQ(intervalsOf(session.timeline->editList()),
              (std::vector<Interval>{{Pause, 30, 40}, {Take, 10, 20}}));

    // Without audio hardware the ready mode is never entered.
    Session other;
    other.timeline->setNoAudioRecordingHardwareAvailable(true);
    other.mark('A', 10);
    other.mark('B', 20);
    other.timeline->setBeginReRecordMode();
    EXPECT_NE(other.timeline->timelineSlider()->currentMode(), SnipIntervalSlider::ReadyToReRecord);
}

namespace {

// A sound clock set by hand.
class HandSoundClock : public SoundClock
{
public:
    Phase soundPhase() const override { return phase; }
    qint64 heardMicroseconds() const override { return heard; }

    Phase phase = Phase::Silent;
    qint64 heard = 0;
};

} // namespace

// With a sound clock the picture shows the frame whose sound is heard: it
// waits for the sound at a start, holds when the sound holds, asks for the
// sound anew at every start and jump, and keeps its own time when the
// sound is silent or does not come.
TEST(VideoTimeLineWidgetTest, PlaybackFollowsTheSound)
{
    Session session;
    HandSoundClock clock;
    session.timeline->setSoundClock(&clock);
    QSignalSpy starts(session.timeline.get(), &VideoTimeLineWidget::playbackStarted);
    session.moveTo(10);
    EXPECT_EQ(starts.count(), 0); // no sound is wanted while nothing plays

    clock.phase = SoundClock::Phase::Starting;
    session.timeline->play();
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(frameOf(starts.at(0).at(0).value<TimeCode>()), 10);
    QTest::qWait(400);
    EXPECT_EQ(session.timeline->playheadFrame(), 10) << "the picture ran ahead of a sound not heard yet";

    clock.phase = SoundClock::Phase::Sounding;
    clock.heard = 2345000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.timeline->playheadFrame() == 23; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(session.timeline->playheadFrame(), 23) << "the picture ran on while the sound held";
    clock.heard = 2401000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.timeline->playheadFrame() == 24; }, 5000));

    // A jump while playing wants the sound from the new place.
    clock.phase = SoundClock::Phase::Starting;
    session.timeline->seekToFrame(50);
    ASSERT_EQ(starts.count(), 2);
    EXPECT_EQ(frameOf(starts.at(1).at(0).value<TimeCode>()), 50);
    QTest::qWait(300);
    EXPECT_EQ(session.timeline->playheadFrame(), 50);

    // Silent (no output, or a re-recording): the wall clock.
    clock.phase = SoundClock::Phase::Silent;
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.timeline->playheadFrame() >= 52; }, 5000));
    session.timeline->pause();
    EXPECT_EQ(starts.count(), 2);

    // A sound that never comes holds the picture for SoundWaitMs only.
    clock.phase = SoundClock::Phase::Starting;
    const int from = session.timeline->playheadFrame();
    QElapsedTimer waited;
    waited.start();
    session.timeline->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.timeline->playheadFrame() > from; }, 10000));
    EXPECT_GE(waited.elapsed(), VideoTimeLineWidget::SoundWaitMs);
    session.timeline->pause();
    session.timeline->setSoundClock(nullptr);
}

// A sound that is heard and then stands still (its output stalled) holds the
// picture no longer than StandLimitMs past a frame: then the sound is asked
// for again from the picture's place, and the picture moves on by itself
// until the sound has caught up with it, without going back.
TEST(VideoTimeLineWidgetTest, ASoundThatStandsStillHoldsThePictureOnlySoLong)
{
    Session session;
    HandSoundClock clock;
    session.timeline->setSoundClock(&clock);
    QSignalSpy starts(session.timeline.get(), &VideoTimeLineWidget::playbackStarted);
    session.moveTo(10);
    clock.phase = SoundClock::Phase::Sounding;
    clock.heard = 1000000;
    QElapsedTimer held;
    held.start();
    session.timeline->play();
    ASSERT_EQ(starts.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.timeline->playheadFrame() > 10; }, 10000));
    EXPECT_GE(held.elapsed(), VideoTimeLineWidget::StandLimitMs);
    ASSERT_EQ(starts.count(), 2);
    EXPECT_EQ(frameOf(starts.at(1).at(0).value<TimeCode>()), 10);
    EXPECT_EQ(session.timeline->standsOvercomeCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.timeline->playheadFrame() >= 14; }, 10000));
    // The sound behind the picture does not pull it back; once it is ahead,
    // the picture follows it again.
    clock.heard = 1200000;
    const int shown = session.timeline->playheadFrame();
    QTest::qWait(200);
    EXPECT_GE(session.timeline->playheadFrame(), shown);
    clock.heard = 4000000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.timeline->playheadFrame() == 40; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(session.timeline->playheadFrame(), 40) << "the picture ran on while the sound held";
    session.timeline->pause();
    session.timeline->setSoundClock(nullptr);
}

// The same stand while the window's thread itself is held up longer than a
// frame between any two looks (a loaded machine): the stand still ends, once
// the picture has stood StandLimitMs of the time the thread could look.
TEST(VideoTimeLineWidgetTest, ASoundThatStandsStillHoldsThePictureOnlySoLongOnAThreadHeldUpEveryFrame)
{
    Session session;
    HandSoundClock clock;
    session.timeline->setSoundClock(&clock);
    session.moveTo(10);
    clock.phase = SoundClock::Phase::Sounding;
    clock.heard = 1000000;
    QTimer holdUp;
    holdUp.setInterval(0);
    QObject::connect(&holdUp, &QTimer::timeout, [] { QThread::msleep(150); });
    holdUp.start();
    session.timeline->play();
    // Each look counts a frame at most, and a loaded machine may look
    // seldom: the bound only tells a stand that ends from one that never does.
    const bool moved = QTest::qWaitFor([&] { return session.timeline->playheadFrame() > 10; }, 60000);
    holdUp.stop();
    EXPECT_TRUE(moved) << "the picture stood for good on a thread held up every frame";
    EXPECT_EQ(session.timeline->standsOvercomeCount(), 1);
    session.timeline->pause();
    session.timeline->setSoundClock(nullptr);
}
