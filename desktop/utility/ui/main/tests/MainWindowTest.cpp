/*
 * Drives a whole MainWindow from outside and checks what it does: visibility, exit, hotkeys, pipe
 * messages, waypoints, the screenshot notice and the panel's size. Stimuli arrive as messages
 * posted through the display, as direct calls to the window, or as its signals emitted by hand in
 * place of a real recording. Effects are mostly read back where another party would see them, such
 * as the event loop, a pipe client, the raw waypoints file, the clipboard or the stored
 * preferences. Posted messages are handled only while events are processed, so those tests wait or
 * spin the loop before checking.
 */
#include "ui/main/MainWindow.h"

#include "capture/ApplicationInfo.h"
#include "capture/ApplicationWatcher.h"
#include "core/Preferences.h"
#include "core/TimeUtils.h"
#include "core/WindowSystemResources.h"
#include "platform/X11WindowSystem.h"
#include "testsupport/MessageBoxAnswerer.h"
#include "testsupport/TestSupport.h"
#include "ui/desktop/Hotkeys.h"
#include "ui/recording/RecordingWidget.h"
#include "waypoints/Waypoints.h"
#include "waypoints/tests/support/PipeTestClient.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

// True means only that the message was posted. The window has not handled it yet, so the caller
// must let events run before checking the effect.
bool post(const MainWindow &window, const WindowMessage &message)
{
    return X11WindowSystem().postMessage(WindowSystem::WindowId(window.winId()), message);
}

// Polls for about 3 seconds (300 rounds of 10 ms), with events processed during each wait. The
// condition is evaluated once more at the end, so one that turns true in the very last round still
// counts.
bool waitUntil(const std::function<bool()> &condition)
{
    for (int i = 0; i < 300 && !condition(); ++i)
        QTest::qWait(10);
    return condition();
}

} // namespace

