#include "ui/main/MainWindow.h"

#include "ui/main/MainWindowInternal.h"

#include "capture/ApplicationInfo.h"
#include "capture/ApplicationWatcher.h"
#include "capture/AudioCaptureWorker.h"
#include "capture/AudioLevelWidget.h"
#include "capture/CaptureThread.h"
#include "capture/InputCaptureThread.h"
#include "capture/SelectRegionWidget.h"
#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "core/TextHelpers.h"
#include "core/UserOnlyFiles.h"
#include "platform/WindowSystem.h"
#include "platform/X11WindowSystem.h"
#include "postprocess/PostProcessThread.h"
#include "upload/UpdateChecker.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadsWindow.h"
#include "ui/dialogs/DontShowAgainQuestion.h"
#include "ui/signin/GuideWidget.h"
#include "ui/signin/SessionButton.h"
#include "ui/desktop/Hotkeys.h"
#include "ui/dialogs/PrefsDialog.h"
#include "ui/preview/PreviewDialog.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/StepsWidget.h"
#include "ui/desktop/TrayNotifier.h"
#include "upload/UploadPackage.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <qvwebservices/WebServicesManager.h>

using namespace MainWindowInternal;

namespace {

constexpr int recordingTimerMs = 1000;

constexpr int hungWindowTimeoutMs = 5000;

// How long a start waits for the minimised window to leave the screen.
constexpr int offScreenWaitMs = 1000;
// How long a start waits for the window manager to hand the keyboard back.
constexpr int keyboardBackWaitMs = 1000;

// Lifetime sums of all recordings, unsigned 64-bit.
const char *const statisticsKeys[] = {"Statistics/totalCaptureVideoBytes", "Statistics/totalCaptureVideoTime",
                                      "Statistics/totalCaptureAudioBytes", "Statistics/totalCaptureAudioTime"};

// Until a recording has shown its own rate, 300 MiB per 5 minutes is assumed.
constexpr quint64 assumedVideoBytes = 314572800;
constexpr quint64 assumedVideoMilliseconds = 300000;
// 22050 samples of 16 bits per second.
constexpr quint64 audioBytesPerSecond = 44100;
constexpr quint64 minimumRecordingSeconds = 60;
constexpr quint64 lowSpaceSeconds = 300;

constexpr int spaceMessageMs = 10000;

// Seconds as whole milliseconds, halves upward; false for a figure that is
// not a time (negative, infinite or not a number).
bool toMilliseconds(float seconds, quint64 &milliseconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return false;
    const double value = std::floor(double(seconds) * 1000.0 + 0.5);
    if (value >= double(std::numeric_limits<quint64>::max()))
        return false;
    milliseconds = quint64(value);
    return true;
}

} // namespace

// ---- The recording target ----------------------------------------------

bool MainWindow::isWindowTarget() const
{
    return recordingWidget && recordingWidget->isWindowTarget();
}

bool MainWindow::isRegionTarget() const
{
    return recordingWidget ? recordingWidget->isRegionTarget() : true;
}

bool MainWindow::hasValidTarget() const
{
    return recordingWidget ? recordingWidget->hasValidTarget() : recordingGeometry().isValid();
}

WindowSystemResources::WindowHandle MainWindow::targetWindow() const
{
    return recordingWidget ? recordingWidget->targetWindow() : 0;
}

