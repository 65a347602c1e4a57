/*
 * Drives PreviewDialog through its buttons, keys and timeline on recordings prepared by
 * PreviewSession, then checks the picture, edit state, saved edit list and message boxes.
 * Positions are edited frame numbers at 10 frames a second, while cache and saved intervals use
 * raw time. The main recording has a pause at raw frames 30 to 40, so from edited frame 30 on, raw
 * time is the edited frame plus 10, until a cut shifts it further. Edits follow a fixed order:
 * seek, set marker A, seek, set marker B, then cut or insert silence. A test that expects a
 * question puts a MessageBoxAnswerer in place before the action that raises it.
 */
#include "ui/preview/PreviewDialog.h"

#include "core/EditInterval.h"
#include "core/RawVideoEditList.h"
#include "core/VideoDecoderRleDiff.h"
#include "postprocess/tests/support/SessionFixture.h"
#include "testsupport/MessageBoxAnswerer.h"
#include "ui/tests/support/PreviewSession.h"
#include "ui/preview/FrameCache.h"
#include "ui/preview/SnipIntervalSlider.h"
#include "ui/preview/VideoTimeLineWidget.h"
#include "upload/UploadPackage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using TimeUtils::TimeCode;

// One frame lasts 100 ms. The frame numbers and durations expected below are worked out for this
// rate, so changing it means reworking them.
constexpr int Fps = 10;

// Turns a frame number into a time: frames(25) is 2.5 s.
TimeCode frames(uint64_t count)
{
    return TimeCode(count, Fps);
}

// The colour in the middle of the picture.
QColor pictureColour(const PreviewDialog &dialog)
{
    // One pixel is enough because the fixture gives one expected colour per frame. With no picture
    // the result is an invalid colour, whose channels read as 0, so near() treats it like black.
    const QImage image = dialog.picture().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Each channel may differ by up to 3, so small rounding in decoding or scaling does not fail a
// test.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

// Sends the press straight to the widget, so the result does not depend on which window has the
// focus. sendEvent returns after the event is handled, which lets callers check the effect on the
// next line and keeps the event on the stack valid.
void pressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

// Shows the dialog and waits until it is on screen; its timeline.
VideoTimeLineWidget *showOnScreen(PreviewDialog &dialog)
{
    dialog.show();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Callers check the returned timeline for null themselves.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    return dialog.timeLine();
}

// Stores a screenshot for people to look at. The result of save() is not checked, so a failed
// write does not fail the test.
void saveArtifact(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(VIDORRA_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    widget->grab().save(QDir(folder).filePath(name));
}

} // namespace

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // grab() also paints the widget and is counted like a screen repaint, so a test must read
        // the count before it grabs.
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets the event go on to the widget, which still paints itself as usual.
        return false;
    }
    int count = 0;
};