TEST(MainWindowTest, ConstructionDoesNotShowTheWindow)
{
    MainWindow window;
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vidorra"));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(MainWindowTest, ShowAndHideMessagesReachTheWindow)
{
    VIDORRA_REQUIRE_DISPLAY();
    MainWindow window;
    // Asking for the id makes Qt create the native window, which gives the message a target
    // although the window has never been shown.
    window.winId();
    ASSERT_TRUE(post(window, WindowMessage{WindowMessage::Show, 0, 0}));
    EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // isVisible() on the widget is Qt's own flag; this asks the window system whether it agrees.
    EXPECT_TRUE(WindowSystemResources::isVisible(WindowSystemResources::WindowHandle(window.winId())));

    ASSERT_TRUE(post(window, WindowMessage{WindowMessage::Hide, 0, 0}));
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
}

TEST(MainWindowTest, HideIsRefusedWhileAModalDialogIsOpen)
{
    VIDORRA_REQUIRE_DISPLAY();
    MainWindow window;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QDialog dialog(&window);
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Both ways of hiding must be refused: the direct call here and the posted message below.
    EXPECT_FALSE(window.hideWindow());
    ASSERT_TRUE(post(window, WindowMessage{WindowMessage::Hide, 0, 0}));
    // Nothing signals a refusal, so the test gives the message 200 ms to arrive and then checks
    // that nothing changed.
    QTest::qWait(200);
    EXPECT_TRUE(window.isVisible());
    dialog.close();
    // The same call succeeds once the dialog is closed, which shows that the dialog alone was the
    // reason for the refusal.
    EXPECT_TRUE(window.hideWindow());
    EXPECT_FALSE(window.isVisible());
}

TEST(MainWindowTest, ExitNeedsBothGuardValues)
{
    VIDORRA_REQUIRE_DISPLAY();
    MainWindow window;
    window.winId();
    // The fourth row adds 65536 to the right wParam. Its low 16 bits stay the same, so a
    // comparison cut to 16 bits would wrongly accept it. The row that exits comes last, so the
    // others are tried on a window that has not yet accepted an exit.
    const struct
    {
        quint64 wParam;
        qint64 lParam;
        bool exits;
    } cases[] = {
        {0, 0, false},
        {WindowMessage::ExitGuardWParam, 0, false},
        {0, WindowMessage::ExitGuardLParam, false},
        {WindowMessage::ExitGuardWParam + (1ULL << 16), WindowMessage::ExitGuardLParam, false},
        {WindowMessage::ExitGuardWParam, WindowMessage::ExitGuardLParam, true},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(post(window, WindowMessage{WindowMessage::Exit, c.wParam, c.lParam}));
        // An expected exit gets up to 5 seconds; an expected refusal is watched for just 300 ms to
        // keep the test short.
        EXPECT_EQ(TestSupport::eventLoopQuitWithin(c.exits ? 5000 : 300), c.exits)
            << std::hex << c.wParam << " " << c.lParam;
    }
}

TEST(MainWindowTest, HandledMessagesAnswerZeroAndHotkeysReachTheSignal)
{
    MainWindow window;
    QSignalSpy hotkeys(Hotkeys::instance(), &Hotkeys::hotkeyEvent);
    // Starts at a value no handled message answers with, so the 0 below proves that winEvent wrote
    // it.
    qintptr result = -1;
    EXPECT_TRUE(window.winEvent(WindowMessage{WindowMessage::Hotkey, 3, 0}, &result));
    EXPECT_EQ(result, 0);
    ASSERT_EQ(hotkeys.size(), 1);
    EXPECT_EQ(hotkeys[0][0].toInt(), 3);

    result = -1;
    EXPECT_TRUE(window.winEvent(WindowMessage{WindowMessage::Exit, 1, 2}, &result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(window.winEvent(WindowMessage{WindowMessage::User + 1, 0, 0}, &result));
}

TEST(MainWindowTest, ClosingOnlyHidesTheWindow)
{
    VIDORRA_REQUIRE_DISPLAY();
    MainWindow window;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // close() returns false because the close is not accepted, yet the window must be gone from
    // view afterwards.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(TestSupport::eventLoopQuitWithin(200)) << "the program keeps running";
}

TEST(MainWindowTest, RecordingStateReachesSubscribedPipeClients)
{
    MainWindow window;
    PipeTestClient client;
    ASSERT_TRUE(client.connectToServer()) << "the window's server listens";
    // The zero byte ends the frame. It is appended as a character because a zero inside a plain C
    // string would cut the string short.
    client.send(QByteArrayLiteral("SUBSCRIBE\n") + '\0');
    // Once the query after it is answered, the subscription is in place.
    ASSERT_EQ(client.framesUntilSentinel().size(), 1);

    const struct
    {
        std::function<void()> emitSignal;
        const char *state;
    } cases[] = {
        {[&] { emit window.recordingStarted(); }, "started"},
        {[&] { emit window.recordingPaused(true); }, "paused"},
        {[&] { emit window.recordingResumed(); }, "resumed"},
        {[&] { emit window.recordingStopped(ErrorCodes::RecordingStopped); }, "stopped"},
        {[&] { emit window.readyToRecord(); }, "ready"},
    };
    // One frame is read for each signal, so a surplus or missing frame also upsets the cases that
    // follow.
    for (const auto &c : cases) {
        c.emitSignal();
        EXPECT_EQ(client.nextFrame(), QByteArray("MESSAGE\nrecording-state:") + c.state + '\n') << c.state;
    }
}

TEST(MainWindowTest, PipeWaypointsAndTheApplicationInFrontReachTheStore)
{
    MainWindow window;
    auto *store = window.findChild<Waypoints *>();
    ASSERT_NE(store, nullptr);
    QTemporaryDir session;
    // The folder is set before the recording starts, so that the session's waypoints go to the
    // temporary folder.
    store->setDirectoryPath(session.path());
    store->recordingStarted();

    PipeTestClient client;
    ASSERT_TRUE(client.connectToServer());
    // The client names this test process as its own, and the same number must come back as the
    // product id of its waypoint.
    const QByteArray pid = QByteArray::number(qint64(getpid()));
    client.send("CONNECT\nreceipt:1\nprocess-id:" + pid + "\n" + '\0');
    client.send("SEND\nreceipt:2\nreport:waypoint\n\n<waypoint category=\"Tools\" timestamp=\""
                + QByteArray::number(TimeUtils::tickCount32()) + "\"/>" + '\0');
    client.framesUntilSentinel(); // both handled
    ApplicationInfo inFront;
    inFront.processId = 4242;
    emit ApplicationWatcher::instance()->fgApplicationChanged(&inFront);
    emit window.recordingPaused(true);
    emit window.recordingStopped(ErrorCodes::RecordingStopped);
    emit window.recordingCompleted();

    // Each element becomes its name, a space, its category and its product id, with absent
    // attributes left empty. A waypoint of category Products with id 4242 gives "waypoint
    // Products4242", while a product without a category gives "product 4242".
    QXmlStreamReader reader(TestSupport::readFile(store->rawWaypointsPath()));
    QStringList written;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() != QLatin1String("tessaline")
            && reader.name() != QLatin1String("attributes"))
            written << reader.name().toString() + u' ' + reader.attributes().value(QLatin1String("category")).toString()
                           + reader.attributes().value(QLatin1String("productid")).toString();
    // The loop also ends on malformed XML, so this tells a complete file from a broken one.
    EXPECT_FALSE(reader.hasError());
    EXPECT_EQ(written, (QStringList{"recording-started ", "waypoint Tools" + QString::fromLatin1(pid),
                                    "waypoint Products4242", "recording-paused ", "recording-stopped ", "product 4242"}));
}

// A screenshot goes to the clipboard and a notice says so, until the user
// confirms it with "Don't show this again" ticked.
TEST(MainWindowTest, TheScreenshotNoticeStopsOnceTicked)
{
    Preferences().setShowScreenshotDialog(true);
    MainWindow window;
    const MessageBoxAnswerer::Options once = MessageBoxAnswerer::Once;
    // The steps build on each other: the tick in the second turns the preference off, which is why
    // the third expects no notice. Each size is different, so a picture left on the clipboard by
    // an earlier step cannot pass.
    const struct
    {
        const char *name;
        QSize size;
        MessageBoxAnswerer::Options options;
        bool asked;
        bool showAfter;
    } steps[] = {
        {"confirmed without the tick", QSize(40, 30), once, true, true},
        {"confirmed with the tick", QSize(24, 16), once | MessageBoxAnswerer::TickDontShowAgain, true, false},
        {"no notice any more", QSize(32, 8), once, false, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // Must exist before the region is selected, since the notice is answered during that call.
        MessageBoxAnswerer answer(QMessageBox::Ok, step.options);
        window.screenRegionSelected(QRect(QPoint(5, 5), step.size));
        EXPECT_EQ(QGuiApplication::clipboard()->pixmap().size(), step.size);
        EXPECT_EQ(answer.titles, step.asked ? QStringList{QStringLiteral("Take Screenshot")} : QStringList());
        if (step.asked) {
            EXPECT_EQ(answer.sizes.value(0), QSize(300, 200));
            EXPECT_EQ(answer.cutParts.value(0), QStringList()) << "everything in the box fits it";
            EXPECT_TRUE(answer.texts.value(0).endsWith(QStringLiteral("(Hint: use Edit > Paste or\nPress CTRL + V)")))
                << answer.texts.value(0).toStdString();
        }
        EXPECT_EQ(Preferences().showScreenshotDialog(), step.showAfter);
    }
    // The preference is stored outside the window, so it is put back for later tests.
    Preferences().setShowScreenshotDialog(true);
}

// The panel is 300 pixels wide whatever its status line says and whether
// "More" is open, and exactly as high as the strips it shows.
TEST(MainWindowTest, ThePanelIsThreeHundredPixelsWideWhateverItShows)
{
    VIDORRA_REQUIRE_DISPLAY();
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window takes its new size once the layouts have handled the change
    // (each layout asks the one above it with a posted request).
    const auto becomes = [&](const std::function<bool(const QSize &)> &wanted) {
        // One round delivers the requests already posted, and handling them may post another for
        // the layout above; four rounds let a change climb four levels.
        for (int level = 0; level < 4; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return QTest::qWaitFor([&] { return wanted(window.size()); }, 5000);
    };
    const auto is = [](const QSize &expected) { return [expected](const QSize &size) { return size == expected; }; };
    EXPECT_TRUE(becomes(is(QSize(300, 72)))) << "the sign-in page: " << window.width() << " x " << window.height();

    window.signInLater();
    EXPECT_TRUE(becomes(is(QSize(300, 70)))) << "the recording strip: " << window.width() << " x " << window.height();
    QToolButton *more = nullptr;
    for (QToolButton *button : window.findChildren<QToolButton *>()) {
        if (button->text() == QLatin1String("More"))
            more = button;
    }
    ASSERT_NE(more, nullptr);
    // The strip's status line as the recording's states set it.
    auto *strip = window.findChild<RecordingWidget *>();
    ASSERT_NE(strip, nullptr);

    // The state carries over between steps: "More" opened in the third stays open through the
    // fourth, and the next click closes it.
    const struct
    {
        const char *name;
        std::function<void()> act;
        bool moreOpen;
    } steps[] = {
        {"auto-paused", [&] { strip->recordingPaused(true); }, false},
        {"paused", [&] { strip->recordingPaused(false); }, false},
        {"More opened", [&] { more->click(); }, true},
        {"auto-paused with More open", [&] { strip->recordingPaused(true); }, true},
        {"More closed", [&] { more->click(); }, false},
    };
    // Zero means not measured yet. The first open step accepts any height above 70 and records it;
    // if that were 200, the later open step would have to be exactly 300 x 200.
    int openHeight = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        if (!step.moreOpen) {
            EXPECT_TRUE(becomes(is(QSize(300, 70))));
        } else if (openHeight == 0) {
            EXPECT_TRUE(becomes([](const QSize &size) { return size.width() == 300 && size.height() > 70; }));
            openHeight = window.height();
        } else {
            EXPECT_TRUE(becomes(is(QSize(300, openHeight))));
        }
        EXPECT_EQ(window.width(), 300) << window.height();
    }
    strip->recordingStopped();
}