QRect MainWindow::recordingGeometry() const
{
    if (recordingWidget)
        return recordingWidget->recordingGeometry();
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// ---- Starting -----------------------------------------------------------

void MainWindow::startRecording(WindowSystemResources::PID pid)
{
    requestStartRecording(pid, RequestOrigin::Other);
}

void MainWindow::requestStartRecording(WindowSystemResources::PID pid, RequestOrigin origin)
{
    writeLog(QStringLiteral("Request: start recording (process %1)").arg(pid));
    if (recording || exiting)
        return;
    startOrigin = origin;
    const auto endOfStart = qScopeGuard([this] { startOrigin = RequestOrigin::Other; });
    // A client's request never waits on a dialog of the user's: the server's
    // other clients would wait with it. It hears which one holds the start
    // (a finished recording's preview keeps the recorder from being ready
    // until it is closed).
    const bool fromServer = origin == RequestOrigin::Server;
    QWidget *modal = QApplication::activeModalWidget();
    const QString selecting = tr("Sorry, recording cannot start while an area of the screen is being selected.");
    if (fromServer && modal)
        tellClientWhyNot(modal == regionSelector
                             ? selecting
                             : tr("Sorry, recording cannot start while the \"%1\" window is open.").arg(modal->windowTitle()));
    if (!isReadyToRecord)
        return;
    if (modal) {
        if (!fromServer) {
            modal->activateWindow();
            modal->raise();
        }
        return;
    }
    if (regionSelector && regionSelector->isActive()) {
        tellClientWhyNot(selecting);
        return;
    }
    // Asked to record: the recording strip takes the guide's place, as after
    // "Later", so that its target list is live.
    if (recordingWidget && recordingWidget->isHidden())
        showRecordingLayout();
    // The steps strip goes first: a full-screen or region start minimises
    // the window, and a strip hidden after that brings it back into the
    // recorded picture.
    if (stepsWidget && stepsWidget->isVisible()) {
        stepsWidget->reset();
        stepsWidget->hide();
    }
    // The window takes its new size now, while it is on the screen: a
    // change of the layout left for later resized the minimised window, and
    // the window manager brought it back (and gave it the keyboard) for that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout())
        layout()->activate();

    // The target: a client's process in window mode, else what the user
    // chose. A client that names no process gets what is in front, as the
    // tray's Record does: the list is refreshed first, since a hidden
    // recorder does not follow the windows.
    WindowSystemResources::WindowHandle window = 0;
    if (pid != 0 && isWindowTarget()) {
        window = recordingWidget->selectTargetByPID(pid);
    } else {
        if ((origin == RequestOrigin::TrayRecord || (fromServer && pid == 0)) && recordingWidget)
            recordingWidget->refreshApplications();
        window = targetWindow();
    }

    if (!fromServer && window && WindowSystemResources::isWindowHung(window, hungWindowTimeoutMs)) {
        showMessage(QMessageBox::Critical, tr("Recording Error"),
                    tr("Sorry, recording failed because the target window is not responding."));
        return;
    }
    if (window && origin == RequestOrigin::TrayRecord) {
        trayBroughtWindowForward = true;
        activateWindow();
    }
    if (!hasValidTarget()) {
        // A client hears of it in its answer; a box on a window the user
        // may not even see would wait for nobody.
        const QString why = tr("Sorry, recording failed because a valid\nrecording target could not be found");
        if (fromServer) {
            writeLog(QString(why).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            tellClientWhyNot(why);
        } else {
            showMessage(QMessageBox::Critical, tr("Recording Error"), why);
        }
        return;
    }
    const WindowSystemResources::WindowHandle active = WindowSystemResources::foregroundWindow();
    windowBeforeStart = active && !isOwnWindow(active) ? quint64(active) : 0;
    windowBeforePause = 0;
    startingRecording = true;
    initRecording();
    startingRecording = false;
}

void MainWindow::refuseStart(const QString &text)
{
    tellClientWhyNot(text);
    showMessage(QMessageBox::Critical, tr("Recording Error"), text);
}

void MainWindow::tellClientWhyNot(const QString &text)
{
    if (startOrigin == RequestOrigin::Server && server)
        server->refuseStart(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

bool MainWindow::confirmDesktopComposition()
{
    Preferences preferences;
    if (!preferences.showDesktopCompositionDialog() || !WindowSystemResources::isCompositionDisabled())
        return true;
    if (startOrigin == RequestOrigin::Server) {
        writeLog(QStringLiteral("Recording may be imperfect: desktop composition is off"));
        return true;
    }
    const DontShowAgainQuestion::Answer answer = DontShowAgainQuestion::ask(
        this, QMessageBox::Warning, tr("Recording Warning"),
        tr("Sorry, but Vidorra may not record\nproperly because the Windows Aero display\ntheme is "
           "currently disabled.\n\nIt is strongly recommended that you\nenable the Windows Aero "
           "display theme."),
        QMessageBox::Ok);
    if (answer.button == QMessageBox::Ok && answer.dontShowAgain)
        preferences.setShowDesktopCompositionDialog(false);
    return false;
}

QString MainWindow::makeSessionFolder(const QDateTime &start) const
{
    const QDir dataDir = Preferences().localDataDir();
    const QString base = start.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    QString name = base;
    for (int counter = 1; QFileInfo::exists(dataDir.filePath(name)); ++counter)
        name = QStringLiteral("%1 (%2)").arg(base).arg(counter);
    const QString path = dataDir.absoluteFilePath(name);
    // The user's alone, and so is any part of the data folder made with it.
    if (!UserOnlyFiles::makeFolder(path))
        return QString();
    return path;
}

void MainWindow::initRecording()
{
    // A data folder that cannot be made has no free space to measure: say
    // so, with its path, instead of asking for disk space.
    if (!dataFolderAvailable()) {
        const QString folder = QDir::toNativeSeparators(Preferences().localDataDir().absolutePath());
        if (isPathTooLong(folder))
            refuseStart(tr("Recording failed as the path of the local\ndata location:\n\"%1\"\nis too long to be a "
                           "folder.\n\nPlease select a different folder\nin Preferences.")
                            .arg(boundedText(folder)));
        else
            refuseStart(tr("Recording failed as the local data\nlocation:\n\"%1\"\ncannot be created.\n\nPlease "
                           "select a different folder\nin Preferences.")
                            .arg(boundedText(folder)));
        return;
    }
    reportRecordingSpaceAvailable();
    if (!checkRecordingSpace(true)) {
        tellClientWhyNot(tr("Sorry, not enough disk space to record."));
        return;
    }
    if (!confirmDesktopComposition())
        return;
    if (!confirmAspectRatio())
        return;

    startDateTime = QDateTime::currentDateTime();
    sessionFolderPath = makeSessionFolder(startDateTime);
    if (sessionFolderPath.isEmpty()) {
        const QString dataDir = QDir::toNativeSeparators(Preferences().localDataDir().absolutePath());
        refuseStart(tr("Recording failed as the local data\nlocation:\n\"%1\"\nis not writable.\n\nPlease select a "
                       "different folder\nin Preferences.")
                        .arg(boundedText(dataDir)));
        return;
    }
    writeLog(QStringLiteral("Recording into %1").arg(sessionFolderPath));

    // The post-processor suspends while a recording runs.
    const QRect region = recordingGeometry();
    if (settingsAction)
        settingsAction->setEnabled(false);
    Preferences().setLastUsedCaptureRegion(isRegionTarget() ? region : QRect());

    const QDir folder(sessionFolderPath);
    if (!initCaptureThreads(folder, region)) {
        // Nothing was recorded: the folder made for this start goes with
        // whatever a late thread left in it.
        QDir(sessionFolderPath).removeRecursively();
        if (settingsAction)
            settingsAction->setEnabled(true);
        refuseStart(tr("Sorry, recording failed because the capture could not be started.\n"
                       "Please try again."));
        return;
    }
    waypoints->setDirectoryPath(sessionFolderPath);

    enterRecordingState();
    if (inputCaptureThread)
        inputCaptureThread->initInputCapture(folder);

    // A window inside the recorded region would be recorded too. The first
    // frame is grabbed once it is off the screen: the window manager may
    // still show its frame for a moment while it animates the minimise.
    const bool minimise = isRegionTarget() && isVisible() && frameGeometry().intersects(region);
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (minimise) {
        saveWindowPosition();
        showMinimized();
        if (onX11) {
            WindowSystem *system = WindowSystem::instance();
            const auto self = WindowSystem::WindowId(winId());
            QGuiApplication::sync(); // the request reaches the window manager now
            // The toolkit sends nothing when it takes the window for
            // minimised already: the window manager is asked directly then.
            if (!system->waitUntilMinimized(self, offScreenWaitMs / 2)) {
                system->minimize(self);
                if (!system->waitUntilMinimized(self, offScreenWaitMs / 2))
                    writeLog(QStringLiteral("The window was still on the screen %1 ms after its minimise")
                                 .arg(offScreenWaitMs));
            }
        }
    }
    // Only now the target comes forward, or the desktop for a region
    // without one: a window hidden with the desktop before its minimise was
    // taken would come back onto the screen for the window manager's
    // animation of the minimise, after the wait had found it gone.
    if (recordingWidget)
        recordingWidget->recordingAboutToStart();
    // The keys the user types go on to the window the user was in.
    if (minimise && onX11)
        giveKeyboardBack(0);
    if (isRegionTarget() && uploadsWindow && uploadsWindow->isVisible()
        && uploadsWindow->frameGeometry().intersects(region))
        uploadsWindow->close();

    // The recording's time origin: the raw video, its edit list, the audio
    // file, the input events and the waypoints all count from here.
    recordingEventTicks = TimeUtils::performanceCounter();
    initAudioRecording(folder);
    tellCaptures(CaptureRequest::Begin);
    waypoints->recordingStartedAt(recordingEventMs());
    emit recordingStarted();

    if (isVisible())
        saveWindowPosition();
    updateRecordingDuration();
    updateWindowTitle();
    updateTrayIcon();
}

void MainWindow::giveKeyboardBack(int waitMs)
{
    giveKeyboardTo(windowBeforeStart, waitMs);
}

void MainWindow::giveKeyboardTo(quint64 to, int waitMs)
{
    if (!to || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    WindowSystem *system = WindowSystem::instance();
    const auto window = WindowSystem::WindowId(to);
    if (system->activeWindow() == window)
        return;
    if (!system->activate(window))
        return;
    QElapsedTimer clock;
    clock.start();
    while (system->activeWindow() != window && !clock.hasExpired(waitMs))
        QThread::msleep(5);
}

quint64 MainWindow::recordingEventMs() const
{
    return quint64(recordingEventTicks / std::max<qint64>(TimeUtils::ticksPerSecond() / 1000, 1));
}

bool MainWindow::dataFolderAvailable() const
{
    const QString folder = Preferences().localDataDir().absolutePath();
    return !isPathTooLong(folder) && (QFileInfo(folder).isDir() || UserOnlyFiles::makeFolders(folder));
}

bool MainWindow::confirmAspectRatio()
{
    Preferences preferences;
    if (!preferences.showAspectRatioDialog() || !recordingWidget || !recordingWidget->targetNeedsAspectRatioFix())
        return true;
    // A client's start does not wait for the user's answer.
    if (startOrigin == RequestOrigin::Server)
        return true;
    SizedMessageBox box(QMessageBox::Warning, tr("Recording Aspect Ratio"),
                        tr("The dimensions of the target window<br>do not match the optimal recording<br>aspect ratio "
                           "(16x10).<p>This will cause black bars to appear<br>in your recording. We can adjust "
                           "this<br>now if you like?"),
                        QMessageBox::NoButton, this);
    box.setTextFormat(Qt::RichText);
    auto *dontShow = new QCheckBox(tr("Don't show again"), &box);
    dontShow->blockSignals(true);
    box.addButton(dontShow, QMessageBox::ResetRole);
    box.addButton(tr("Ignore"), QMessageBox::ActionRole);
    QPushButton *fix = box.addButton(tr("Fix"), QMessageBox::ActionRole);
    box.setBoxSize(QSize(300, 200), false);
    startQuestion = &box;
    box.exec();
    startQuestion = nullptr;
    // The recording's first frame is grabbed once the question (with the
    // window manager's frame about it) has left the screen.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && box.windowHandle()) {
        QGuiApplication::sync();
        WindowSystem::instance()->waitUntilOffScreen(WindowSystem::WindowId(box.winId()), offScreenWaitMs);
    }
    // The question took the keyboard: it goes back where the user was,
    // whatever the answer, or a recording would start paused in the
    // recorder, and a cancelled start would leave the user typing into it.
    // Neither button: an exit or a stop closed the question, and the start
    // is off.
    if (!box.clickedButton()) {
        giveKeyboardBack(keyboardBackWaitMs);
        return false;
    }
    if (box.clickedButton() == fix)
        recordingWidget->adjustAspectRatio();
    giveKeyboardBack(keyboardBackWaitMs);
    TimeUtils::sleep(100);
    if (dontShow->isChecked())
        preferences.setShowAspectRatioDialog(false);
    return true;
}

void MainWindow::enterRecordingState()
{
    videoBytes = videoMilliseconds = audioBytes = audioMilliseconds = 0;
    accumulatedMs = 0;
    isReadyToRecord = false;
    recording = true;
    paused = false;
    pausedAutomatically = false;
    completionPending = true;
    showRecordingLayout();
    elapsedTimer.start();
    recordingTimerObject->start(recordingTimerMs);
}

// ---- Pausing, resuming, stopping ---------------------------------------

void MainWindow::pauseRecording(bool automatic)
{
    writeLog(QStringLiteral("Request: pause recording%1").arg(automatic ? QStringLiteral(" (automatic)") : QString()));
    if (!recording)
        return;
    if (paused) {
        // The user takes over an automatic pause: it is no longer resumed
        // automatically.
        if (pausedAutomatically && !automatic) {
            pausedAutomatically = false;
            emit recordingPaused(false);
        }
    } else {
        recordingEventTicks = TimeUtils::performanceCounter();
        paused = true;
        pausedAutomatically = automatic;
        const WindowSystemResources::WindowHandle front = WindowSystemResources::foregroundWindow();
        if (front && !isOwnWindow(front))
            windowBeforePause = quint64(front);
        accumulatedMs += elapsedTimer.restart();
        recordingTimerObject->stop();
        tellCaptures(CaptureRequest::Pause);
        emit recordingPaused(automatic);
    }
    reportRecordingSpaceAvailable();
    updateRecordingDuration();
    updateWindowTitle();
    updateTrayIcon();
}

void MainWindow::pauseRecordingForError(ErrorCodes::ErrorCode code)
{
    if (paused || pausedAutomatically)
        return;
    pauseRecording(true);
    if (code == ErrorCodes::NoError || code == ErrorCodes::RecordingStopped)
        return;
    if (code == ErrorCodes::AssistiveDevicesDisabled)
        showMessage(QMessageBox::Warning, applicationTitle(),
                    tr("Your recording was paused because access for assistive devices was disabled.\n\nTo "
                       "continue, enable access for assistive devices, or choose a different recording mode."));
    else
        showMessage(QMessageBox::Warning, applicationTitle(),
                    tr("Your recording was paused due to unexpected error.\n\nError number: %1").arg(code));
}

void MainWindow::resumeRecording(bool automatic)
{
    requestResumeRecording(automatic, RequestOrigin::Other);
}

void MainWindow::requestResumeRecording(bool automatic, RequestOrigin origin)
{
    writeLog(QStringLiteral("Request: resume recording%1").arg(automatic ? QStringLiteral(" (automatic)") : QString()));
    if (!recording || !paused)
        return;
    // Only the user ends a pause the user made.
    if (automatic && !pausedAutomatically)
        return;
    if (!checkRecordingSpace(!automatic && origin != RequestOrigin::Server))
        return;
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (!automatic && origin != RequestOrigin::Server) {
            modal->activateWindow();
            modal->raise();
        }
        return;
    }
    reportRecordingSpaceAvailable();
    if (!recording)
        return; // the space check stopped it
    if (!spaceAvailable) {
        stopRecording(ErrorCodes::RecordingStopped);
        return;
    }
    if (automatic && !isRegionTarget() && !hasValidTarget())
        return;

    paused = false;
    pausedAutomatically = false;
    if (!automatic) {
        if (origin == RequestOrigin::TrayResume) {
            // The recorder's window stays where it is: in front, it would
            // pause a recording of the screen at once (or be recorded until
            // the user clicked away) and take the keys the user types next.
            // The keyboard goes back to where the user was, before the
            // first frame is grabbed.
            const WindowSystemResources::WindowHandle target = targetWindow();
            giveKeyboardTo(target ? quint64(target) : windowBeforePause ? windowBeforePause : windowBeforeStart,
                           keyboardBackWaitMs);
        } else if (const WindowSystemResources::WindowHandle window = targetWindow()) {
            WindowSystemResources::raiseWindow(window);
        }
        // Without a target window the windows stay as they are: the desktop
        // is not brought forward, since on this window system that would
        // hide every window of the recorded screen.
    }
    recordingEventTicks = TimeUtils::performanceCounter();
    elapsedTimer.restart();
    recordingTimerObject->start(recordingTimerMs);
    tellCaptures(CaptureRequest::Resume);
    emit recordingResumed();
    updateRecordingDuration();
    updateWindowTitle();
    updateTrayIcon();
}

void MainWindow::stopRecording(ErrorCodes::ErrorCode code)
{
    writeLog(QStringLiteral("Request: stop recording (code %1)").arg(code));
    if (!recording) {
        // Asked while a start waits for the user's answer: that start ends.
        if (startQuestion)
            startQuestion->done(QDialog::Rejected);
        return;
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->activateWindow();
        modal->raise();
        return;
    }
    recordingEventTicks = TimeUtils::performanceCounter();
    if (!paused && elapsedTimer.isValid())
        accumulatedMs += elapsedTimer.elapsed();
    isReadyToRecord = false;
    recording = false;
    paused = false;
    pausedAutomatically = false;
    trayBroughtWindowForward = false;
    recordingTimerObject->stop();

    tellCaptures(CaptureRequest::End, code);
    // The statistics are saved and the space estimate renewed on this signal.
    emit recordingStopped(code);

    updateRecordingDuration();
    updateWindowTitle();
    updateTrayIcon();
    if (settingsAction)
        settingsAction->setEnabled(true);
    if (!exitAfterStop)
        showWindow();
}

void MainWindow::tellCaptures(CaptureRequest request, ErrorCodes::ErrorCode code)
{
    // Before anything else hears of the request: the screen capture grabs
    // frames until it is told, and each frame grabbed after the request's
    // instant, while the other receivers of the recording signals ran,
    // lengthened the raw video past a stop (by up to 0.3 s on a loaded
    // machine) and moved its frames against the edit list. The sound capture
    // cuts its file where the request was made only while the stream it has
    // not yet written reaches back that far, so it is told first: telling it
    // is only a post, while telling the screen capture waits for the grab in
    // progress, which a starved machine stretches to seconds. (Its start is
    // the origin it was made with, see initAudioCapture.)
    switch (request) {
    case CaptureRequest::Begin:
        if (captureThread)
            captureThread->beginCaptureAt(recordingEventTicks);
        break;
    case CaptureRequest::Pause:
        if (audioCaptureThread)
            audioCaptureThread->pauseCaptureAt(recordingEventTicks);
        if (captureThread)
            captureThread->pauseCaptureAt(recordingEventTicks);
        break;
    case CaptureRequest::Resume:
        if (audioCaptureThread)
            audioCaptureThread->resumeCaptureAt(recordingEventTicks);
        if (captureThread)
            captureThread->resumeCaptureAt(recordingEventTicks);
        break;
    case CaptureRequest::End:
        if (audioCaptureThread)
            audioCaptureThread->endCaptureAt(recordingEventTicks);
        if (captureThread)
            captureThread->endCaptureAt(code, recordingEventTicks);
        break;
    }
}

qint64 MainWindow::recordedMilliseconds() const
{
    if (!recording)
        return accumulatedMs;
    return accumulatedMs + (paused || !elapsedTimer.isValid() ? 0 : elapsedTimer.elapsed());
}

void MainWindow::recordingTimer()
{
    updateRecordingDuration();
}

void MainWindow::updateRecordingDuration()
{
    if (!recording)
        return;
    const QTime shown = QTime(0, 0).addMSecs(int(recordedMilliseconds()));
    if (recordingWidget)
        recordingWidget->setRecordingDuration(shown);
    if (stepsWidget)
        stepsWidget->setRecordingDuration(shown);
}


// ---- Automatic pause and resume ---------------------------------------

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp) {
        if (event->type() == QEvent::ApplicationActivate) {
            applicationActive = true;
            // Working in the recorder must not be recorded. A popup (the
            // tray's menu) is none of its windows: the keyboard goes back to
            // the user's window when it closes, and the toolkit need not
            // report the application as left then. Unless one of the
            // program's windows takes it from there (focusWindowChanged).
            activatedInPopup = popupActive();
            if (recording && isRegionTarget() && !paused && !startingRecording && !activatedInPopup)
                pauseRecording(true);
            if (recordingWidget && !recordingWidget->isBorderDisabled())
                recordingWidget->showCaptureRegionPreview();
            // Notices of finished uploads that waited for the user, once
            // the application counts as active.
            if (uploadManager)
                QTimer::singleShot(0, uploadManager, &UploadManager::sendPackageUserNotifications);
            return true;
        }
        if (event->type() == QEvent::ApplicationDeactivate) {
            applicationActive = false;
            activatedInPopup = false;
            if (isRegionTarget())
                trayBroughtWindowForward = false;
            if (recording && isRegionTarget() && paused && pausedAutomatically)
                resumeRecording(true);
            else if (!recording && recordingWidget)
                recordingWidget->hideCaptureRegionPreview();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::popupActive()
{
    const QWidget *active = QApplication::activeWindow();
    return QApplication::activePopupWidget() || (active && active->windowType() == Qt::Popup);
}

bool MainWindow::isOwnWindow(WindowSystemResources::WindowHandle window)
{
    return qint64(WindowSystemResources::windowProcessId(window)) == QCoreApplication::applicationPid();
}

void MainWindow::focusWindowChanged(QWindow *window)
{
    // The entry chosen in the menu opened a window of the program (its exit
    // question, the window itself): the application stays active, so no
    // activation comes to pause the recording of the screen it is on. The
    // window the tray's Resume brings forward is the user's choice, as for a
    // window target.
    if (window && window->type() == Qt::Popup) {
        // A popup over another program's window (the tray's menu): the user
        // comes from elsewhere, whether or not the toolkit noticed them
        // leave (it may still count the application as active, and then no
        // activation comes), so the window manager is asked.
        const WindowSystemResources::WindowHandle front = WindowSystemResources::foregroundWindow();
        if (!front || !isOwnWindow(front))
            activatedInPopup = true;
        return;
    }
    if (!activatedInPopup || !window || !window->isVisible() || popupActive())
        return;
    activatedInPopup = false;
    if (recording && isRegionTarget() && !paused && !startingRecording && !trayBroughtWindowForward)
        pauseRecording(true);
}

void MainWindow::foregroundApplicationChanged(const ApplicationInfo *info)
{
    if (!info || !recording)
        return;
    // A region's automatic pause ends once the user is in another
    // application, whether or not the toolkit reported the recorder as left.
    if (isRegionTarget()) {
        if (paused && pausedAutomatically && !info->isSelf)
            resumeRecording(true);
        return;
    }
    // Until the user is in another application again, the recorder in front
    // is where the tray's Record or Resume put it.
    if (info->isSelf && trayBroughtWindowForward)
        return;
    trayBroughtWindowForward = false;
    if (!paused && info->isSelf)
        pauseRecording(true);
    else if (paused && pausedAutomatically && !info->isSelf)
        resumeRecording(true);
}

void MainWindow::foregroundGeometryChanged(QRect rect)
{
    if (isRegionTarget())
        return;
    const bool valid = rect.left() <= rect.right() && rect.top() <= rect.bottom();
    if (valid) {
        if (recording && paused && pausedAutomatically)
            resumeRecording(true);
    } else if (recording && !paused) {
        pauseRecording(true);
    }
}

// ---- Recording space --------------------------------------------------

void MainWindow::updateVideoRecordingStats(quint64 bytes, float seconds)
{
    if (toMilliseconds(seconds, videoMilliseconds))
        videoBytes = bytes;
}

void MainWindow::updateAudioRecordingStats(quint64 bytes, float seconds)
{
    if (toMilliseconds(seconds, audioMilliseconds))
        audioBytes = bytes;
}

void MainWindow::reportRecordingSpaceAvailable()
{
    Preferences preferences;
    const QDir dataDir = preferences.localDataDir();
    // A path from the settings may be far too long to name a folder: it is
    // neither made nor measured, and is shown and logged cut short.
    const bool pathTooLong = isPathTooLong(dataDir.absolutePath());
    if (!recording && !pathTooLong && !dataDir.exists())
        UserOnlyFiles::makeFolders(dataDir.absolutePath());
    const quint64 available = pathTooLong ? 0 : recordingSpaceQuery(dataDir);

    // The current recording's rate so far, blended with the assumption.
    quint64 rate = ((videoBytes + assumedVideoBytes) / (videoMilliseconds + assumedVideoMilliseconds)) * 1000;
    if (preferences.recordAudio())
        rate += audioBytesPerSecond;
    if (rate == 0 && available > 0) {
        // Figures that give no rate give no estimate: neither a refusal nor
        // a stop, and the widget shows the time as unknown.
        writeLog(QStringLiteral("Recording space: no estimate (%1 bytes free, no byte rate)").arg(available));
        recordingWidget->setRecordingTimeAvailable(-1);
        return;
    }
    const quint64 seconds = rate ? available / rate : 0;
    recordingWidget->setRecordingTimeAvailable(int(qMin<quint64>(seconds, quint64(std::numeric_limits<int>::max()))));

    spaceAvailable = seconds >= minimumRecordingSeconds;
    // A folder that is not there has no space to measure: the user is told
    // which folder, not that the disk is full.
    const bool folderMissing = pathTooLong || !preferences.localDataDir().exists();
    const QString folder = boundedText(QDir::toNativeSeparators(dataDir.absolutePath()));
    if (spaceAvailable)
        recordingWidget->setRecordingBlocked(QString());
    else if (pathTooLong)
        recordingWidget->setRecordingBlocked(tr("The data folder's path is too long to be a folder: %1").arg(folder),
                                             tr("Folder path too long"));
    else if (folderMissing)
        recordingWidget->setRecordingBlocked(tr("The data folder cannot be created: %1").arg(folder),
                                             tr("Folder cannot be created"));
    else
        recordingWidget->setRecordingBlocked(tr("You need 6GB of disk space to record"));

    if (recording && seconds == 0) {
        showTrayMessage(tr("Vidorra has stopped recording"), tr("There is no more recording space available."),
                        QSystemTrayIcon::Warning, spaceMessageMs);
        noSpaceNotified = true;
        stopRecording(ErrorCodes::RecordingStopped);
    } else if (!spaceAvailable) {
        if (!noSpaceNotified)
            showTrayMessage(tr("Vidorra can't start recording"),
                            pathTooLong     ? tr("The data folder's path \"%1\" is too long to be a folder. Please "
                                                 "select a different folder in Preferences.")
                                                  .arg(folder)
                            : folderMissing ? tr("The data folder \"%1\" cannot be created.").arg(folder)
                                            : tr("There is no recording space available."),
                            QSystemTrayIcon::Warning, spaceMessageMs);
        noSpaceNotified = true;
    } else if (seconds < lowSpaceSeconds) {
        if (!lowSpaceNotified)
            showTrayMessage(tr("Vidorra will stop recording soon"),
                            tr("There is less than 5 minutes of recording space available."),
                            QSystemTrayIcon::Warning, spaceMessageMs);
        lowSpaceNotified = true;
        noSpaceNotified = false;
    } else {
        lowSpaceNotified = false;
        noSpaceNotified = false;
    }
    // Post-processing waits for space with the upload manager's packages.
    if (!uploadManager)
        return;
    if (spaceAvailable) {
        uploadManager->clearNeedsMoreSpace();
        resumeProcessing();
    } else {
        uploadManager->setNeedsMoreSpace();
        pauseProcessing();
    }
}

bool MainWindow::checkRecordingSpace(bool showMessage)
{
    if (!spaceAvailable && showMessage)
        MainWindow::showMessage(QMessageBox::Critical, tr("Vidorra"), tr("Unable to record"),
                                tr("Sorry, not enough disk space to record."));
    return spaceAvailable;
}

void MainWindow::saveStatistics()
{
    quint64 *const counters[] = {&videoBytes, &videoMilliseconds, &audioBytes, &audioMilliseconds};
    ApplicationSettings settings;
    for (int i = 0; i < 4; ++i) {
        if (*counters[i] == 0)
            continue;
        const QString key = QLatin1String(statisticsKeys[i]);
        const quint64 total = settings.value(key, 0).toULongLong() + *counters[i];
        settings.setValue(key, total);
        *counters[i] = 0;
    }
}

void MainWindow::showTrayMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                                 int durationMs)
{
    writeLog(QStringLiteral("Tray message: %1 - %2").arg(title, text));
    if (trayNotifier)
        trayNotifier->showMessage(title, text, icon, durationMs);
    emit trayMessageShown(title, text);
}
