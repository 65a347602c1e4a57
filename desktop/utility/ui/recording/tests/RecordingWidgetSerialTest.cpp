// The recording widget and its target list against real X clients (xterm,
// xclock and a program connected through the capture-event library) on the
// test display. The target list belongs to the whole display: these cases
// run alone.
#include "capture/ApplicationWatcher.h"
#include "capture/CaptureThread.h"
#include "capture/SelectRegionWidget.h"
#include "core/Preferences.h"
#include "core/VideoDecoderRleDiff.h"
#include "core/WindowSystemResources.h"
#include "testsupport/TestSupport.h"
#include "ui/recording/ApplicationComboBox.h"
#include "ui/main/MainWindow.h"
#include "ui/recording/RecordingWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <functional>

using WindowSystemResources::WindowHandle;

namespace {

// A client program that goes when the test ends.
class ClientProgram
{
public:
    // Only begins the start: QProcess::start returns before the program runs, so a test polls for
    // the window or the output instead of expecting it at once. A program that cannot be started
    // shows up as a wait that runs out.
    ClientProgram(const QString &program, const QStringList &arguments)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
    }
    ~ClientProgram() { end(); }

    // Can be called more than once: a test ends a program early to see its window go, and the
    // destructor then finds it not running and returns. The kill gives the program no chance to
    // tidy up, and the wait of up to 5 seconds keeps QProcess from being destroyed with a live
    // child.
    void end()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
    }
    quint32 pid() const { return quint32(process.processId()); }

    // Open to the tests, which read the program's output, close its input and check its exit code
    // directly.
    QProcess process;
};

// The index of the entry with that text after a rebuild of the list; -1
// when there is none.
int entryOf(ApplicationComboBox *combo, const QString &title)
{
    // The rebuild can move entries, so an index taken before this call must be looked up again
    // afterwards. Callers test for more than 0, which rules out both a missing entry and the first
    // one.
    combo->repopulateItems();
    return combo->findText(title);
}

// The part of a frame that is not the black bars around the recorded
// picture (the picture is letterboxed unscaled into the frame).
QSize pictureSize(const QImage &frame)
{
    // The box starts inside out, with left and top past the end and right and bottom at -1, so the
    // first bright pixel sets all four edges. If right is still -1 at the end, no pixel was bright
    // and the size is invalid.
    int left = frame.width(), top = frame.height(), right = -1, bottom = -1;
    for (int y = 0; y < frame.height(); ++y) {
        // Reads four bytes for each pixel, so the frame has to be in a 32-bit format;
        // recordedPictureSize converts it before the call.
        const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            // One channel above 40 is enough to count as picture. The backdrop colour (40, 160,
            // 90) passes by its green and blue, while its red of exactly 40 would not. A recorded
            // area with edges darker than this would be measured too small.
            if (qRed(line[x]) > 40 || qGreen(line[x]) > 40 || qBlue(line[x]) > 40) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Both edges are inclusive, hence the 1: bright columns 100 to 499 give a width of 400.
    return right < 0 ? QSize() : QSize(right - left + 1, bottom - top + 1);
}

// Records the region for a moment with a real capture thread and returns
// the size of the picture in its first frame; an invalid size when nothing
// was recorded.
QSize recordedPictureSize(const QRect &region)
{
    // Declared first and so destroyed last: the capture thread writes into this folder and the
    // decoder reads the recording from it until the function returns.
    QTemporaryDir folder;
    QMutex readyMutex;
    QWaitCondition readyCondition;
    CaptureThread capture(nullptr, nullptr, &readyMutex, &readyCondition, QDir(folder.path()),
                          TimeUtils::ticksPerSecond() / 10, region);
    QSignalSpy complete(&capture, &CaptureThread::captureComplete);
    // Locked before the thread starts, and released by the wait itself. A wake-up that the thread
    // sends while holding the mutex therefore cannot fall between the start and the wait and be
    // lost.
    readyMutex.lock();
    capture.start();
    const bool ready = readyCondition.wait(&readyMutex, 20000);
    readyMutex.unlock();
    if (!ready)
        return {};
    capture.beginCapture();
    // Lets the recording run for a second while this thread's event loop keeps turning.
    QTest::qWait(1000);
    capture.endCapture(ErrorCodes::RecordingStopped);
    // The count is looked at first because QSignalSpy::wait reports just a signal that arrives
    // after it is called; one that came during endCapture would otherwise cost the full 20 seconds
    // and count as a failure.
    const bool completed = complete.count() > 0 || complete.wait(20000);
    // Comes before the check of the result, so the thread is also asked to end when no completion
    // was reported. A QThread must not be destroyed while it still runs.
    capture.quit();
    capture.wait(10000);
    if (!completed)
        return {};
    // The first argument of the completion signal names the finished recording.
    VideoDecoderRleDiff decoder(complete.at(0).at(0).toString());
    if (!decoder.isOk() || decoder.frameCount() == 0)
        return {};
    QImage frame;
    FrameInfo info;
    ErrorCodes::ErrorCode error = 0;
    decoder.readNextFrame(frame, info, error);
    // A decoding error and a frame without a bright pixel both give an invalid size, so a
    // comparison with the expected size fails in either case.
    return error == 0 ? pictureSize(frame.convertToFormat(QImage::Format_RGB32)) : QSize();
}

// Sends the input through the X server as a user's would come, then runs the event loop for 150
// ms, even after a failure, and returns whether xdotool succeeded.
bool xdotoolSettled(const QStringList &arguments)
{
    const bool ok = TestSupport::xdotool(arguments);
    QTest::qWait(150); // the toolkit sees the events
    return ok;
}

// Looks through the top-level widgets because the tests hold no pointer to the selector. The
// result is null when there is none, and the caller does not own it.
SelectRegionWidget *regionSelector()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *selector = qobject_cast<SelectRegionWidget *>(widget))
            return selector;
    return nullptr;
}