// Runs one long editing session in which each step builds on the state left by the one before. The
// first cut and the first silence are undone again, so just the second cut and the second silence
// reach the saved list.
TEST(PreviewDialogTest, PlaysStepsCutsSilencesAndUndoesOnARealRecording)
{
    PreviewSession fixture;
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = showOnScreen(dialog);
    ASSERT_NE(timeline, nullptr);
    ASSERT_NE(dialog.cache(), nullptr);
    // Indexed by edited frame; the values leave out the pause. Edited 36 gives 36 here, although
    // its raw time is frame 46.
    const std::vector<int> shown = SessionFixture::expectedFrames(fixture.session); // raw frame per edited frame
    ASSERT_EQ(timeline->editedDuration(), frames(shown.size()));

    // The first frame is on screen.
    EXPECT_TRUE(near(pictureColour(dialog), SessionFixture::frameColour(0)));
    // The preview mode shows the finishing buttons, not the editing ones.
    EXPECT_TRUE(dialog.button(QStringLiteral("saveAndUpload"))->isVisible());
    // isVisible() is also false while the dialog itself is hidden, so the check above needs the
    // dialog to be on screen first.
    EXPECT_FALSE(dialog.button(QStringLiteral("deleteSelection"))->isVisible());
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("videoLabel"))->size(), QSize(912, 570));

    // Play for a while, then pause; the picture follows the playhead.
    dialog.button(QStringLiteral("play"))->click();
    EXPECT_TRUE(timeline->isPlaying());
    // Playback runs on the event loop, so the test has to wait with qWaitFor, which keeps
    // processing events. Reaching frame 3 shows that the playhead really moves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() >= 3; }, 15000));
    // The session's microphone file plays along (the test desktop's null sink).
    ASSERT_NE(dialog.player(), nullptr);
    EXPECT_TRUE(dialog.player()->currentSource().endsWith(QStringLiteral("capture.wav")));
    // The player changes state some time after the click, so both Playing and Paused are waited
    // for instead of checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.player()->state() == AudioPlayer::Playing; }, 15000));
    EXPECT_EQ(dialog.button(QStringLiteral("play"))->toolTip(), QStringLiteral("Pause video"));
    dialog.button(QStringLiteral("play"))->click();
    EXPECT_FALSE(timeline->isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.player()->state() == AudioPlayer::Paused; }, 15000));
    // Read after pausing, since the frame where playback stops varies from run to run. The
    // expected colour is looked up from it.
    const int stoppedAt = timeline->playheadFrame();
    EXPECT_TRUE(near(pictureColour(dialog), SessionFixture::frameColour(shown[size_t(stoppedAt)])));

    // Editing mode: step, mark, cut across the pause with the keys.
    dialog.button(QStringLiteral("editAudioVideo"))->click();
    EXPECT_TRUE(dialog.isEditing());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vidorra Recording Editor"));
    timeline->seekToFrame(25);
    pressKey(&dialog, Qt::Key_I);
    for (int i = 0; i < 10; ++i)
        pressKey(&dialog, Qt::Key_Right); // edited 35 = raw 45 after the pause
    // Steps count edited frames and skip the pause: 25 plus 10 presses is 35, though the raw time
    // moved from 25 to 45.
    EXPECT_EQ(timeline->playheadFrame(), 35);
    EXPECT_TRUE(near(pictureColour(dialog), SessionFixture::frameColour(shown[35])));
    pressKey(&dialog, Qt::Key_O);
    pressKey(&dialog, Qt::Key_Delete);
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::Snip);
    EXPECT_TRUE(dialog.button(QStringLiteral("undo"))->isEnabled());
    // The first frame behind the cut (edited 36 = raw frame 36) is cached.
    EXPECT_TRUE(dialog.cache()->contains(frames(shown[36] + 10)));
    // The playhead stood on B: it moved to the cut and shows the kept frame.
    EXPECT_EQ(timeline->playheadFrame(), 25);
    EXPECT_TRUE(near(pictureColour(dialog), SessionFixture::frameColour(shown[36])));

    // Frames after the cut equal an uncut decode at the same edited time.
    VideoDecoderRleDiff reference(fixture.rawPath);
    // Starts one frame before the cut and runs past it: edited 24 is still raw 24, edited 25 is
    // now raw 46 and edited 29 is raw 50.
    for (int edited = 24; edited < 30; ++edited) {
        timeline->seekToFrame(edited);
        const TimeCode raw = timeline->editList().editedToRawTime(frames(uint64_t(edited)));
        QImage expected;
        FrameInfo info;
        ErrorCodes::ErrorCode error = ErrorCodes::NoError;
        // A separate decoder reads the same file, so the expected picture does not come from the
        // dialog's own decoder or cache.
        reference.getFrame(raw, expected, info, error);
        ASSERT_EQ(error, ErrorCodes::NoError);
        EXPECT_EQ(dialog.currentFrameRawTime(), raw) << "edited " << edited;
        EXPECT_TRUE(near(pictureColour(dialog), expected.pixelColor(160, 100))) << "edited " << edited;
    }

    // Undo the cut with Ctrl+Z; a second Ctrl+Z does nothing.
    pressKey(&dialog, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // The press above also held Shift and must leave the cut in place; Ctrl+Z without Shift is
    // what takes it back.
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::Snip);
    pressKey(&dialog, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::None);
    EXPECT_EQ(dialog.button(QStringLiteral("undo"))->toolTip(), QStringLiteral("Can't undo more than once"));
    EXPECT_EQ(timeline->editedDuration(), frames(shown.size()));

    // Insert silence with the button, undo it with the Undo button: the
    // waveform shows the recording's sound again at once (the slider is
    // repainted, the same as before the silence), and the silence's file
    // goes, since no edit list names it.
    timeline->seekToFrame(10);
    dialog.button(QStringLiteral("greenMarker"))->click();
    timeline->seekToFrame(20);
    dialog.button(QStringLiteral("redMarker"))->click();
    QWidget *slider = timeline->timelineSlider();
    // Lets pending updates finish, so the image taken next is a settled state that can be compared
    // exactly after the undo.
    QApplication::processEvents();
    const QImage beforeSilence = slider->grab().toImage();
    dialog.button(QStringLiteral("insertSilence"))->click();
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::Silence);
    const QString silenceFile = QDir(fixture.dir.path()).filePath(QStringLiteral("silence-0.wav"));
    EXPECT_TRUE(QFileInfo::exists(silenceFile));
    EXPECT_NE(slider->grab().toImage(), beforeSilence);
    // Handles repaints still waiting from the insertion before counting starts. Otherwise one of
    // them could be mistaken for the repaint that the undo has to cause.
    QApplication::processEvents();
    PaintCounter paints(slider);
    dialog.button(QStringLiteral("undo"))->click();
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::None);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 5000)) << "the slider was not repainted";
    // Comes after the wait because grabbing paints the slider itself and would have raised the
    // count without any real repaint.
    EXPECT_EQ(slider->grab().toImage(), beforeSilence);
    EXPECT_FALSE(QFileInfo::exists(silenceFile));

    // A cut with the button (edited 40..49, raw 50..59) and a silence with the key.
    timeline->seekToFrame(40);
    pressKey(&dialog, Qt::Key_I);
    timeline->seekToFrame(49);
    pressKey(&dialog, Qt::Key_O);
    dialog.button(QStringLiteral("deleteSelection"))->click();
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::Snip);
    // This second edit replaces the cut as the last edit, but the cut stays in the list, as the
    // saved intervals show.
    timeline->seekToFrame(5);
    pressKey(&dialog, Qt::Key_I);
    timeline->seekToFrame(15);
    pressKey(&dialog, Qt::Key_O);
    pressKey(&dialog, Qt::Key_S);
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::Silence);

    saveArtifact(&dialog, QStringLiteral("preview-dialog-editing.png"));

    // Finishing writes the edit list and the duration.
    dialog.button(QStringLiteral("finishEditing"))->click();
    EXPECT_FALSE(dialog.isEditing());
    // Loads the list again from the package's file, so the check covers what was written and not
    // what the dialog holds in memory.
    const RawVideoEditList saved(fixture.package.rawVideoEditsPath());
    std::vector<std::tuple<EditInterval::Kind, uint64_t, uint64_t>> intervals;
    for (const EditInterval &interval : saved)
        intervals.emplace_back(interval.kind, interval.start.convertToFps(Fps).toFrameCount(),
                               interval.end.convertToFps(Fps).toFrameCount());
    // Times are raw and the end is exclusive. The cut over edited 40 to 49 becomes 50 to 60, as
    // marker B's frame is included (49 + 10 + 1), while the silence ends at marker B itself, 15.
    // The silence comes last although it starts earliest, so the list is not sorted by time.
    const std::vector<std::tuple<EditInterval::Kind, uint64_t, uint64_t>> expected = {
        {EditInterval::Pause, 30, 40}, {EditInterval::Snip, 50, 60}, {EditInterval::Silence, 5, 15}};
    EXPECT_EQ(intervals, expected);
    // The silence the list names keeps its file.
    for (const EditInterval &interval : saved) {
        if (interval.kind == EditInterval::Silence) {
            EXPECT_TRUE(QFileInfo::exists(QDir(fixture.dir.path()).filePath(interval.text)));
        }
    }
    // In milliseconds: of 70 edited frames the cut removes 10, leaving 60 × 100 = 6000. Silence
    // does not shorten the recording.
    EXPECT_EQ(fixture.package.duration(), int((shown.size() - 10) * 100));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vidorra Recording Preview"));
    saveArtifact(&dialog, QStringLiteral("preview-dialog.png"));
}