// Drags the rectangle with the mouse on the selector once it covers the
// desktop; right and bottom are inclusive.
bool dragOnSelector(const QRect &rect)
{
    // The selector has to exist when this is called, otherwise the drag fails at once; becoming
    // active and visible is what gets up to 30 seconds.
    SelectRegionWidget *selector = regionSelector();
    if (!selector || !TestSupport::waitUntil([&] { return selector->isActive() && selector->isVisible(); }, 30000)
        || !QTest::qWaitForWindowExposed(selector))
        return false;
    QTest::qWait(200);
    const auto x = [](int value) { return QString::number(value); };
    // Press and movement go in one xdotool run and the release in a second, so the selector has
    // 150 ms to follow the pointer before the button comes up. For the rectangle (300, 200, 400 x
    // 250) the pointer is pressed at 300,200, passes 320,220 and stops at 699,449, since QRect's
    // right and bottom are the last pixels inside. A failed first run skips the release.
    return xdotoolSettled({QStringLiteral("mousemove"), x(rect.left()), x(rect.top()), QStringLiteral("mousedown"),
                           QStringLiteral("1"), QStringLiteral("mousemove"), x(rect.left() + 20), x(rect.top() + 20),
                           QStringLiteral("mousemove"), x(rect.right()), x(rect.bottom())})
        && xdotoolSettled({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// An index of -1 or an entry without the mark falls through the empty variants to false, so a
// caller that waits for the mark checks the index as well.
bool isBold(ApplicationComboBox *combo, int index)
{
    return combo->itemData(index, Qt::UserRole).toMap().value(QStringLiteral("bold")).toBool();
}

} // namespace

// Follows the target list through the life of real windows: listed once they are mapped, left out
// if they cannot be activated, marked while their process is connected, and gone after they close.
// The main window is built before the programs start, so their entries can come only from later
// rebuilds.
TEST(RecordingWidgetSerialTest, TargetListFollowsRealClientWindowsAndConnectedPrograms)
{
    MainWindow window;
    auto *widget = window.findChild<RecordingWidget *>();
    ASSERT_NE(widget, nullptr);
    ApplicationComboBox *combo = widget->targetComboBox();

    ClientProgram xterm(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("widget xterm"),
                                                  QStringLiteral("-geometry"), QStringLiteral("60x15+30+40")});
    ClientProgram closing(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("widget closing"),
                                                    QStringLiteral("-geometry"), QStringLiteral("40x10+500+400")});
    ClientProgram xclock(QStringLiteral("xclock"), {QStringLiteral("-title"), QStringLiteral("widget xclock"),
                                                    QStringLiteral("-geometry"), QStringLiteral("160x160+700+40")});
    // Each poll rebuilds the list, since the terminals map their windows at times of their own.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return entryOf(combo, QStringLiteral("widget xterm")) > 0 && entryOf(combo, QStringLiteral("widget closing")) > 0;
    }, 30000)) << "both terminals are listed";
    EXPECT_GT(combo->findText(QStringLiteral("Lock to an Application")), combo->findText(QStringLiteral("Select a Region...")));
    // The clock never takes the keyboard focus (no input hint, no
    // WM_TAKE_FOCUS): a no-activate window, which is no recording target.
    ASSERT_TRUE(TestSupport::waitUntil([] {
        QProcess search;
        search.setStandardOutputFile(QProcess::nullDevice());
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^widget xclock$")});
        return search.waitForFinished(10000) && search.exitCode() == 0;
    }, 30000)) << "the clock's window exists";
    // Checked after the clock's window is known to exist; before that, its absence from the list
    // would prove nothing.
    EXPECT_LT(entryOf(combo, QStringLiteral("widget xclock")), 0);

    // The line above rebuilt the list, so the index is taken afresh and stays good for the checks
    // that follow.
    const int xtermEntry = combo->findText(QStringLiteral("widget xterm"));
    EXPECT_EQ(combo->itemType(xtermEntry), ApplicationComboBox::ApplicationWindow);
    const WindowHandle xtermWindow = combo->itemTarget(xtermEntry);
    ASSERT_NE(xtermWindow, 0u);
    EXPECT_EQ(WindowSystemResources::windowTitle(xtermWindow), QStringLiteral("widget xterm"));
    EXPECT_EQ(combo->itemTargetPID(xtermEntry), xterm.pid());
    EXPECT_FALSE(isBold(combo, xtermEntry));

    // A program whose process connects through the library is drawn bold.
    ClientProgram connected(QStringLiteral(LIBRARY_WINDOW_CLIENT), {QStringLiteral("widget library")});
    // canReadLine waits for a whole line, so the readLine below cannot return half of the
    // program's report.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return connected.process.canReadLine(); }, 30000))
        << connected.process.readAllStandardError().toStdString();
    EXPECT_TRUE(connected.process.readLine().startsWith("ready "));
    // The window and the connection arrive independently of each other, so the poll waits until
    // the entry is there and bold in the same rebuild.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const int entry = entryOf(combo, QStringLiteral("widget library"));
        return entry > 0 && isBold(combo, entry);
    }, 30000)) << "the connected program is marked";
    EXPECT_TRUE(widget->captureTargetManager()->isTargetConnected(connected.pid()));
    // The mark belongs to the connected process alone; a terminal beside it stays plain.
    EXPECT_FALSE(isBold(combo, combo->findText(QStringLiteral("widget xterm"))));

    // Choosing it shows that it reports command data.
    const int libraryEntry = combo->findText(QStringLiteral("widget library"));
    combo->setCurrentIndex(libraryEntry);
    // QComboBox sends activated for a user's choice but not for setCurrentIndex, so the test sends
    // it to have the widget act on the new entry.
    emit combo->activated(libraryEntry);
    EXPECT_TRUE(widget->isWindowTarget());
    EXPECT_EQ(widget->targetSupportState(), RecordingWidget::Supported);

    // Its disconnection takes the mark away.
    connected.process.closeWriteChannel();
    ASSERT_TRUE(connected.process.waitForFinished(15000));
    EXPECT_EQ(connected.process.exitCode(), 0);
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return !widget->captureTargetManager()->isTargetConnected(connected.pid()); }, 30000));

    // A window that closes leaves the list.
    closing.end();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return entryOf(combo, QStringLiteral("widget closing")) < 0; }, 30000));
    // The other terminal is still listed, so the closed one did not vanish merely because the list
    // came back empty.
    EXPECT_GT(entryOf(combo, QStringLiteral("widget xterm")), 0);
}

// Chooses a terminal as the target, checks that the widget reports its window, rectangle, support
// and aspect state, and then records that rectangle to compare the picture with the window's size.
TEST(RecordingWidgetSerialTest, AChosenWindowIsRecordedAtItsSize)
{
    MainWindow window;
    auto *widget = window.findChild<RecordingWidget *>();
    ASSERT_NE(widget, nullptr);
    ApplicationComboBox *combo = widget->targetComboBox();
    // A red terminal on the black desktop, the pointer (drawn into the
    // frames) away from it.
    ASSERT_TRUE(xdotoolSettled({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1010")}));
    // Red at full strength is far above the limit of 40 in pictureSize while the black desktop is
    // below it, so the measured box is the terminal.
    ClientProgram xterm(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("widget target"),
                                                  QStringLiteral("-bg"), QStringLiteral("red"),
                                                  QStringLiteral("-geometry"), QStringLiteral("50x12+200+150")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return entryOf(combo, QStringLiteral("widget target")) > 0; }, 30000));

    const int entry = combo->findText(QStringLiteral("widget target"));
    combo->setCurrentIndex(entry);
    emit combo->activated(entry);
    ASSERT_TRUE(widget->isWindowTarget());
    ASSERT_TRUE(widget->hasValidTarget());
    const WindowHandle target = widget->targetWindow();
    EXPECT_EQ(target, combo->itemTarget(entry));
    // Filled through the reference; the validity check below keeps an empty rectangle from being
    // compared as if it were the window's.
    QRect windowRect;
    WindowSystemResources::windowRect(target, windowRect);
    ASSERT_TRUE(windowRect.isValid());
    EXPECT_EQ(widget->recordingGeometry(), windowRect);
    EXPECT_EQ(combo->currentIndex(), entry);
    // A target is chosen but its process has no connection, which is a different state from having
    // no target at all.
    EXPECT_EQ(widget->targetSupportState(), RecordingWidget::Unsupported);

    // 50 x 12 characters are far from 16:10: the button offers the fix.
    EXPECT_EQ(widget->aspectRatioState(), RecordingWidget::WindowMismatch);
    EXPECT_TRUE(widget->targetNeedsAspectRatioFix());

    // The capture thread records what the widget names, as the main window
    // hands it over.
    EXPECT_EQ(recordedPictureSize(widget->recordingGeometry()), windowRect.size());
}

// Takes a region from the list entry through the mouse drag to a recorded frame, then opens the
// selector again and cancels to see that the earlier region survives.
TEST(RecordingWidgetSerialTest, ARegionDrawnWithTheSelectorIsRecorded)
{
    // A green backdrop under the region to be drawn.
    QWidget backdrop;
    backdrop.setWindowFlag(Qt::FramelessWindowHint);
    // Covers x 250 to 849 and y 150 to 549, so the region drawn later, x 300 to 699 and y 200 to
    // 449, lies wholly on the green and none of its edges is taken for a black bar.
    backdrop.setGeometry(250, 150, 600, 400);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 160, 90));
    backdrop.setPalette(palette);
    backdrop.setAutoFillBackground(true);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    MainWindow window;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *widget = window.findChild<RecordingWidget *>();
    ApplicationComboBox *combo = widget->targetComboBox();
    combo->repopulateItems();

    // "Select a Region..." opens the selector; the window steps aside.
    const int selectEntry = combo->findText(QStringLiteral("Select a Region..."));
    combo->setCurrentIndex(selectEntry);
    emit combo->activated(selectEntry);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !window.isVisible(); }, 30000));
    const QRect drawn(300, 200, 400, 250);
    ASSERT_TRUE(dragOnSelector(drawn));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return widget->isRegionTarget(); }, 30000));
    EXPECT_EQ(widget->recordingGeometry(), drawn);
    // The leading space is part of the entry's text, and the comparison is exact.
    EXPECT_EQ(combo->currentText(), QStringLiteral(" Use Selected Region"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window.isVisible(); }, 30000)) << "the window comes back";
    // The drag left the pointer on the region's last pixel, and the pointer is drawn into the
    // frames, so it is moved away before recording.
    ASSERT_TRUE(xdotoolSettled({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1010")}));
    EXPECT_EQ(recordedPictureSize(widget->recordingGeometry()), drawn.size());

    // A cancelled selection keeps the region.
    combo->setCurrentIndex(combo->findText(QStringLiteral("Select a Region...")));
    emit combo->activated(combo->currentIndex());
    SelectRegionWidget *selector = regionSelector();
    ASSERT_NE(selector, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return selector->isActive(); }, 30000));
    // Called directly, without a key or a mouse click, once the selector is active.
    selector->cancel();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window.isVisible(); }, 30000));
    EXPECT_EQ(combo->currentText(), QStringLiteral(" Use Selected Region"));
    EXPECT_EQ(widget->recordingGeometry(), drawn);
}