// Tries a cut that is too long and checks that the dialog says so once and stays as it was, with
// no edit to undo.
TEST(PreviewDialogTest, RefusedCutLeavesNothingToUndo)
{
    // Has to exist before the cut is tried, because a message box waits for an answer and would
    // hold up the test.
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    PreviewSession fixture;
    PreviewDialog dialog(&fixture.package, nullptr, true);
    dialog.show();
    dialog.button(QStringLiteral("editAudioVideo"))->click();
    VideoTimeLineWidget *timeline = dialog.timeLine();
    ASSERT_NE(timeline, nullptr);
    // 7 s of edited recording: cutting 4 s would leave less than 5.
    timeline->seekToFrame(5);
    pressKey(&dialog, Qt::Key_I);
    timeline->seekToFrame(45);
    pressKey(&dialog, Qt::Key_O);
    pressKey(&dialog, Qt::Key_Backspace);
    // Marker B's frame counts too, so the cut would take 41 of 70 frames and leave 2.9 s.
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::None);
    EXPECT_FALSE(dialog.button(QStringLiteral("undo"))->isEnabled());
    // An accepted cut caches the first frame behind it. An empty cache shows that the refusal came
    // before that step.
    EXPECT_EQ(dialog.cache()->count(), 0);
}

TEST(PreviewDialogTest, DiscardAsksAndReportsTheAnswer)
{
    // The three blocks share this package, each with a new dialog. The last block changes the
    // package's state, so it has to stay last.
    PreviewSession fixture;
    {
        MessageBoxAnswerer answerer(QMessageBox::No);
        PreviewDialog dialog(&fixture.package, nullptr, true);
        dialog.show();
        dialog.button(QStringLiteral("discardRecording"))->click();
        EXPECT_EQ(answerer.texts.size(), 1);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.deletionConfirmed());
        // The window's close button asks too.
        EXPECT_FALSE(dialog.close());
        EXPECT_FALSE(dialog.deletionConfirmed());
    }
    {
        MessageBoxAnswerer answerer(QMessageBox::Yes);
        PreviewDialog dialog(&fixture.package, nullptr, true);
        dialog.show();
        // Connected before the click, since a spy misses signals sent earlier. The count must be
        // exactly 1: confirming rejects the dialog once, not again while it closes.
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.button(QStringLiteral("discardRecording"))->click();
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_TRUE(dialog.deletionConfirmed());
    }
    {
        // A package past preparing: nothing to discard, closing does not ask.
        fixture.package.setState(UploadPackage::readyToProcess);
        // Answers Yes on purpose: if a question did appear, deletion would be confirmed and the
        // checks below would fail.
        MessageBoxAnswerer answerer(QMessageBox::Yes);
        PreviewDialog dialog(&fixture.package, nullptr, true);
        dialog.show();
        EXPECT_FALSE(dialog.button(QStringLiteral("discardRecording"))->isEnabled());
        EXPECT_FALSE(dialog.button(QStringLiteral("saveAndUpload"))->isEnabled());
        EXPECT_TRUE(dialog.close());
        EXPECT_TRUE(answerer.texts.isEmpty());
        EXPECT_FALSE(dialog.deletionConfirmed());
    }
}