// Presses the hot key, draws a region and lets a separate program fetch the clipboard as PNG,
// which shows that the image really is offered to other X clients.
TEST(RecordingWidgetSerialTest, TheScreenshotHotkeyPutsTheRegionIntoTheClipboard)
{
    // Written before the main window is built, so the window works with this value from its start.
    Preferences().setShowScreenshotDialog(false);
    MainWindow window;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_TRUE(xdotoolSettled({QStringLiteral("key"), QStringLiteral("ctrl+F11")}));
    const QRect drawn(100, 120, 200, 80);
    ASSERT_TRUE(dragOnSelector(drawn));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window.isVisible(); }, 30000)) << "the window comes back";

    // Read back by another program while this one serves the selection.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                          QStringLiteral("image/png"), QStringLiteral("-o")});
    // An X clipboard is served by its owner on request, so this process must keep handling events
    // until xclip has its answer. QProcess::waitForFinished would block that event loop and leave
    // both sides waiting. The state is already Starting when start returns, so the first poll does
    // not end the wait too early.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    const QImage image = QImage::fromData(xclip.readAllStandardOutput(), "PNG");
    EXPECT_EQ(image.size(), drawn.size());
}

namespace {

// Compares the whole tip text and returns the first match or null, so a changed tip breaks the
// tests that look a button up by it.
QToolButton *buttonWithTip(QWidget *widget, const QString &tip)
{
    for (QToolButton *button : widget->findChildren<QToolButton *>())
        if (button->toolTip() == tip)
            return button;
    return nullptr;
}

} // namespace