// Damages a new recording in a different way for each case before the dialog opens it, then checks
// the text shown in place of the picture and that the dialog copes without a timeline.
TEST(PreviewDialogTest, UnreadableRawVideoShowsItsErrorText)
{
    struct Case
    {
        const char *name;
        // Runs before the dialog is built. It gets the package as well, because one case has to
        // change the stored path.
        std::function<void(const QString &rawPath, UploadPackage &package)> damage;
        // Compared just for cases without a timeline, so the good case leaves it empty.
        QString text;
        bool timeline;
    };
    const Case cases[] = {
        {"good", [](const QString &, UploadPackage &) {}, QString(), true},
        {"damaged header",
         [](const QString &path, UploadPackage &) {
             QFile file(path);
             // ReadWrite keeps the existing content. Bytes 4 to 27 are overwritten, while the
             // first 4 bytes and the file size stay the same.
             file.open(QIODevice::ReadWrite);
             file.seek(4);
             file.write(QByteArray(24, char(0x5A)));
         },
         QStringLiteral("Sorry, unable to load preview video."), false},
        {"truncated",
         [](const QString &path, UploadPackage &) { QFile(path).resize(40); },
         QStringLiteral("Sorry, unable to load preview video."), false},
        {"not a raw video",
         [](const QString &path, UploadPackage &package) {
             // The content stays intact and just the name changes, so the different message comes
             // from the path, not from reading damaged data.
             const QString other = path + QStringLiteral(".mkv");
             QFile::rename(path, other);
             package.setRawVideoPath(other);
         },
         QStringLiteral("Sorry, preview not available."), false},
        {"missing", [](const QString &path, UploadPackage &) { QFile::remove(path); },
         QStringLiteral("Sorry, unable to load preview video."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session per case, because the damage to the file is permanent and would carry over
        // to the next one.
        PreviewSession fixture;
        c.damage(fixture.rawPath, fixture.package);
        MessageBoxAnswerer answerer(QMessageBox::Yes);
        PreviewDialog dialog(&fixture.package, nullptr, true);
        dialog.show();
        EXPECT_EQ(dialog.timeLine() != nullptr, c.timeline);
        if (!c.timeline) {
            EXPECT_EQ(dialog.pictureText(), c.text);
            EXPECT_EQ(dialog.cache(), nullptr);
            EXPECT_FALSE(dialog.button(QStringLiteral("play"))->isEnabled());
            EXPECT_FALSE(dialog.button(QStringLiteral("editAudioVideo"))->isEnabled());
            // Every key and button is harmless without a decoder.
            for (Qt::Key key : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Right, Qt::Key_I, Qt::Key_O, Qt::Key_Delete,
                                Qt::Key_S, Qt::Key_Q, Qt::Key_W, Qt::Key_Plus, Qt::Key_Minus})
                pressKey(&dialog, key);
            // Called directly because the disabled buttons would swallow a click; the handlers
            // themselves must cope with having no timeline or cache.
            dialog.snipModeClicked();
            dialog.undoClicked();
            dialog.snipModeDoneClicked();
            dialog.showFrame(frames(3), frames(3));
            if (std::string(c.name) == "damaged header")
                saveArtifact(&dialog, QStringLiteral("preview-dialog-damaged.png"));
        }
    }
}

TEST(PreviewDialogTest, WithoutPackageOnlyTheButtonsExist)
{
    PreviewDialog dialog(nullptr, nullptr, true);
    EXPECT_EQ(dialog.timeLine(), nullptr);
    EXPECT_EQ(dialog.player(), nullptr);
    EXPECT_EQ(dialog.pictureText(), QStringLiteral("Sorry, preview not available."));
    EXPECT_FALSE(dialog.button(QStringLiteral("saveAndUpload"))->isEnabled());
    // No MessageBoxAnswerer is in place here: closing without a package must not ask, or the test
    // would wait for an answer.
    EXPECT_TRUE(dialog.close());
}

// Sends the same keys in preview and in editing mode and compares marker, zoom, playhead and
// buttons, to pin down which keys depend on the mode.
TEST(PreviewDialogTest, EditingKeysActOnlyWhereTheirButtonsCould)
{
    PreviewSession fixture;
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = showOnScreen(dialog);
    ASSERT_NE(timeline, nullptr);
    QLabel *zoom = dialog.findChild<QLabel *>(QStringLiteral("zoomPercentage"));

    // In the preview mode the editing keys do nothing.
    pressKey(&dialog, Qt::Key_I);
    EXPECT_FALSE(timeline->isMarkerASet());
    pressKey(&dialog, Qt::Key_Plus);
    EXPECT_EQ(timeline->zoomStepCount(), 0);
    // Left and Right need only the timeline.
    pressKey(&dialog, Qt::Key_Right);
    EXPECT_EQ(timeline->playheadFrame(), 1);

    dialog.button(QStringLiteral("editAudioVideo"))->click();
    pressKey(&dialog, Qt::Key_Equal);
    // Equal without Shift must not zoom. With Shift it stands for plus, which shares that key on
    // many keyboards.
    EXPECT_EQ(timeline->zoomStepCount(), 0);
    pressKey(&dialog, Qt::Key_Equal, Qt::ShiftModifier);
    EXPECT_EQ(timeline->zoomStepCount(), 1);
    // One zoom step goes from 100% to 150%, and Minus takes the same step back.
    EXPECT_EQ(zoom->text(), QStringLiteral("150%"));
    pressKey(&dialog, Qt::Key_Minus);
    EXPECT_EQ(zoom->text(), QStringLiteral("100%"));

    // Space toggles playback; while playing the step buttons are disabled.
    pressKey(&dialog, Qt::Key_Space);
    EXPECT_TRUE(timeline->isPlaying());
    EXPECT_FALSE(dialog.button(QStringLiteral("nextFrame"))->isEnabled());
    EXPECT_EQ(dialog.button(QStringLiteral("nextFrame"))->toolTip(), QStringLiteral("Disabled while playhead is moving"));
    pressKey(&dialog, Qt::Key_Space);
    EXPECT_FALSE(timeline->isPlaying());
    EXPECT_TRUE(dialog.button(QStringLiteral("nextFrame"))->isEnabled());

    // Q and W move the playhead to the markers.
    timeline->seekToFrame(12);
    pressKey(&dialog, Qt::Key_I);
    timeline->seekToFrame(30);
    pressKey(&dialog, Qt::Key_O);
    EXPECT_TRUE(dialog.button(QStringLiteral("deleteSelection"))->isEnabled());
    pressKey(&dialog, Qt::Key_Q);
    // The playhead stood at 30 after setting marker B, so Q has to move it back to 12 and W
    // forward again to 30.
    EXPECT_EQ(timeline->playheadFrame(), 12);
    pressKey(&dialog, Qt::Key_W);
    EXPECT_EQ(timeline->playheadFrame(), 30);
    // Z alone does not undo, and there is nothing to undo yet.
    pressKey(&dialog, Qt::Key_Z);
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::None);

    // Esc asks; No keeps the dialog open.
    {
        MessageBoxAnswerer answerer(QMessageBox::No);
        pressKey(&dialog, Qt::Key_Escape);
        // Exactly one question: Escape must not ask a second time through the dialog's closing
        // path.
        EXPECT_EQ(answerer.texts.size(), 1);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.deletionConfirmed());
    }
    {
        MessageBoxAnswerer answerer(QMessageBox::Yes);
        pressKey(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.deletionConfirmed());
        EXPECT_FALSE(dialog.isVisible());
    }
}