// Drives the widget through the main window's signals, which tests the connections along with the
// slots, and compares the buttons, the list and the border text after each change.
TEST(RecordingWidgetSerialTest, TheRecordingStateDrivesButtonsTargetListAndBorderTexts)
{
    MainWindow window; // registers the default hot keys Ctrl+F9 and Ctrl+F10
    auto *widget = window.findChild<RecordingWidget *>();
    QToolButton *record = buttonWithTip(widget, QStringLiteral("Record"));
    QToolButton *resume = buttonWithTip(widget, QStringLiteral("Resume"));
    QToolButton *pause = buttonWithTip(widget, QStringLiteral("Pause"));
    QToolButton *stop = buttonWithTip(widget, QStringLiteral("Stop"));
    ASSERT_TRUE(record && resume && pause && stop);
    ApplicationComboBox *combo = widget->targetComboBox();

    // Sets the region through the slot, without the selector, as this test is about what follows
    // from having a target.
    widget->staticRegionSelected(QRect(100, 100, 320, 200));
    ASSERT_TRUE(widget->isRegionTarget());
    ASSERT_TRUE(widget->hasValidTarget());
    EXPECT_EQ(widget->recordingState(), RecordingWidget::Ready) << "the window was ready at once";
    // The limit lies between the next two values: 60 seconds still allow a recording, 59 do not.
    widget->setRecordingTimeAvailable(60);
    EXPECT_TRUE(record->isEnabled());
    widget->setRecordingTimeAvailable(59);
    EXPECT_FALSE(record->isEnabled()) << "less than a minute of space";
    widget->setRecordingTimeAvailable(3600);
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(widget->aspectRatioState(), RecordingWidget::RegionMatch) << "320 x 200 is 16:10";

    const struct
    {
        const char *name;
        std::function<void()> change;
        bool recordShown, resumeShown, pauseShown, stopEnabled, comboEnabled;
        QString fullText;
    } steps[] = {
        {"started", [&] { emit window.recordingStarted(); }, false, false, true, true, false,
         QStringLiteral("Recording - 00:01:23. Ctrl+F9 to pause. Ctrl+F10 to stop.")},
        {"paused", [&] { emit window.recordingPaused(false); }, false, true, false, true, false,
         QStringLiteral("Paused - 00:01:23. Ctrl+F9 to resume. Ctrl+F10 to stop.")},
        {"paused automatically", [&] { emit window.recordingPaused(true); }, false, false, true, true, false,
         QStringLiteral("Paused (automatic) - 00:01:23. Ctrl+F9 to pause. Ctrl+F10 to stop.")},
        {"stopped", [&] { emit window.recordingStopped(ErrorCodes::RecordingStopped); }, true, false, false, false,
         false, QStringLiteral(". Ctrl+F9 to pause. Ctrl+F10 to stop.")},
    };
    // The steps run in order on one widget, each from the state the last one left, so they cannot
    // be reordered freely. An automatic pause keeps the Pause button and the "to pause" text,
    // where a pause by the user swaps them for Resume.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Set after the change, so each text is built from the new state and the same time of 1
        // minute 23 seconds.
        widget->setRecordingDuration(QTime(0, 1, 23));
        // The window is never shown in this test, so isVisible would be false for all the buttons;
        // isHidden tells whether the widget itself has put a button away.
        EXPECT_EQ(!record->isHidden(), step.recordShown);
        EXPECT_EQ(!resume->isHidden(), step.resumeShown);
        EXPECT_EQ(!pause->isHidden(), step.pauseShown);
        EXPECT_EQ(stop->isEnabled(), step.stopEnabled);
        EXPECT_EQ(combo->isEnabled(), step.comboEnabled);
        // The full text is the first of the border's texts; value gives an empty string, not a
        // crash, if none was handed over yet.
        EXPECT_EQ(widget->borderTexts().value(0), step.fullText);
    }

    // Only a lost assistive-device access while a window is recorded is an error.
    QSignalSpy errors(widget, &RecordingWidget::recordingErrorDetected);
    // The loop ended in the stopped state, so the widget is made ready again before the next
    // start.
    emit window.readyToRecord();
    emit window.recordingStarted();
    widget->handleAppWatcherError(ErrorCodes::AssistiveDevicesDisabled);
    EXPECT_EQ(errors.count(), 0) << "a region is recorded";
    emit window.recordingStopped(ErrorCodes::RecordingStopped);
}

// Works the microphone button and the two boxes by clicks and checks that the controls, the stored
// preferences and the change signal agree.
TEST(RecordingWidgetSerialTest, MicrophoneKeyboardAndMoreControlsFollowAndSetThePreferences)
{
    // Both values are set before the window is built, so the controls' first state is known.
    Preferences().setRecordAudio(true);
    Preferences().setCaptureKeyboardEvents(false);
    MainWindow window;
    window.signInLater(); // the strip in place of the sign-in guide
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *widget = window.findChild<RecordingWidget *>();
    QToolButton *mic = buttonWithTip(widget, QStringLiteral("Record Microphone Audio On/Off"));
    QToolButton *more = buttonWithTip(widget, QStringLiteral("Toggle display of more or less options"));
    auto *recordAudio = widget->findChild<QCheckBox *>(QStringLiteral("recordAudioCheck"));
    auto *keyboard = widget->findChild<QCheckBox *>(QStringLiteral("keyboardCheck"));
    auto *panel = widget->findChild<QWidget *>(QStringLiteral("morePanel"));
    ASSERT_TRUE(mic && more && recordAudio && keyboard && panel);

    // The test environment's microphone is the sine source.
    EXPECT_TRUE(mic->isEnabled());
    EXPECT_TRUE(mic->isChecked());
    EXPECT_TRUE(recordAudio->isChecked());
    QSignalSpy audioChanged(widget, &RecordingWidget::recordAudioChanged);
    mic->click();
    EXPECT_FALSE(Preferences().recordAudio());
    EXPECT_FALSE(recordAudio->isChecked()) << "the box follows the button";
    more->click();
    // isVisible is true only if all the parents are shown too, which is why the window was opened
    // and the sign-in guide put off first.
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(more->text(), QStringLiteral("Less"));
    recordAudio->click();
    EXPECT_TRUE(Preferences().recordAudio());
    EXPECT_TRUE(mic->isChecked());
    // Two clicks, one on the button and one on the box, give two signals: the control that merely
    // follows the other must not report the change a second time.
    EXPECT_EQ(audioChanged.count(), 2);
    keyboard->click();
    EXPECT_TRUE(Preferences().captureKeyboardEvents());
    EXPECT_EQ(audioChanged.count(), 2) << "the keyboard box is no audio change";

    // While recording the options are fixed.
    emit window.recordingStarted();
    EXPECT_FALSE(mic->isEnabled());
    EXPECT_FALSE(recordAudio->isEnabled());
    EXPECT_FALSE(keyboard->isEnabled());
    emit window.recordingStopped(ErrorCodes::RecordingStopped);
    more->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(more->text(), QStringLiteral("More"));
}

// Selects a window with the wrong proportions, lets the widget resize it and checks that the
// aspect state and the recording geometry follow the new size.
TEST(RecordingWidgetSerialTest, TheAspectRatioButtonSnapsAWindowTo16By10)
{
    MainWindow window;
    auto *widget = window.findChild<RecordingWidget *>();
    ApplicationComboBox *combo = widget->targetComboBox();
    // A toolkit window sizes freely (a terminal keeps to whole characters).
    ClientProgram client(QStringLiteral(LIBRARY_WINDOW_CLIENT), {QStringLiteral("widget wide"), QStringLiteral("500x250")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return entryOf(combo, QStringLiteral("widget wide")) > 0; }, 30000));
    const int entry = combo->findText(QStringLiteral("widget wide"));
    combo->setCurrentIndex(entry);
    emit combo->activated(entry);
    const WindowHandle target = widget->targetWindow();
    ASSERT_NE(target, 0u);
    // 500 by 250 is a ratio of 2.0, against the 1.6 of 16:10.
    EXPECT_EQ(widget->aspectRatioState(), RecordingWidget::WindowMismatch);
    EXPECT_TRUE(widget->targetNeedsAspectRatioFix());

    widget->adjustAspectRatio();
    // The resize takes effect in the X server and the other program at a later time, so the real
    // window is polled before its rectangle is read.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ApplicationWatcher::windowHasCorrectAspectRatio(target); }, 30000));
    QRect rect;
    WindowSystemResources::windowRect(target, rect);
    // Hands the new rectangle to the slot directly, so the state checked next does not depend on
    // when the watcher reports the change.
    widget->monitoredWindowGeometryChanged(target, rect);
    EXPECT_EQ(widget->aspectRatioState(), RecordingWidget::WindowMatch);
    EXPECT_FALSE(widget->targetNeedsAspectRatioFix());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return widget->recordingGeometry() == rect; }, 30000));
}

// A long status (the path of a data folder that cannot be made) shows its
// start and its end within the room the status line has inside its
// padding, and the whole text as its tip.
TEST(RecordingWidgetSerialTest, ALongStatusKeepsItsEndInsideTheLine)
{
    MainWindow window;
    auto *widget = window.findChild<RecordingWidget *>();
    // The text can be fitted only to a real width, so the strip and the window are both shown, and
    // the exposure is awaited, before anything is measured.
    widget->show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString text = QStringLiteral("The data folder cannot be created: /home/user/a-long-chain/of-folders/"
                                        "one-inside-another/Vidorra Data");
    widget->showErrorStatus(text);
    const QLabel *line = widget->statusLine();
    // The fitting may come after the call, with a later layout, so the test waits until the label
    // no longer holds the whole text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->text() != text; }, 10000)) << "not shortened";
    const QString shown = line->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The data"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/Vidorra Data"))) << shown.toStdString();
    // 5 pixels of padding at either side.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width() - 10) << shown.toStdString();
    EXPECT_EQ(line->toolTip(), text);
}

// The region of the last recording of one is offered again in the target
// list after a restart; one that no longer lies on the screens is not.
TEST(RecordingWidgetSerialTest, TheLastRecordedRegionIsOfferedAfterARestart)
{
    // Spans all the screens together, so a region that starts 100 pixels beyond its right edge
    // lies on none of them. With a right edge of 1279 it would start at 1379.
    const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
    const struct
    {
        const char *name;
        QRect saved;
        bool offered;
    } cases[] = {
        {"on the screen", QRect(100, 120, 640, 400), true},
        {"off the screens", QRect(screen.right() + 100, 120, 640, 400), false},
    };
    for (const auto &c : cases) {
        // Stored before the new main window is built, which then finds it as it would after a
        // restart.
        Preferences().setLastUsedCaptureRegion(c.saved);
        MainWindow window;
        ApplicationComboBox *combo = window.findChild<RecordingWidget *>()->targetComboBox();
        combo->repopulateItems();
        bool found = false;
        // Looks for the entry by its type and rectangle, so the test does not depend on how the
        // entry is worded.
        for (int i = 0; i < combo->count(); ++i)
            found = found || (combo->itemType(i) == ApplicationComboBox::Region && combo->itemRect(i) == c.saved);
        EXPECT_EQ(found, c.offered) << c.name;
    }
    // The preference outlives the window, so it is cleared to keep the region out of the lists of
    // later tests.
    Preferences().setLastUsedCaptureRegion(QRect());
}
