/*
 * Runs the recorder's main window and the life of a recording. Requests from buttons, tray, hot
 * keys and client programs meet in a few functions that check the state and announce changes by
 * signals, which drive the capture threads, the waypoint store and the widgets. A stop just
 * signals; the capture threads then report their files, and once the awaited reports are in, the
 * recording is packaged, previewed and either deleted or queued. Post-processing takes one package
 * at a time and yields to recordings. The flags recording, paused, isReadyToRecord and exiting tie
 * these paths together.
 */
#include "ui/MainWindow.h"

#include "capture/ApplicationInfo.h"
#include "capture/ApplicationWatcher.h"
#include "capture/AudioCaptureThread.h"
#include "capture/AudioCaptureWorker.h"
#include "capture/AudioLevelWidget.h"
#include "capture/CaptureThread.h"
#include "capture/InputCaptureThread.h"
#include "capture/KeyboardModifierName.h"
#include "capture/SelectRegionWidget.h"
#include "core/ApplicationSettings.h"
#include "core/DiskSpace.h"
#include "core/ErrorLog.h"
#include "core/Preferences.h"
#include "core/VideoDecoder.h"
#include "core/VideoFactory.h"
#include "platform/X11WindowSystem.h"
#include "postprocess/PostProcessThread.h"
#include "resources/OverlayResources.h"
#include "upload/UpdateChecker.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadsWindow.h"
#include "upload/WebUrls.h"
#include "waypoints/WaypointsFinalizer.h"
#include "ui/AboutBox.h"
#include "ui/CentralWidget.h"
#include "ui/ConfigureWebServices.h"
#include "ui/DontShowAgainQuestion.h"
#include "ui/GuideWidget.h"
#include "ui/LoginStateEmitter.h"
#include "ui/SessionButton.h"
#include "ui/VidorraWebServicesUIObserver.h"
#include "ui/Hotkeys.h"
#include "ui/PrefsDialog.h"
#include "ui/PreviewDialog.h"
#include "ui/RecordingWidget.h"
#include "ui/StepsWidget.h"
#include "ui/TaskbarButton.h"
#include "ui/ToolButtonProxyStyle.h"
#include "ui/TrayNotifier.h"
#include "upload/UploadPackage.h"
#include "upload/WebSignInService.h"
#include "waypoints/Client.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrlQuery>
#include <QFileInfo>
#include <QKeyEvent>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QPushButton>
#include <QLayout>
#include <QMenu>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Written by saveWindowPosition and read by restoreWindowPosition, where a missing value reads as
// (0, 0) and counts as nothing saved.
const QString positionKey = QStringLiteral("MainWindow/position");

// The shown duration is worked out from the elapsed timer at each tick, so a late tick delays the
// display but adds no error to it.
constexpr int recordingTimerMs = 1000;
// A thread gets 10 s to end by itself before it is terminated, and then 3 s more for the
// termination to take effect.
constexpr int threadQuitWaitMs = 10000;
constexpr int threadTerminateWaitMs = 3000;
constexpr int hungWindowTimeoutMs = 5000;
constexpr int updateCheckIntervalMs = 3600000;

// Lifetime sums of all recordings, unsigned 64-bit.
const char *const statisticsKeys[] = {"Statistics/totalCaptureVideoBytes", "Statistics/totalCaptureVideoTime",
                                      "Statistics/totalCaptureAudioBytes", "Statistics/totalCaptureAudioTime"};

// Until a recording has shown its own rate, 300 MiB per 5 minutes is assumed.
constexpr quint64 assumedVideoBytes = 314572800;
// Both figures are added to the recording's own totals, so the estimate leans on them at first and
// follows the measured rate more closely as the recording grows.
constexpr quint64 assumedVideoMilliseconds = 300000;
// 22050 samples of 16 bits per second.
constexpr quint64 audioBytesPerSecond = 44100;
// A start or a resume needs this much estimated room. A recording already running goes on below it
// until the estimate reaches 0 s.
constexpr quint64 minimumRecordingSeconds = 60;
// Below this the user is warned that the recording will stop soon, once until the room has grown
// again.
constexpr quint64 lowSpaceSeconds = 300;
constexpr int idleSpaceCheckMs = 60000;
constexpr int recordingSpaceCheckMs = 15000;
constexpr int spaceMessageMs = 10000;

// Seconds as whole milliseconds, halves upward; false for a figure that is
// not a time (negative, infinite or not a number).
bool toMilliseconds(float seconds, quint64 &milliseconds)
{
    // isfinite has to be asked as well: a figure that is not a number compares false with 0 and
    // would pass the second test alone.
    if (!std::isfinite(seconds) || seconds < 0)
        return false;
    // Worked in double, since a float holds only about seven digits. 0.0625 s gives 62.5 + 0.5,
    // floored to 63 ms.
    const double value = std::floor(double(seconds) * 1000.0 + 0.5);
    // The largest quint64 becomes 2^64 when turned into a double, so the test must be >=: a value
    // of just 2^64 does not fit, and converting it would be undefined.
    if (value >= double(std::numeric_limits<quint64>::max()))
        return false;
    // Written on success only, so a rejected figure leaves the caller's previous value in place.
    milliseconds = quint64(value);
    return true;
}

// Asks a thread to end, waits, and as a last resort terminates it; then
// deletes it. The thread's own quit is called (the capture threads' quit
// also ends their own loops), and an interruption is requested for work that
// is still setting up.
template <typename Thread>
void stopThread(Thread *&thread)
{
    // A null pointer stands for no thread, so callers need no test of their own, and since the
    // pointer is cleared at the end a second call does nothing.
    if (!thread)
        return;
    thread->requestInterruption();
    thread->quit();
    if (!thread->wait(threadQuitWaitMs)) {
        // terminate ends the thread at whatever point it has reached, with locks perhaps still
        // held and files half written; that is why it comes after the long wait and not instead of
        // it.
        thread->terminate();
        thread->wait(threadTerminateWaitMs);
    }
    // Qt aborts the program when a QThread is deleted while it runs, hence the waits before this
    // line.
    delete thread;
    thread = nullptr;
}

// The second half of stopThread, for threads that have been asked to end already. Asking several
// first and then waiting for each in turn lets them wind down at the same time.
template <typename Thread>
void waitForThread(Thread *&thread)
{
    if (!thread)
        return;
    if (!thread->wait(threadQuitWaitMs)) {
        thread->terminate();
        thread->wait(threadTerminateWaitMs);
    }
    delete thread;
    thread = nullptr;
}

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

// An icon of the resource bundle, which must be registered before the first
// image is read from it.
QIcon resourceIcon(const QString &path)
{
    // The icon members are built in the constructor's initialiser list, before its body runs, so
    // the registration has to happen here.
    initOverlayResources();
    return QIcon(path);
}

// A vertical gradient of the panel's buttons.
QString gradient(const char *top, const char *bottom)
{
    // The coordinates are fractions of the button's size: stop 0 is its top edge and stop 1 its
    // bottom edge.
    return QStringLiteral("qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2)")
        .arg(QLatin1String(top), QLatin1String(bottom));
}

} // namespace

// Builds the parts in the order in which they need each other: the login emitter and sign-in
// service before the widgets connected to them, the server and its waypoint store before the
// recording widget, the upload manager before the steps widget. isReadyToRecord is set towards the
// end, once the parts a recording needs exist. Moving a create call up can leave it connecting to
// something not yet made.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      pauseIcon(resourceIcon(QStringLiteral(":/Tessaline/icons/pause32x32.png"))),
      recordIcon(resourceIcon(QStringLiteral(":/Tessaline/icons/record32x32.png"))),
      stopIcon(resourceIcon(QStringLiteral(":/Tessaline/icons/stop32x32.png"))),
      menuGlyph(resourceIcon(QStringLiteral(":/Tessaline/icons/glyph-menu.png"))),
      recordingSpaceQuery([](const QDir &folder) { return quint64(availableRecordingBytes(folder)); })
{
    setWindowTitle(tr("Vidorra"));

    // The log that main opened; null when none is open.
    log = ErrorLog::instance();

    // One icon with four pictures, so that the title bar, the task bar and the tray can each take
    // the size nearest to their own.
    for (const char *size : {"128x128", "64x64", "32x32", "16x16"}) {
        applicationIcon.addFile(QStringLiteral(":/Tessaline/icons/Tessaline%1.png").arg(QLatin1String(size)),
                                QSize(), QIcon::Normal, QIcon::Off);
    }
    QApplication::setWindowIcon(applicationIcon);

    // The layout fixes the window's size further down, so a maximise button would have nothing to
    // do.
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);

    recordingTimerObject = new QTimer(this);
    connect(recordingTimerObject, &QTimer::timeout, this, &MainWindow::recordingTimer);

    // The application-wide proxy is set before the sign-in library, the update checker and the
    // upload manager are created, so that it is in place for their first requests.
    applyProxySettings();
    loginStateEmitter = new LoginStateEmitter;
    // Connected before initWebServices, which may restore a stored login, so that a state change
    // reported meanwhile reaches the window.
    connect(loginStateEmitter, &LoginStateEmitter::loginStateChanged, this, &MainWindow::signInStateChanged);
    initWebServices();
    webSignInService = new WebSignInService(this);
    connect(this, &MainWindow::proxySettingsChanged, webSignInService, &WebSignInService::proxySettingsChanged);

    // The tasks a launcher offers with the window's entry: this program
    // started again to hide or to end the running one.
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    taskbarButton = new TaskbarButton(this);
    taskbarButton->setTasks({JumpListTask(tr("Hide"), program, QStringLiteral("-hideother"), QString(), 0, QString()),
                             JumpListTask(tr("Exit"), program, QStringLiteral("-stop"), QString(), 0, QString())});

    // The update check: hourly, at every show and from the help menu.
    updateChecker = new UpdateChecker(this);
    // Queued, so that what updateFound shows is run from the event loop and not from inside the
    // checker's own emit.
    connect(updateChecker, &UpdateChecker::updateFound, this, &MainWindow::updateFound, Qt::QueuedConnection);
    updateTimer = new QTimer(this);
    connect(updateTimer, &QTimer::timeout, this, &MainWindow::checkForUpdate);
    updateTimer->start(updateCheckIntervalMs);

    createTrayMenu();

    // The selector covers the desktop while the user picks a rectangle.
    regionSelector = new SelectRegionWidget;
    connect(regionSelector, &SelectRegionWidget::regionSelected, this, &MainWindow::screenRegionSelected);
    connect(regionSelector, &SelectRegionWidget::canceled, this, &MainWindow::screenRegionCanceled);

    createCentralWidgets();
    updateRecordingDuration();
    updateWindowTitle();
    updateTrayIcon();

    // The window takes just the size its layout asks for, so it grows and shrinks as the guide,
    // the recording strip and the steps are shown and hidden.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    restoreWindowPosition();

    createServer();
    createRecordingWidget(centralWidget()->layout());
    createSessionButton();
    createMenu();
    createMenuButtons();
    updateWindowTitle();
    createTrayIcon();
    updateTrayIcon();
    // Listening begins after the recording widget has been made: a client's request to select an
    // application goes straight to that widget, without a test for null.
    server->listen();
    createUploadManager();
    connect(this, &MainWindow::preferencesChanged, recordingWidget, &RecordingWidget::preferencesChanged);
    createStepsWidget();

    setFocusPolicy(Qt::ClickFocus);
    registerHotkeys();
    recordingWidget->updateHotkeyTexts();

    // From here on a start request can be accepted. The signal below tells the server and the
    // widgets, and through a queued connection it also lets waiting packages be processed.
    isReadyToRecord = true;
    updateRecordingDuration();
    emit readyToRecord();

    // A stored login opens the window ready to record.
    if (webServicesUIManager && webServicesUIManager->IsLoggedIn())
        showRecordingLayout();
    updateSignInActions();

    // The space estimate: every minute while idle or paused, every 15
    // seconds while recording, and at every change of the recording state.
    spaceTimer = new QTimer(this);
    connect(spaceTimer, &QTimer::timeout, this, &MainWindow::reportRecordingSpaceAvailable);
    // Starting a running timer sets it anew with the given interval. The estimate is also made at
    // once, so that a change of state is not followed by up to a minute of old figures.
    const auto checkSpaceEvery = [this](int intervalMs) {
        spaceTimer->start(intervalMs);
        reportRecordingSpaceAvailable();
    };
    connect(this, &MainWindow::recordingStarted, this, [checkSpaceEvery] { checkSpaceEvery(recordingSpaceCheckMs); });
    connect(this, &MainWindow::recordingResumed, this, [checkSpaceEvery] { checkSpaceEvery(recordingSpaceCheckMs); });
    connect(this, &MainWindow::recordingPaused, this, [checkSpaceEvery] { checkSpaceEvery(idleSpaceCheckMs); });
    connect(this, &MainWindow::recordingStopped, this, [this, checkSpaceEvery] {
        // Saved first: this moves the recording's figures into the lifetime sums and sets them to
        // 0, so the estimate that follows rests on the assumed rate again.
        saveStatistics();
        checkSpaceEvery(idleSpaceCheckMs);
    });
    checkSpaceEvery(idleSpaceCheckMs);

    // The level meter needs the microphone while idle.
    initAudioCapture(QDir(), true);

    qApp->installEventFilter(this);
    connect(Hotkeys::instance(), &Hotkeys::hotkeyEvent, this, &MainWindow::handleHotkey);
}

// Takes things down so that no callback reaches a part already gone: the event filter and the hot
// keys first, then the threads that report to this window, then the sign-in library's observer,
// and the separate windows last.
MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    Hotkeys::instance()->unregisterAll();
    stopCaptureThreads();
    stopAudioCaptureThread();
    stopPostProcessThread();
    // The library keeps a plain pointer to its observer: unregistered first,
    // so that no late callback reaches it once deleted.
    if (webServicesUIManager && webServicesObserver)
        webServicesUIManager->RemoveObserver(webServicesObserver);
    delete webServicesObserver;
    webServicesObserver = nullptr;
    delete loginStateEmitter;
    loginStateEmitter = nullptr;
    webServicesUIManager = nullptr;
    // Both were created without a parent, so no other object deletes them.
    delete uploadsWindow;
    delete regionSelector;
}

void MainWindow::createCentralWidgets()
{
    // The guide, recording and steps widgets go into this column, one above
    // the other; until they exist it only gives the window its width.
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    auto *central = new CentralWidget(this);
    central->setLayout(column);
    createGuideWidget(column);
    central->setMinimumSize(300, 200);
    setCentralWidget(central);
}

// Takes the three keys from the stored preferences. Besides the constructor, openPreferences calls
// this, since it gives up all keys while its dialog is open.
void MainWindow::registerHotkeys()
{
    // A key that cannot be had simply does not work; nothing is reported.
    Preferences preferences;
    Hotkeys *hotkeys = Hotkeys::instance();
    hotkeys->registerHotkey(Hotkeys::RecordOrPause, preferences.recordPauseHotkey(), this);
    hotkeys->registerHotkey(Hotkeys::Stop, preferences.stopHotkey(), this);
    hotkeys->registerHotkey(Hotkeys::Screenshot, preferences.screenshotHotkey(), this);
}

// Derives the state from the flags. Neither recording nor ready to record is the time between a
// stop and the end of its completion work, reported as Finishing.
MainWindow::RecordingState MainWindow::recordingState() const
{
    if (recording) {
        if (!paused)
            return RecordingState::Recording;
        return pausedAutomatically ? RecordingState::PausedAutomatically : RecordingState::Paused;
    }
    return isReadyToRecord ? RecordingState::Idle : RecordingState::Finishing;
}

// The first key serves three actions: it starts when idle, resumes from the user's own pause, and
// pauses in the remaining cases. An automatic pause belongs to the last group, where
// pauseRecording turns it into the user's own.
void MainWindow::handleHotkey(int id)
{
    switch (id) {
    case Hotkeys::RecordOrPause:
        if (!recording) {
            // Done before the start, since startRecording(0) names no process and so records the
            // target that the widget holds.
            if (recordingWidget)
                recordingWidget->refreshApplications();
            startRecording(0); // refused while finishing
        }
        else if (paused && !pausedAutomatically)
            resumeRecording(false);
        else
            pauseRecording(false);
        break;
    case Hotkeys::Stop:
        stopRecording(ErrorCodes::RecordingStopped);
        break;
    case Hotkeys::Screenshot:
        takeScreenshot(true);
        break;
    default:
        break;
    }
}

// Wires the clients' requests to the window, and the window's changes of state back to them and to
// the waypoint store. The server is only built here; the constructor lets it listen later.
void MainWindow::createServer()
{
    server = new Server(this);
    server->mainWindow = this;
    connect(server, &Server::showWindow, this, &MainWindow::showWindow);
    connect(server, &Server::hideWindow, this, &MainWindow::hideWindow);
    connect(server, &Server::openWebsite, this, &MainWindow::openWebsite);
    connect(server, &Server::openFAQ, this, &MainWindow::openFAQ);
    connect(server, &Server::selectApplication, this, &MainWindow::selectApplication);
    // The origin travels with the request, so that questions and warnings meant for a user at the
    // screen can be left out for a client.
    connect(server, &Server::startRecording, this,
            [this](WindowSystemResources::PID pid) { requestStartRecording(pid, RequestOrigin::Server); });
    // A client's pause is never automatic; its stop is a normal stop.
    connect(server, &Server::pauseRecording, this, [this] { pauseRecording(false); });
    connect(server, &Server::resumeRecording, this, [this] { requestResumeRecording(false, RequestOrigin::Server); });
    connect(server, &Server::stopRecording, this, [this] { stopRecording(ErrorCodes::RecordingStopped); });
    connect(this, &MainWindow::readyToRecord, server, &Server::readyToRecord);
    connect(this, &MainWindow::recordingStarted, server, &Server::recordingStarted);
    connect(this, &MainWindow::recordingPaused, server, &Server::recordingPaused);
    connect(this, &MainWindow::recordingResumed, server, &Server::recordingResumed);
    connect(this, &MainWindow::recordingStopped, server, &Server::recordingStopped);

    // The store is told directly, in this thread: reports and records travel
    // by pointer and are read during the call only.
    waypoints = new Waypoints(this);
    connect(server, &Server::clientConnected, waypoints, &Waypoints::clientConnected, Qt::DirectConnection);
    connect(server, qOverload<Client *>(&Server::clientDisconnected), waypoints, &Waypoints::clientDisconnected, Qt::DirectConnection);
    connect(server, &Server::clientReportedWaypoint, waypoints, &Waypoints::clientReportedWaypoint, Qt::DirectConnection);
    connect(this, &MainWindow::recordingPaused, waypoints, &Waypoints::recordingPaused, Qt::DirectConnection);
    connect(this, &MainWindow::recordingResumed, waypoints, &Waypoints::recordingResumed, Qt::DirectConnection);
    connect(this, &MainWindow::recordingStopped, waypoints, &Waypoints::recordingStopped, Qt::DirectConnection);
    connect(this, &MainWindow::recordingCompleted, waypoints, &Waypoints::recordingCompleted, Qt::DirectConnection);
}

// Needs the server and the waypoint store from createServer, as both are connected here.
void MainWindow::createRecordingWidget(QLayout *column)
{
    // The widget drives the application watcher and relays its
    // announcements; the store hears of the application in front from it.
    recordingWidget = new RecordingWidget(this);
    column->addWidget(recordingWidget);
    // Until the user signs in or postpones it, the guide stands in its place.
    recordingWidget->hide();
    // The lambdas call with default arguments, which a connection straight to the member function
    // could not supply.
    connect(recordingWidget, &RecordingWidget::record, this, [this] { startRecording(); });
    connect(recordingWidget, &RecordingWidget::pause, this, [this] { pauseRecording(); });
    connect(recordingWidget, &RecordingWidget::resume, this, [this] { resumeRecording(); });
    connect(recordingWidget, &RecordingWidget::stop, this, [this] { stopRecording(); });
    connect(recordingWidget, &RecordingWidget::recordAudioChanged, this, &MainWindow::recordAudioChanged);
    connect(recordingWidget, &RecordingWidget::selectCaptureRegion, this, &MainWindow::selectCaptureRegion);
    // Direct, because the information comes as a pointer that a queued call could find gone. Slots
    // run in the order of connection, so a pause or resume caused by the change reaches the store
    // before the change itself does.
    connect(recordingWidget, &RecordingWidget::fgApplicationChanged, this, &MainWindow::foregroundApplicationChanged,
            Qt::DirectConnection);
    connect(recordingWidget, &RecordingWidget::fgApplicationChanged, waypoints,
            &Waypoints::foregroundApplicationChanged, Qt::DirectConnection);
    connect(recordingWidget, &RecordingWidget::fgWindowGeometryChanged, this, &MainWindow::foregroundGeometryChanged);
    connect(recordingWidget, &RecordingWidget::recordingErrorDetected, this, &MainWindow::pauseRecordingForError);
    connect(this, &MainWindow::readyToRecord, recordingWidget, &RecordingWidget::readyToRecord);
    connect(this, &MainWindow::recordingStarted, recordingWidget, &RecordingWidget::recordingStarted);
    connect(this, &MainWindow::recordingPaused, recordingWidget, &RecordingWidget::recordingPaused);
    connect(this, &MainWindow::recordingResumed, recordingWidget, &RecordingWidget::recordingResumed);
    connect(this, &MainWindow::recordingStopped, recordingWidget, &RecordingWidget::recordingStopped);
    connect(server, &Server::clientConnected, recordingWidget, &RecordingWidget::clientConnected,
            Qt::DirectConnection);
    connect(server, qOverload<Client *>(&Server::clientDisconnected), recordingWidget,
            &RecordingWidget::clientDisconnected, Qt::DirectConnection);
}

void MainWindow::writeLog(const QString &message)
{
    if (log)
        log->write(message);
}

// Shows a message without waiting for it: the box is not modal, deletes itself when closed, and
// the caller carries on at once. For the same reason it does not count as an active modal widget,
// which would hold back later requests.
void MainWindow::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text,
                             const QString &informativeText)
{
    // Line breaks become spaces, so that one message stays one line in the log.
    writeLog(QStringList{title, text, informativeText}.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, this);
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void MainWindow::openWebsite()
{
    writeLog(QStringLiteral("Request: open website"));
    WebUrls::instance()->openUrl(WebUrls::Home);
}

void MainWindow::openFAQ()
{
    writeLog(QStringLiteral("Request: open FAQ"));
    WebUrls::instance()->openUrl(WebUrls::FAQ);
}

void MainWindow::openFeedback()
{
    writeLog(QStringLiteral("Request: open feedback"));
    WebUrls::instance()->openUrl(WebUrls::Feedback);
}

void MainWindow::selectApplication(WindowSystemResources::PID pid)
{
    writeLog(QStringLiteral("Request: select application %1").arg(pid));
    recordingWidget->selectTargetByPID(pid);
}

// ---- The recording target ----------------------------------------------

bool MainWindow::isWindowTarget() const
{
    return recordingWidget && recordingWidget->isWindowTarget();
}

bool MainWindow::isRegionTarget() const
{
    // Without a recording widget the whole primary screen is the target, and that counts as a
    // region.
    return recordingWidget ? recordingWidget->isRegionTarget() : true;
}

bool MainWindow::hasValidTarget() const
{
    return recordingWidget ? recordingWidget->hasValidTarget() : recordingGeometry().isValid();
}

WindowSystemResources::WindowHandle MainWindow::targetWindow() const
{
    // 0 stands for no window; the callers test for it before they use the handle.
    return recordingWidget ? recordingWidget->targetWindow() : 0;
}

QRect MainWindow::recordingGeometry() const
{
    if (recordingWidget)
        return recordingWidget->recordingGeometry();
    // Reached without a recording widget only. With no screen either, the rectangle is invalid,
    // and hasValidTarget then refuses the start.
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// ---- Starting -----------------------------------------------------------

void MainWindow::startRecording(WindowSystemResources::PID pid)
{
    requestStartRecording(pid, RequestOrigin::Other);
}

// Tests a start request step by step and, if nothing stands in the way, hands over to
// initRecording. Refusals because of the current state are written to the log at most; a target
// that hangs or is not valid is told to the user. The origin decides which of these steps may
// speak up.
void MainWindow::requestStartRecording(WindowSystemResources::PID pid, RequestOrigin origin)
{
    writeLog(QStringLiteral("Request: start recording (process %1)").arg(pid));
    // The time after a stop counts as not ready, so a second recording cannot begin before the
    // first has been packaged.
    if (recording || !isReadyToRecord || exiting)
        return;
    // A client's request never waits on a dialog of the user's: the server's
    // other clients would wait with it.
    const bool fromServer = origin == RequestOrigin::Server;
    // An open dialog blocks the start. A request by the user at least brings it forward, so that
    // the reason can be seen.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (!fromServer) {
            modal->activateWindow();
            modal->raise();
        }
        return;
    }
    if (regionSelector && regionSelector->isActive())
        return;
    // Asked to record: the recording strip takes the guide's place, as after
    // "Later", so that its target list is live.
    if (recordingWidget && recordingWidget->isHidden())
        showRecordingLayout();

    // The target: a client's process in window mode, else what the user chose.
    WindowSystemResources::WindowHandle window = 0;
    // In region mode a given process is ignored, and the chosen region is recorded.
    if (pid != 0 && isWindowTarget()) {
        window = recordingWidget->selectTargetByPID(pid);
    } else {
        if (origin == RequestOrigin::TrayRecord && recordingWidget)
            recordingWidget->refreshApplications();
        window = targetWindow();
    }

    // A client's start goes on without this check; the test for a valid target below applies to it
    // too.
    if (!fromServer && window && WindowSystemResources::isWindowHung(window, hungWindowTimeoutMs)) {
        showMessage(QMessageBox::Critical, tr("Recording Error"),
                    tr("Sorry, recording failed because the target window is not responding."));
        return;
    }
    if (window && (origin == RequestOrigin::TrayRecord || origin == RequestOrigin::TrayResume))
        activateWindow();
    if (!hasValidTarget()) {
        showMessage(QMessageBox::Critical, tr("Recording Error"),
                    tr("Sorry, recording failed because a valid\nrecording target could not be found"));
        return;
    }
    // Set around this one call: the confirm functions inside it read the origin to leave out their
    // questions for a client. It is put back afterwards, so that nothing later acts on an old
    // value.
    startOrigin = origin;
    initRecording();
    startOrigin = RequestOrigin::Other;
}

// Tells whether the start may go on. A user who gets the warning has to start again, however the
// box was closed; with the check box ticked and Ok pressed, that next start passes without a
// question. A client's start is logged and goes on.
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

// Names the folder after the second in which the recording starts. If the name is taken, a counter
// is added: a second recording in the same second gets " (1)" after the name, a third " (2)". An
// empty result means that the folder could not be made.
QString MainWindow::makeSessionFolder(const QDateTime &start) const
{
    const QDir dataDir = Preferences().localDataDir();
    const QString base = start.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    QString name = base;
    for (int counter = 1; QFileInfo::exists(dataDir.filePath(name)); ++counter)
        name = QStringLiteral("%1 (%2)").arg(base).arg(counter);
    const QString path = dataDir.absoluteFilePath(name);
    // mkpath makes missing parents too, so the data folder itself need not exist yet.
    if (!QDir().mkpath(path))
        return QString();
    return path;
}

// Starts a recording whose target has been accepted: space and questions first, then the session
// folder, then the threads, and only once those are up the change of state and the signal that
// sets them to work. An early return leaves the window ready to record, with the settings entry
// enabled.
void MainWindow::initRecording()
{
    // Measured afresh, because checkRecordingSpace only reads the flag that this call sets.
    reportRecordingSpaceAvailable();
    if (!checkRecordingSpace(true))
        return;
    if (!confirmDesktopComposition())
        return;
    confirmAspectRatio();

    // One reading of the clock serves both the folder's name here and the date of the package
    // later.
    startDateTime = QDateTime::currentDateTime();
    sessionFolderPath = makeSessionFolder(startDateTime);
    if (sessionFolderPath.isEmpty()) {
        const QString dataDir = QDir::toNativeSeparators(Preferences().localDataDir().absolutePath());
        showMessage(QMessageBox::Critical, tr("Recording Error"),
                    tr("Recording failed as the local data\nlocation:\n\"%1\"\nis not writable.\n\nPlease select a "
                       "different folder\nin Preferences.")
                        .arg(dataDir));
        return;
    }
    writeLog(QStringLiteral("Recording into %1").arg(sessionFolderPath));

    // The post-processor suspends while a recording runs (once processing exists).
    const QRect region = recordingGeometry();
    // Stays disabled until stopRecording, or until the failed start below enables it again, so
    // that preferences do not change under a running recording.
    if (settingsAction)
        settingsAction->setEnabled(false);
    // In window mode an empty rectangle is stored, which replaces the region of an earlier
    // recording.
    Preferences().setLastUsedCaptureRegion(isRegionTarget() ? region : QRect());

    const QDir folder(sessionFolderPath);
    if (!initCaptureThreads(folder, region)) {
        // Nothing was recorded: the folder made for this start goes with
        // whatever a late thread left in it.
        QDir(sessionFolderPath).removeRecursively();
        if (settingsAction)
            settingsAction->setEnabled(true);
        showMessage(QMessageBox::Critical, tr("Recording Error"),
                    tr("Sorry, recording failed because the capture could not be started.\n"
                       "Please try again."));
        return;
    }
    // The store gets its folder before recordingStarted is called on it below.
    waypoints->setDirectoryPath(sessionFolderPath);

    // The flags change before the signal goes out, so that its receivers already find a recording
    // running.
    enterRecordingState();
    if (inputCaptureThread)
        inputCaptureThread->initInputCapture(folder);
    initAudioRecording(folder);

    // A window inside the recorded region would be recorded too.
    if (isRegionTarget() && isVisible() && frameGeometry().intersects(region)) {
        // Saved before minimising, while the window still stands where the user put it.
        saveWindowPosition();
        showMinimized();
    }

    // The store is called directly and ahead of the signal, so that it has begun before the
    // signal's receivers can cause anything to be recorded in it.
    waypoints->recordingStarted();
    if (stepsWidget && stepsWidget->isVisible()) {
        stepsWidget->reset();
        stepsWidget->hide();
    }
    // This sets the capture going: the screen and input threads have been running idle and are
    // connected to this signal.
    emit recordingStarted();

    if (isVisible())
        saveWindowPosition();
    updateRecordingDuration();
    updateWindowTitle();
    updateTrayIcon();
}

// Offers to adjust the target window to 16x10 before the capture begins. It cannot refuse the
// start: Ignore, Fix and closing the box all lead on to the recording.
void MainWindow::confirmAspectRatio()
{
    Preferences preferences;
    if (!preferences.showAspectRatioDialog() || !recordingWidget || !recordingWidget->targetNeedsAspectRatioFix())
        return;
    // A client's start does not wait for the user's answer.
    if (startOrigin == RequestOrigin::Server)
        return;
    QMessageBox box(QMessageBox::Warning, tr("Recording Aspect Ratio"),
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
    box.setMinimumSize(300, 200);
    box.exec();
    if (box.clickedButton() == fix)
        recordingWidget->adjustAspectRatio();
    TimeUtils::sleep(100);
    // Here the tick counts whichever way the box was closed, not just with one particular button.
    if (dontShow->isChecked())
        preferences.setShowAspectRatioDialog(false);
}

// Clears the figures of the last recording and turns the flags from idle to recording.
// completionPending is set so that joinCaptureCompletion later does its work once for this
// recording.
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
    // The time starts here, together with the state, and not with the first captured picture.
    elapsedTimer.start();
    recordingTimerObject->start(recordingTimerMs);
    if (recordingWidget)
        recordingWidget->recordingAboutToStart();
}

// ---- Pausing, resuming, stopping ---------------------------------------

void MainWindow::pauseRecording(bool automatic)
{
    // A pause is a flag and a signal, which the capture threads, the waypoint store and the
    // widgets follow. The automatic kind can be ended again by the program itself; one made by the
    // user waits for the user.
    writeLog(QStringLiteral("Request: pause recording%1").arg(automatic ? QStringLiteral(" (automatic)") : QString()));
    if (!recording)
        return;
    if (paused) {
        // The user takes over an automatic pause: it is no longer resumed
        // automatically.
        if (pausedAutomatically && !automatic) {
            pausedAutomatically = false;
            // Listeners can therefore hear recordingPaused twice without a resume between; the
            // second time it carries false and tells that the kind of pause has changed.
            emit recordingPaused(false);
        }
    } else {
        paused = true;
        pausedAutomatically = automatic;
        // restart returns the length of the stretch that ends here and sets the timer to zero.
        // Resuming restarts it once more, so the pause is not counted: 5 s recorded, 20 s paused
        // and 3 s recorded give 8 s.
        accumulatedMs += elapsedTimer.restart();
        recordingTimerObject->stop();
        emit recordingPaused(automatic);
    }
    // With no room left this can stop the recording, and the calls below then show the stopped
    // state.
    reportRecordingSpaceAvailable();
    updateRecordingDuration();
    updateWindowTitle();
    updateTrayIcon();
}

// Pauses after an error met while recording, and says why. As the pause is automatic, a later
// change in front or of the window's geometry can end it. NoError and RecordingStopped pause
// without a message.
void MainWindow::pauseRecordingForError(ErrorCodes::ErrorCode code)
{
    // While paused, further errors are passed over, so a row of them gives a single message.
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

// Ends a pause if nothing speaks against it: the user's own pause when the request is automatic,
// missing space, an open dialog or, for an automatic request in window mode, a target that is not
// valid. Automatic and client requests are refused without a dialog.
void MainWindow::requestResumeRecording(bool automatic, RequestOrigin origin)
{
    writeLog(QStringLiteral("Request: resume recording%1").arg(automatic ? QStringLiteral(" (automatic)") : QString()));
    if (!recording || !paused)
        return;
    // Only the user ends a pause the user made.
    if (automatic && !pausedAutomatically)
        return;
    // This reads the result of the last estimate, so a known shortage ends the request at once. A
    // new estimate follows below, before the capture goes on.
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
    // There is some room left, or the recording would have been stopped just above, but less than
    // the 60 s needed. The recording is completed now instead of being left in its pause.
    if (!spaceAvailable) {
        stopRecording(ErrorCodes::RecordingStopped);
        return;
    }
    if (automatic && !isRegionTarget() && !hasValidTarget())
        return;

    paused = false;
    pausedAutomatically = false;
    // An automatic resume follows from what the user did with the windows, so it leaves them as
    // they are.
    if (!automatic) {
        if (origin == RequestOrigin::TrayResume)
            showWindow();
        else if (const WindowSystemResources::WindowHandle window = targetWindow())
            WindowSystemResources::raiseWindow(window);
        // Without a target window the windows stay as they are: the desktop
        // is not brought forward, since on this window system that would
        // hide every window of the recorded screen.
    }
    elapsedTimer.restart();
    recordingTimerObject->start(recordingTimerMs);
    emit recordingResumed();
    updateRecordingDuration();
    updateWindowTitle();
    updateTrayIcon();
}

// Ends the capture and returns without waiting: the files arrive later through the completion
// slots, and until these are done the state is Finishing. The code given goes out with the signal;
// the one that the screen thread reports back decides between completion and failure.
void MainWindow::stopRecording(ErrorCodes::ErrorCode code)
{
    writeLog(QStringLiteral("Request: stop recording (code %1)").arg(code));
    if (!recording)
        return;
    // An open dialog holds back the stop, whoever asked for it, and is brought forward instead.
    // The recording goes on in its present state.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->activateWindow();
        modal->raise();
        return;
    }
    // Only a running stretch is added here; a paused recording added its last one when it was
    // paused.
    if (!paused && elapsedTimer.isValid())
        accumulatedMs += elapsedTimer.elapsed();
    isReadyToRecord = false;
    // Cleared before the signal: the space check connected to it would otherwise find a recording
    // still running and, with an estimate of 0 s, ask for a stop again.
    recording = false;
    paused = false;
    pausedAutomatically = false;
    recordingTimerObject->stop();

    // The statistics are saved and the space estimate renewed on this signal.
    emit recordingStopped(code);

    updateRecordingDuration();
    updateWindowTitle();
    updateTrayIcon();
    if (settingsAction)
        settingsAction->setEnabled(true);
    // During an exit the window has been hidden on purpose and must stay so.
    if (!exitAfterStop)
        showWindow();
}

// The finished stretches plus the one now running. After a stop the sum stays readable until the
// next recording sets it to 0.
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
    // The steps widget shows it too once it exists.
}


// ---- Automatic pause and resume ---------------------------------------

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the application object, this filter sees the events of all objects in the GUI
    // thread. Those that matter here are the ones sent to the application object itself.
    if (watched == qApp) {
        if (event->type() == QEvent::ApplicationActivate) {
            applicationActive = true;
            // Working in the recorder must not be recorded.
            if (recording && isRegionTarget() && !paused)
                pauseRecording(true);
            // While the recorder is in front, the outline shows the chosen region; it is taken
            // away again on deactivation when nothing is being recorded.
            if (recordingWidget && !recordingWidget->isBorderDisabled())
                recordingWidget->showCaptureRegionPreview();
            // The upload manager sends its owed notifications here once it exists.
            return true;
        }
        if (event->type() == QEvent::ApplicationDeactivate) {
            applicationActive = false;
            // Ends an automatic pause only, and in region mode only; in window mode
            // foregroundApplicationChanged decides about the resume.
            if (recording && isRegionTarget() && paused && pausedAutomatically)
                resumeRecording(true);
            else if (!recording && recordingWidget)
                recordingWidget->hideCaptureRegionPreview();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The counterpart of the activation events for window mode: the recorder itself in front pauses
// the recording, and another application in front ends an automatic pause. A pause made by the
// user stays.
void MainWindow::foregroundApplicationChanged(const ApplicationInfo *info)
{
    if (!info || !recording || isRegionTarget())
        return;
    if (!paused && info->isSelf)
        pauseRecording(true);
    else if (paused && pausedAutomatically && !info->isSelf)
        resumeRecording(true);
}

// In window mode, pauses while the window in front has an empty rectangle and resumes an automatic
// pause when it has an area again.
void MainWindow::foregroundGeometryChanged(QRect rect)
{
    if (isRegionTarget())
        return;
    // The right edge of a QRect is left + width - 1. A default rectangle therefore has left 0 and
    // right -1 and fails, while one that is a single pixel wide has both edges equal and passes.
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
    // A report replaces the one before, so the figures are running totals. The bytes are taken
    // over only with a valid time, which keeps the two numbers from one and the same report.
    if (toMilliseconds(seconds, videoMilliseconds))
        videoBytes = bytes;
}

void MainWindow::updateAudioRecordingStats(quint64 bytes, float seconds)
{
    if (toMilliseconds(seconds, audioMilliseconds))
        audioBytes = bytes;
}

// Turns the free bytes into seconds of recording, shows them, sets spaceAvailable and acts on the
// result: it stops a recording at 0 s, warns the user, and holds back or releases processing and
// uploads. Functions that go by spaceAvailable read the outcome of the latest call.
void MainWindow::reportRecordingSpaceAvailable()
{
    Preferences preferences;
    // A data folder that is not there yet is made first, so that the query has a folder to
    // measure. During a recording it is not touched.
    if (!recording && !preferences.localDataDir().exists())
        QDir().mkpath(preferences.localDataPath());
    const quint64 available = recordingSpaceQuery(preferences.localDataDir());

    // The current recording's rate so far, blended with the assumption.
    quint64 rate = ((videoBytes + assumedVideoBytes) / (videoMilliseconds + assumedVideoMilliseconds)) * 1000;
    // The rate above is divided before it is multiplied, in whole bytes per millisecond: with
    // nothing recorded yet, 314,572,800 / 300,000 gives 1048, so 1,048,000 bytes per second, and
    // 1,092,100 with sound.
    if (preferences.recordAudio())
        rate += audioBytesPerSecond;
    if (rate == 0 && available > 0) {
        // Figures that give no rate give no estimate: neither a refusal nor
        // a stop, and the widget shows the time as unknown.
        writeLog(QStringLiteral("Recording space: no estimate (%1 bytes free, no byte rate)").arg(available));
        // spaceAvailable keeps its earlier value on this path.
        recordingWidget->setRecordingTimeAvailable(-1);
        return;
    }
    // A rate of 0 gets this far only when no byte is free, and then counts as 0 s. Otherwise
    // 6,000,000,000 free bytes at 1,048,000 per second give 5725 s.
    const quint64 seconds = rate ? available / rate : 0;
    // Capped at the largest int, since a big disk and a low rate could otherwise turn into a
    // negative time.
    recordingWidget->setRecordingTimeAvailable(int(qMin<quint64>(seconds, quint64(std::numeric_limits<int>::max()))));

    // At 1,048,000 bytes per second the 60 s needed come to 62,880,000 bytes.
    spaceAvailable = seconds >= minimumRecordingSeconds;
    if (!spaceAvailable)
        recordingWidget->showErrorStatus(tr("You need 6GB of disk space to record"));

    if (recording && seconds == 0) {
        showTrayMessage(tr("Vidorra has stopped recording"), tr("There is no more recording space available."),
                        QSystemTrayIcon::Warning, spaceMessageMs);
        // Set before the stop, because the signal sent by stopRecording runs this function again.
        // That inner call finds no recording and no space, and without the flag it would show the
        // second message right after the first.
        noSpaceNotified = true;
        stopRecording(ErrorCodes::RecordingStopped);
    } else if (!spaceAvailable) {
        if (!noSpaceNotified)
            showTrayMessage(tr("Vidorra can't start recording"), tr("There is no recording space available."),
                            QSystemTrayIcon::Warning, spaceMessageMs);
        noSpaceNotified = true;
    } else if (seconds < lowSpaceSeconds) {
        // The two flags make a warning appear once. Rising from below 60 s to under 300 s clears
        // the no-space flag, so a new fall is reported again; at 300 s and more both are cleared.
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
        // resumeProcessing itself refuses while a recording runs or a package is in work, so it
        // can be called here without a test.
        resumeProcessing();
    } else {
        uploadManager->setNeedsMoreSpace();
        pauseProcessing();
    }
}

// Reads the flag of the last estimate and measures nothing itself; a caller that needs fresh
// figures calls reportRecordingSpaceAvailable first.
bool MainWindow::checkRecordingSpace(bool showMessage)
{
    // The parameter hides the member function of the same name, hence the class name in front of
    // the call.
    if (!spaceAvailable && showMessage)
        MainWindow::showMessage(QMessageBox::Critical, tr("Vidorra"), tr("Unable to record"),
                                tr("Sorry, not enough disk space to record."));
    return spaceAvailable;
}

// Adds the finished recording's figures to the stored lifetime sums and sets them to 0, so that a
// second call would add nothing. The figures and statisticsKeys are matched by index, so their
// orders must be changed together.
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

// The log line and the signal are made even when there is no notifier to show the message.
void MainWindow::showTrayMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                                 int durationMs)
{
    writeLog(QStringLiteral("Tray message: %1 - %2").arg(title, text));
    if (trayNotifier)
        trayNotifier->showMessage(title, text, icon, durationMs);
    emit trayMessageShown(title, text);
}

// Screenshots and the capture region ------------------------------------------

void MainWindow::hideForSelection()
{
    // True only when this very call hid the window. One that was hidden or minimised before stays
    // so after the selection, and so does one that hideWindow refused to hide because of a dialog.
    hiddenForSelection = isVisible() && !isMinimized() && hideWindow();
}

void MainWindow::showAfterSelection()
{
    if (!hiddenForSelection)
        return;
    hiddenForSelection = false;
    showWindow();
}

// Sets up the shared selector for either use, then opens it and returns. The outcome comes later
// through screenRegionSelected or screenRegionCanceled, so every setting that differs between the
// two uses is made anew here.
void MainWindow::startSelection(bool includeCursor, bool screenshot, const QSize &aspectRatio,
                                const QSize &minimumSize)
{
    // The window goes first, so that it does not cover what the user wants to pick.
    hideForSelection();
    regionSelector->setIncludeCursor(includeCursor);
    regionSelector->setFlashOnAccept(screenshot);
    regionSelector->setSnapEnabled(true);
    regionSelector->setSnapAspectRatio(aspectRatio);
    regionSelector->setMinimumSelectionSize(minimumSize);
    regionSelector->selectRegion();
}

// Not during a recording. A screenshot asked for by key includes the cursor, one asked for from
// the menu does not.
void MainWindow::takeScreenshot(bool fromHotkey)
{
    if (recording || !regionSelector || regionSelector->isActive())
        return;
    recordingWidget->closeCaptureRegionPreview();
    startSelection(fromHotkey, true, QSize(1, 1), QSize(16, 16));
}

void MainWindow::selectCaptureRegion()
{
    if (!regionSelector || regionSelector->isActive())
        return;
    // Both uses of the selector answer through the same two slots, which read this flag to tell
    // them apart and clear it.
    selectingRecordingRegion = true;
    // The minimum of 160x100 has the same 16:10 shape that the selection snaps to.
    startSelection(false, false, QSize(16, 10), QSize(160, 100));
}

void MainWindow::screenRegionSelected(QRect rect)
{
    if (selectingRecordingRegion) {
        selectingRecordingRegion = false;
        recordingWidget->staticRegionSelected(rect);
        showAfterSelection();
        return;
    }
    showAfterSelection();
    const QPixmap image = regionSelector ? regionSelector->grabRegion(rect) : QPixmap();
    // Without a picture the clipboard keeps what it had.
    if (image.isNull())
        return;
    // The toolkit serves the CLIPBOARD selection for as long as the recorder runs.
    QGuiApplication::clipboard()->setPixmap(image, QClipboard::Clipboard);
    writeLog(QStringLiteral("Screenshot of %1x%2 copied to the clipboard").arg(image.width()).arg(image.height()));
    if (!Preferences().showScreenshotDialog())
        return;
    // The question below is attached to this window, which may have been hidden or minimised
    // before the selection and was then left so.
    if (!isVisible() || isMinimized())
        showWindow();
    const DontShowAgainQuestion::Answer answer = DontShowAgainQuestion::ask(
        this, QMessageBox::Information, tr("Take Screenshot"),
        tr("Your image has been copied to the\nclipboard and is ready to be pasted\ninto another "
           "application.\n\n(Hint: use Edit > Paste or\nPress %1 V)")
            .arg(QStringLiteral("%1 +").arg(keyboardModifierName(Qt::ControlModifier))),
        QMessageBox::Ok);
    // The tick counts together with Ok only; closing the box in another way changes no preference.
    if (answer.button == QMessageBox::Ok && answer.dontShowAgain)
        Preferences().setShowScreenshotDialog(false);
}

void MainWindow::screenRegionCanceled()
{
    if (selectingRecordingRegion) {
        selectingRecordingRegion = false;
        recordingWidget->staticRegionSelectionCanceled();
    }
    showAfterSelection();
}

// ---- Processing and upload hand-off ---------------------------------------

void MainWindow::createUploadManager()
{
    uploadManager = new UploadManager(this);
    connect(uploadManager, &UploadManager::packageAboutToBeRemoved, this, &MainWindow::packageAboutToBeRemoved);
    connect(uploadManager, &UploadManager::packageRemoved, this, &MainWindow::packageRemoved);
    connect(uploadManager, qOverload<UploadPackage *>(&UploadManager::packageRepaired), this,
            &MainWindow::packageRepaired);
    connect(uploadManager, &UploadManager::packageUploadCompleted, this, &MainWindow::packageUploadCompleted);
    connect(uploadManager, &UploadManager::packageUploadFailed, this, &MainWindow::packageUploadFailed);
    connect(uploadManager, &UploadManager::beginProcessing, this, &MainWindow::beginProcessing);
    connect(loginStateEmitter, &LoginStateEmitter::loginStateChanged, uploadManager,
            &UploadManager::signInStateChanged);
    connect(this, &MainWindow::proxySettingsChanged, uploadManager, &UploadManager::proxySettingsChanged);
    // Docks and task managers show the work under way on the window's button.
    connect(uploadManager, &UploadManager::packageChanged, this, &MainWindow::showPackageProgress);
    connect(uploadManager, &UploadManager::uploadingPaused, this, &MainWindow::pauseProcessing);
    connect(uploadManager, &UploadManager::uploadingResumed, this, &MainWindow::resumeProcessing);

    uploadsWindow = new UploadsWindow(nullptr, uploadManager->isUploadingPaused());
    uploadsWindow->setWindowIcon(windowIcon());
    uploadsWindow->attach(uploadManager);
    connect(uploadsWindow, &UploadsWindow::removePackage, this, &MainWindow::removePackage);
    connect(uploadsWindow, &UploadsWindow::emailPackageLink, this, &MainWindow::emailPackageLink);
    connect(uploadsWindow, &UploadsWindow::shareWithUsers, this, &MainWindow::shareWithUsers);
    connect(this, &MainWindow::recordingStarted, uploadsWindow, &UploadsWindow::recordingStarted);
    connect(this, &MainWindow::recordingStopped, uploadsWindow, &UploadsWindow::recordingStopped);

    // A recording holds processing back; its end (the window is ready to
    // record again) lets it go on, once the recording's own work is done.
    connect(this, &MainWindow::recordingStarted, this, &MainWindow::pauseProcessing);
    connect(this, &MainWindow::readyToRecord, this, &MainWindow::resumeProcessing, Qt::QueuedConnection);

    // Work left over from an earlier run is taken up from the event loop, after the constructor
    // has returned.
    QTimer::singleShot(startUpDelayMs, this, &MainWindow::resumeProcessing);
    QTimer::singleShot(startUpDelayMs, uploadManager, &UploadManager::uploadQueuedPackage);
    QTimer::singleShot(startUpDelayMs, uploadManager, &UploadManager::sendPackageUserNotifications);
}

void MainWindow::createStepsWidget()
{
    stepsWidget = new StepsWidget;
    stepsWidget->hide();
    // Adding the widget to the layout also gives it a parent, which from then on owns it.
    if (QLayout *column = centralWidget() ? centralWidget()->layout() : nullptr)
        column->addWidget(stepsWidget);
    connect(this, &MainWindow::readyToRecord, stepsWidget, &StepsWidget::readyToRecord);
    connect(this, &MainWindow::recordingStarted, stepsWidget, &StepsWidget::recordingStarted);
    connect(this, &MainWindow::recordingPaused, stepsWidget, &StepsWidget::recordingPaused);
    connect(this, &MainWindow::recordingResumed, stepsWidget, &StepsWidget::recordingResumed);
    connect(this, &MainWindow::recordingStopped, stepsWidget, &StepsWidget::recordingStopped);
    connect(this, &MainWindow::recordingCompleted, stepsWidget, &StepsWidget::recordingCompleted);
    connect(stepsWidget, &StepsWidget::emailPackageLink, this, &MainWindow::emailPackageLink);
    connect(stepsWidget, &StepsWidget::shareWithUsers, this, &MainWindow::shareWithUsers);
    connect(stepsWidget, &StepsWidget::showPackageDetails, this, &MainWindow::openUploads);
    connect(uploadManager, &UploadManager::packageChanged, stepsWidget, &StepsWidget::packageChanged);
    connect(uploadManager, &UploadManager::packageRemoved, stepsWidget, &StepsWidget::packageRemoved);
    connect(uploadManager, &UploadManager::uploadingPaused, stepsWidget, &StepsWidget::uploadingPaused);
    connect(uploadManager, &UploadManager::uploadingResumed, stepsWidget, &StepsWidget::uploadingResumed);
    // The widget was made after these states had been set, so it has missed their signals; hot
    // keys, upload pause and sign-in are handed to it once by hand.
    stepsWidget->hotkeysChanged();
    stepsWidget->setUploadingPaused(uploadManager->isUploadingPaused());
    stepsWidget->setSignedIn(uploadManager->isSignedIn());
}

// Asked before the user is told about a package: one that the steps widget is showing needs no
// upload notice, and its removal has to clear that widget.
bool MainWindow::stepsWidgetShows(const UploadPackage *package) const
{
    return stepsWidget && stepsWidget->isVisible() && stepsWidget->package() == package;
}

// The one entry to post-processing: it takes the next package and goes on from that package's
// state. It does nothing while a recording runs, the program exits or another package is in work,
// so whatever may have cleared the way can simply call it.
void MainWindow::resumeProcessing()
{
    if (recording || exiting || waitingForProcessingStart || processingPackage || !uploadManager)
        return;
    UploadPackage *package = uploadManager->nextPackageToProcess();
    if (!package)
        return;
    if (uploadManager->isUploadingPaused()) {
        // Shown as being processed; it continues when uploading resumes.
        if (package->state() == UploadPackage::readyToProcess)
            package->setState(UploadPackage::processing);
        return;
    }
    switch (package->state()) {
    case UploadPackage::readyToProcess:
        package->setState(UploadPackage::processing);
        // Set before videoPostProcessInit, which works on this member. It also marks the processor
        // as busy until a completion, suspension or error clears it.
        processingPackage = package;
        videoPostProcessInit();
        break;
    // Already marked as being processed: a run that was suspended, one that the program's end cut
    // off, or one held back while uploading was paused.
    case UploadPackage::processing:
        processingPackage = package;
        videoPostProcessInit();
        break;
    case UploadPackage::processingComplete:
        package->setReadyToAssemble();
        [[fallthrough]];
    case UploadPackage::readyToAssemble:
    case UploadPackage::assembling:
        if (package->assemblePackage(QString()))
            package->setReadyToUpload();
        // One package is assembled per round. The timer asks for the next one, and the event loop
        // runs in between.
        QTimer::singleShot(startUpDelayMs, this, &MainWindow::resumeProcessing);
        break;
    default:
        break;
    }
}

// Only asks the worker. It answers later with videoPostProcessSuspended, where its state is saved
// and the thread is taken down.
void MainWindow::pauseProcessing()
{
    if (postProcessThread)
        emit suspendVideoPostProcess();
}

void MainWindow::beginProcessing()
{
    // The wait cursor set while the recording's identity was requested.
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // resumeProcessing refuses while this flag is set, so it is cleared before the call.
    waitingForProcessingStart = false;
    resumeProcessing();
    reportRecordingSpaceAvailable();
}

// Creates the thread for processingPackage. A run is continued if its partial video is still on
// disk and a saved state exists; if either is missing, it begins again from the raw recording.
void MainWindow::videoPostProcessInit()
{
    if (!processingPackage)
        return;
    cancelProcessing = false;
    // The thread of the package before may still exist, and the member is about to be reused.
    stopPostProcessThread();
    // Still set at the next start, the guard tells that the program ended
    // while this recording was being processed.
    processingPackage->setCrashGuard(true);

    UploadPackage *package = processingPackage;
    const QString audio = package->includeAudio() ? package->rawAudioPath() : QString();
    const QString continued = package->postProcessVideoPath();
    if (!continued.isEmpty() && QFileInfo(continued).isFile() && !package->restoreState().isEmpty()) {
        writeLog(QStringLiteral("Continuing post-processing of %1 from %2%").arg(package->directoryPath())
                     .arg(package->postProcessProgress()));
        postProcessThread = new PostProcessThread(package->rawVideoPath(), audio, continued,
                                                  package->postProcessAudioPath(), package->rawEventLogPath(),
                                                  package->restoreState());
    } else {
        writeLog(QStringLiteral("Post-processing %1").arg(package->directoryPath()));
        postProcessThread = new PostProcessThread(
            package->rawVideoPath(), audio, package->rawEventLogPath(),
            TimeUtils::PrecisionTimeStamp::fromMicroseconds(package->rawStartTime()));
    }
    initPostProcessThread();
}

void MainWindow::initPostProcessThread()
{
    // Queued connections copy their arguments into events, so the types must be registered before
    // the first of these signals is sent.
    ErrorCodes::registerMetaType();
    WindowSystemResources::registerMetaTypes();
    TimeUtils::registerMetaTypes();
    PostProcessThread *thread = postProcessThread;
    connect(this, &MainWindow::startVideoPostProcess, thread, &PostProcessThread::startProcessing,
            Qt::QueuedConnection);
    connect(this, &MainWindow::suspendVideoPostProcess, thread, &PostProcessThread::suspendProcessing,
            Qt::QueuedConnection);
    connect(this, &MainWindow::cancelVideoPostProcess, thread, &PostProcessThread::cancelProcessing,
            Qt::QueuedConnection);
    connect(thread, &PostProcessThread::processingReady, this, &MainWindow::videoPostProcessStart,
            Qt::QueuedConnection);
    connect(thread, &PostProcessThread::processingProgress, this, &MainWindow::videoPostProcessProgress,
            Qt::QueuedConnection);
    connect(thread, &PostProcessThread::processingComplete, this, &MainWindow::videoPostProcessComplete,
            Qt::QueuedConnection);
    connect(thread, &PostProcessThread::processingSuspended, this, &MainWindow::videoPostProcessSuspended,
            Qt::QueuedConnection);
    connect(thread, &PostProcessThread::processingErrorOccurred, this, &MainWindow::videoPostProcessError,
            Qt::QueuedConnection);
    // Low priority, so that processing gives way to what the user is doing.
    thread->start(QThread::LowPriority);
}

// Takes the worker down without hearing from it again. It is called both before a new run and from
// within the slot that handles a suspension, so it must cope with there being no thread.
void MainWindow::stopPostProcessThread()
{
    if (!postProcessThread)
        return;
    PostProcessThread *thread = postProcessThread;
    postProcessThread = nullptr;
    // Both directions are disconnected before the wait, so that a signal the ending thread sends
    // from now on does not reach the window, nor one of the window's the thread.
    thread->disconnect(this);
    disconnect(this, nullptr, thread, nullptr);
    thread->quit();
    if (!thread->wait(threadQuitWaitMs)) {
        thread->terminate();
        thread->wait(threadTerminateWaitMs);
    }
    delete thread;
}

// The worker is ready and has named its output files. They are stored with the package before the
// work begins, because videoPostProcessInit looks for the partial video under this path when it
// continues a run.
void MainWindow::videoPostProcessStart(QString videoPath, QString audioPath)
{
    if (!processingPackage)
        return;
    processingPackage->setPostProcessVideoPath(videoPath);
    processingPackage->setPostProcessAudioPath(audioPath);
    emit startVideoPostProcess();
}

void MainWindow::videoPostProcessProgress(int percent)
{
    // A package that waits for space is left as it is by a progress report still on its way.
    if (processingPackage && processingPackage->state() != UploadPackage::processingNeedsMoreSpace)
        processingPackage->setProcessingProgress(percent);
}

void MainWindow::videoPostProcessSuspended(QMap<QString, QVariant> state, int progress)
{
    // An orderly end: the saved state and progress let the next run continue from here, and the
    // crash guard comes off. The package stays marked as being processed.
    if (processingPackage) {
        UploadPackage *package = processingPackage;
        package->setRestoreState(state);
        package->setPostProcessProgress(progress);
        package->setCrashGuard(false);
        processingPackage = nullptr;
        writeLog(QStringLiteral("Post-processing of %1 suspended at %2%").arg(package->directoryPath()).arg(progress));
    }
    stopPostProcessThread();
    // An exit was waiting for this. It is called from the event loop, after this slot has
    // returned.
    if (exitAfterSuspend)
        QTimer::singleShot(0, this, &MainWindow::exitApplication);
}

// An empty video path means that the run gave no result, either because it was cancelled for a
// removal or because it failed. With a video the package goes on to finishProcessedPackage. At the
// end a waiting exit continues, or the next package gets its turn.
void MainWindow::videoPostProcessComplete(QString videoPath, QSize videoSize, TimeUtils::TimeCode duration,
                                          QString audioPath, QString editLogPath)
{
    const bool success = !videoPath.isEmpty();
    if (!success && cancelProcessing) {
        // The user removed the recording while it was being processed.
        UploadPackage *removed = processingPackage;
        processingPackage = nullptr;
        cancelProcessing = false;
        if (removed && uploadManager) {
            removed->setCrashGuard(false);
            uploadManager->removePackage(removed);
        }
    }

    UploadPackage *package = processingPackage;
    processingPackage = nullptr;
    if (package) {
        waypoints->recordingFinalized(package->directoryPath());
        package->setCrashGuard(false);
        if (!success) {
            writeLog(QStringLiteral("Post-processing of %1 failed").arg(package->directoryPath()));
            package->setState(UploadPackage::processingFailed);
        } else {
            finishProcessedPackage(package, videoPath, videoSize, duration, audioPath, editLogPath);
        }
    }

    if (exitAfterSuspend)
        QTimer::singleShot(0, this, &MainWindow::exitApplication);
    else
        resumeProcessing();
}

// Stores the results, finalises the waypoints and assembles the package for upload. A failure ends
// the function at once: waypoints that cannot be finalised mark the package as failed, while a
// failed assembly leaves it to be assembled, which resumeProcessing can try again.
void MainWindow::finishProcessedPackage(UploadPackage *package, const QString &videoPath, const QSize &videoSize,
                                        const TimeUtils::TimeCode &duration, const QString &audioPath,
                                        const QString &editLogPath)
{
    package->setVideoPath(videoPath, videoSize);
    package->setAudioPath(audioPath);
    package->setEditLogPath(editLogPath);
    // The processed duration replaces the captured one only if it is greater than a time code made
    // from its frame rate alone; otherwise the package keeps the duration it had.
    if (duration > TimeUtils::TimeCode(duration.fps)) {
        writeLog(QStringLiteral("duration was: %1 ms, is now: %2 ms")
                     .arg(package->duration())
                     .arg(duration.toDisplayString(true)));
        package->setDuration(duration);
    }
    // The path was set when the package was made, whether or not the file was written. It is
    // cleared for a missing file, so that the finaliser is not sent after it.
    if (!QFileInfo::exists(package->rawExtraWaypointsPath()))
        package->setRawExtraWaypointsPath(QString());

    WaypointsFinalizer finalizer;
    finalizer.setRawWaypointsPath(package->rawWaypointsPath());
    finalizer.setRawExtraWaypointsPath(package->rawExtraWaypointsPath());
    // The raw list has precedence, and the other serves only when that is empty. After a success
    // the package lists the images that the finaliser reports as used.
    finalizer.setImageFilePaths(package->rawImageFilePaths().isEmpty() ? package->imageFilePaths()
                                                                       : package->rawImageFilePaths());
    finalizer.setWaypointsPath(package->waypointsPath());
    if (finalizer.finalize()) {
        package->setImageFilePaths(finalizer.usedImageFilePaths());
        package->setState(UploadPackage::processingComplete);
    } else {
        writeLog(QStringLiteral("The waypoints of %1 could not be finalised").arg(package->directoryPath()));
        package->setState(UploadPackage::processingFailed);
        return;
    }

    package->setReadyToAssemble();
    if (!package->assemblePackage(QString())) {
        writeLog(QStringLiteral("The package of %1 could not be assembled").arg(package->directoryPath()));
        return;
    }
    package->setReadyToUpload();
    // Done last, once the package has been assembled and is ready for upload, and only if the user
    // does not want to keep copies. A file that cannot be removed is logged and does not hold up
    // the upload.
    if (!Preferences().keepLocalCopies() && !package->removeFiles())
        writeLog(QStringLiteral("Some files of %1 could not be removed").arg(package->directoryPath()));
}

// Marks the package as failed and goes on to the next, so that one bad recording does not block
// those behind it.
void MainWindow::videoPostProcessError(ErrorCodes::ErrorCode code)
{
    if (processingPackage) {
        UploadPackage *package = processingPackage;
        processingPackage = nullptr;
        writeLog(QStringLiteral("Post-processing of %1 failed with error %2").arg(package->directoryPath()).arg(code));
        package->setCrashGuard(false);
        package->setState(UploadPackage::processingFailed);
    }
    resumeProcessing();
}

// A package that is not being processed goes at once. The one in work cannot, since its worker
// still uses the files.
void MainWindow::removePackage(UploadPackage *package)
{
    if (!package || !uploadManager)
        return;
    if (package != processingPackage) {
        uploadManager->removePackage(package);
        return;
    }
    // Removed once the worker has stopped and reported.
    cancelProcessing = true;
    // With the flag set, videoPostProcessComplete reads an empty result as a cancelled run and
    // removes the package instead of marking it as failed.
    emit cancelVideoPostProcess();
}

// Lets go of what still refers to the package before it disappears: the steps widget and the
// progress on the task bar button.
void MainWindow::packageAboutToBeRemoved(UploadPackage *package)
{
    // The guide widget reports the deletion here once it exists.
    if (package && stepsWidgetShows(package)) {
        stepsWidget->reset();
        stepsWidget->hide();
    }
    if (package && package == progressPackage) {
        progressPackage = nullptr;
        if (taskbarButton)
            taskbarButton->clearProgress();
    }
}

// The button follows one package, the last that reported while being processed or uploaded. Only
// when that same package leaves these states is the display cleared, so a change of another one
// does not wipe it.
void MainWindow::showPackageProgress(UploadPackage *package)
{
    if (!package || !taskbarButton)
        return;
    const int state = package->state();
    if (state == UploadPackage::processing || state == UploadPackage::uploading) {
        progressPackage = package;
        taskbarButton->setProgress(state == UploadPackage::processing ? package->processingProgress()
                                                                       : package->uploadProgress());
    } else if (package == progressPackage) {
        progressPackage = nullptr;
        taskbarButton->clearProgress();
    }
}

void MainWindow::packageRemoved(UploadPackage *package)
{
    if (package && waypoints)
        waypoints->recordingDeleted(package->directoryPath());
    // Removing files frees space, which may end a shortage and let processing go on.
    reportRecordingSpaceAvailable();
}

void MainWindow::packageRepaired(UploadPackage *package)
{
    if (package && package->state() == UploadPackage::readyToProcess && !recording)
        resumeProcessing();
}

// Tells the user about a finished upload in up to two steps: a tray message while the window is
// not in front, and the dialog once it is. A return that leaves the package's notification state
// unchanged means that the notice is still owed and can be sent again.
void MainWindow::packageUploadCompleted(UploadPackage *package)
{
    if (!package || recording || exiting || (regionSelector && regionSelector->isActive()))
        return;
    // One dialog at a time; when it is finished, it asks the upload manager for the notices still
    // owed.
    if (notificationDialog && notificationDialog->isVisible())
        return;
    const bool inFront =
        QApplication::applicationState() == Qt::ApplicationActive && !isHidden() && !isMinimized();
    Preferences preferences;
    if (package->userNotification() == UploadPackage::background) {
        // The tray step is left out when the dialog can be shown right away.
        if (!(preferences.showUploadNotificationDialog() && inFront)) {
            // The timer runs as long as the last tray message is shown, so that messages follow
            // one another instead of piling up. When it ends, the owed notices are asked for
            // again.
            if (notificationTimer && notificationTimer->isActive())
                return;
            const QString text =
                package->tessalineUrl().isEmpty()
                    ? tr("Your \"%1\" recording has been successfully uploaded.").arg(package->title())
                    : tr("Your \"%1\" recording has been successfully uploaded and is ready to be shared.")
                          .arg(package->title());
            showTrayMessage(tr("Vidorra uploaded"), text, QSystemTrayIcon::Information, notificationDelayMs);
            package->setUserNotification(UploadPackage::foreground);
            if (!notificationTimer) {
                notificationTimer = new QTimer(this);
                notificationTimer->setSingleShot(true);
                connect(notificationTimer, &QTimer::timeout, uploadManager,
                        &UploadManager::sendPackageUserNotifications);
            }
            notificationTimer->start(notificationDelayMs);
            return;
        }
    }
    // The tray message has been given already. The dialog stays owed until the window is in front.
    if (!inFront)
        return;
    package->setUserNotification(UploadPackage::none);
    // The notice has been marked as given above, so a package that the steps widget is showing, or
    // a user who wants no dialog, is not asked about again.
    if (stepsWidgetShows(package) || !preferences.showUploadNotificationDialog())
        return;
    if (!notificationDialog) {
        notificationDialog = new UploadNotificationDialog(this);
        connect(notificationDialog, &UploadNotificationDialog::emailPackageLink, this, &MainWindow::emailPackageLink);
        connect(notificationDialog, &UploadNotificationDialog::shareWithUsers, this, &MainWindow::shareWithUsers);
        connect(notificationDialog, &QDialog::finished, uploadManager, &UploadManager::sendPackageUserNotifications);
        connect(uploadManager, &UploadManager::packageRemoved, notificationDialog,
                &UploadNotificationDialog::packageRemoved);
    }
    notificationDialog->setPackage(package);
    notificationDialog->showNormal();
    notificationDialog->raise();
    notificationDialog->activateWindow();
}

void MainWindow::packageUploadFailed(UploadPackage *package)
{
    Q_UNUSED(package);
}

// Builds a mailto link with the recording's title as subject and title, description, page address
// and footer as body. Mail programs get the link as one string, so it is kept to
// maximumMailLinkLength, and the description is the one part that is shortened for this.
QUrl MainWindow::packageMailLink(const UploadPackage &package, const QString &homeAddress)
{
    // Lengths are counted in percent-encoded form, as the text travels in the link: a space counts
    // 3, and an accented letter of two UTF-8 bytes counts 6.
    const auto encodedLength = [](const QString &text) { return qsizetype(QUrl::toPercentEncoding(text).size()); };
    const QUrl pageAddress = package.tessalineShortUrl().isEmpty() ? package.tessalineUrl()
                                                                    : package.tessalineShortUrl();
    const QString shownLink = pageAddress.toString();
    const QString footer = QStringLiteral("\n\n-------------------------------------------------\n")
                           + tr("Capture and Share Your Expertise\nQuorvane Vidorra lets you capture your workflows "
                                "to easily create powerful and\nengaging learning materials. For more information "
                                "visit:\n")
                           + homeAddress;
    const QString subject = tr("Check out this Vidorra: ") + package.title() + QLatin1Char('\n');
    QString body = tr("Hi,\n\nYou might be interested in this Vidorra:") + QLatin1Char('\n') + package.title()
                   + QLatin1Char('\n');

    QString description = package.description();
    if (!description.isEmpty()) {
        const QString linkSoFar = QStringLiteral("mailto:?subject=") + subject + QStringLiteral("&body=") + body;
        // What the fixed parts leave over. It can be negative with a very long title; the loop
        // below then drops the description altogether.
        const qsizetype budget =
            maximumMailLinkLength - encodedLength(linkSoFar) - encodedLength(shownLink) - encodedLength(footer);
        // Each round cuts what is over the budget plus room for "..."; when
        // nothing would be left the description is left out.
        while (!description.isEmpty() && encodedLength(description) > budget) {
            // With 100 plain letters and a budget of 80 the cut is 23, which keeps 77 letters;
            // with the three dots that makes 80, and the loop ends.
            const qsizetype cut = encodedLength(description) - budget + 3;
            qsizetype keep = description.size() - cut;
            // A character outside the basic plane takes two units. If the cut falls between them,
            // the first goes too, since half a pair is no valid text.
            if (keep > 0 && description.at(keep - 1).isHighSurrogate())
                --keep;
            if (keep <= 0) {
                description.clear();
                break;
            }
            description = description.left(keep) + QStringLiteral("...");
        }
        if (!description.isEmpty())
            body += description + QLatin1Char('\n');
    }
    body += shownLink + footer;

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), WebUrls::queryValue(subject));
    query.addQueryItem(QStringLiteral("body"), WebUrls::queryValue(body));
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    link.setQuery(query);
    return link;
}

void MainWindow::emailPackageLink(UploadPackage *package)
{
    if (!package || package->tessalineUrl().isEmpty())
        return;
    QDesktopServices::openUrl(packageMailLink(*package, WebUrls::instance()->url(WebUrls::Home).toString()));
}

void MainWindow::shareWithUsers(UploadPackage *package)
{
    if (!package || package->shareTessalineUrl().isEmpty())
        return;
    webSignInService->openUrl(package->shareTessalineUrl());
}

// Brings the uploads window forward. Without a package its present selection stays.
void MainWindow::openUploads(UploadPackage *package)
{
    if (!uploadsWindow)
        return;
    if (package)
        uploadsWindow->selectPackage(package);
    uploadsWindow->showNormal();
    uploadsWindow->activateWindow();
    uploadsWindow->raise();
}

// ---- Capture threads -----------------------------------------------------

bool MainWindow::initCaptureThreads(const QDir &folder, const QRect &region)
{
    // Starts the screen and input threads, and succeeds only if both report in time that their
    // workers are up; otherwise both are stopped. Threads of an earlier recording are taken down
    // first, since the two pointers are reused.
    stopCaptureThreads();
    TimeUtils::registerMetaTypes();
    ErrorCodes::registerMetaType();
    qRegisterMetaType<AudioCaptureWorker::CaptureSessionInfo>("AudioCaptureWorker::CaptureSessionInfo");
    // These flags are what joinCaptureCompletion waits for. The paths are emptied with them, so
    // that a thread that delivers no file does not leave the package with one of the last
    // recording.
    captureThreadComplete = inputCaptureThreadComplete = audioCaptureThreadComplete = false;
    screenFilePath.clear();
    inputEventLogPath.clear();

    // Ten frames per second.
    const qint64 frameInterval = TimeUtils::ticksPerSecond() / 10;

    // Each thread wakes its pair once its worker exists. The pairs are locked
    // before the threads start, so no wake-up is missed; they are unlocked
    // before a thread that missed the bound is stopped, so that its late
    // wake-up cannot block it.
    QMutex captureReadyMutex;
    // The two pairs live on this function's stack. That works because a failed start stops the
    // threads before the function returns, so none is left that could still use them.
    QWaitCondition captureReady;
    captureThread = new CaptureThread(&captureMutex, &captureCondition, &captureReadyMutex, &captureReady, folder,
                                      frameInterval, region, this);
    if (grabberFactory)
        captureThread->setGrabberFactory(grabberFactory);
    connect(captureThread, &CaptureThread::captureComplete, this, &MainWindow::videoCaptureComplete,
            Qt::QueuedConnection);
    connect(captureThread, &CaptureThread::updateBitRate, this, &MainWindow::updateBitRate, Qt::QueuedConnection);
    connect(captureThread, &CaptureThread::updateSessionStats, this, &MainWindow::updateVideoRecordingStats,
            Qt::QueuedConnection);
    connect(this, &MainWindow::recordingStarted, captureThread, &CaptureThread::beginCapture);
    connect(this, &MainWindow::recordingPaused, captureThread, &CaptureThread::pauseCapture);
    connect(this, &MainWindow::recordingResumed, captureThread, &CaptureThread::resumeCapture);
    connect(this, &MainWindow::recordingStopped, captureThread,
            qOverload<ErrorCodes::ErrorCode>(&CaptureThread::endCapture));
    if (recordingWidget)
        connect(recordingWidget, &RecordingWidget::recordingGeometryUpdated, captureThread,
                &CaptureThread::updateCaptureRegion, Qt::QueuedConnection);

    captureReadyMutex.lock();
    captureThread->start(QThread::InheritPriority);

    QMutex inputReadyMutex;
    QWaitCondition inputReady;
    inputCaptureThread = new InputCaptureThread(&inputReadyMutex, &inputReady);
    connect(this, &MainWindow::recordingStarted, inputCaptureThread, &InputCaptureThread::startInputCapture);
    connect(this, &MainWindow::recordingStopped, inputCaptureThread, &InputCaptureThread::stopInputCapture);
    connect(inputCaptureThread, &InputCaptureThread::captureComplete, this, &MainWindow::inputCaptureComplete,
            Qt::QueuedConnection);
    connect(inputCaptureThread, &InputCaptureThread::captureFailed, this, &MainWindow::inputCaptureFailed,
            Qt::QueuedConnection);
    inputReadyMutex.lock();
    inputCaptureThread->start(QThread::InheritPriority);
    // The input thread is awaited first although the screen thread was started first. The other
    // mutex is still held here, so a screen thread that is ready sooner has to wait with its
    // wake-up until the second wait begins.
    const bool inputUp = inputReady.wait(&inputReadyMutex, startHandshakeTimeoutMs);
    inputReadyMutex.unlock();

    // Not awaited when the input thread has failed already. As the waits follow one another, a
    // start can take up to twice the bound.
    const bool captureUp = inputUp && captureReady.wait(&captureReadyMutex, startHandshakeTimeoutMs);
    captureReadyMutex.unlock();

    if (inputUp && captureUp)
        return true;
    // A failed input thread is named first; the screen thread has not been awaited in that case,
    // so nothing is known about it.
    writeLog(QStringLiteral("The %1 capture thread did not start within %2 ms; recording not started")
                 .arg(inputUp ? QStringLiteral("screen") : QStringLiteral("input"))
                 .arg(startHandshakeTimeoutMs));
    stopCaptureThreads();
    return false;
}

// Makes the audio thread, either for the level meter alone or for writing into the folder. With
// sound turned off or no input device it makes none, so audioCaptureThread may stay null. The
// pointer is simply overwritten, so callers must stop an earlier thread first.
void MainWindow::initAudioCapture(const QDir &folder, bool monitorOnly)
{
    Preferences preferences;
    if (!preferences.recordAudio())
        return;
    const QAudioDevice device = preferences.audioInputDevice();
    if (device.isNull())
        return;
    const AudioFormat format = AudioCaptureWorker::defaultAudioFormat();
    audioCaptureThread = monitorOnly ? new AudioCaptureThread(device, format, this)
                                     : new AudioCaptureThread(device, format, folder, this);
    // Only a thread that writes a file has a result that the completion must wait for.
    audioRecordingInProgress = !monitorOnly;
    connect(audioCaptureThread, &AudioCaptureThread::captureComplete, this, &MainWindow::audioCaptureComplete);
    connect(audioCaptureThread, &AudioCaptureThread::updateSessionStats, this,
            &MainWindow::updateAudioRecordingStats);
    if (recordingWidget && recordingWidget->audioLevelWidget())
        connect(audioCaptureThread, &AudioCaptureThread::updatePeakLevel, recordingWidget->audioLevelWidget(),
                &AudioLevelWidget::setLevel);
    connect(this, &MainWindow::recordingPaused, audioCaptureThread, &AudioCaptureThread::pauseCapture);
    connect(this, &MainWindow::recordingResumed, audioCaptureThread, &AudioCaptureThread::resumeCapture);
    connect(this, &MainWindow::recordingStopped, audioCaptureThread, &AudioCaptureThread::endCapture);
    audioCaptureThread->start(QThread::InheritPriority);
}

// Replaces the thread that served the level meter by one that writes into the session folder.
void MainWindow::initAudioRecording(const QDir &folder)
{
    // Emptied even when sound is off: no thread will report a path then, and the package must not
    // get the file of an earlier recording.
    audioFilePath.clear();
    audioSeconds = 0.0;
    if (!Preferences().recordAudio())
        return;
    stopAudioCaptureThread();
    initAudioCapture(folder, false);
}

// Makes the level meter's thread anew after a change of the sound setting or of the preferences,
// so that a newly chosen device is used. A thread that is recording is left alone.
void MainWindow::recordAudioChanged()
{
    if (audioCaptureThread && audioCaptureThread->isRecording())
        return;
    if (audioCaptureThread) {
        audioCaptureThread->endMonitor();
        stopAudioCaptureThread();
    }
    if (Preferences().recordAudio()) {
        initAudioCapture(QDir(), true);
        // The meter normally begins when the window is shown. A window that is visible already
        // gets no such event, so it is begun here.
        if (audioCaptureThread && isVisible())
            QTimer::singleShot(0, audioCaptureThread, &AudioCaptureThread::beginMonitor);
    }
    // Sound adds 44,100 bytes per second to the rate, so the remaining time changes with the
    // setting.
    reportRecordingSpaceAvailable();
}

void MainWindow::stopCaptureThreads()
{
    // Both are asked first, so that they end side by side.
    if (captureThread) {
        captureThread->requestInterruption();
        captureThread->quit();
    }
    if (inputCaptureThread) {
        inputCaptureThread->requestInterruption();
        inputCaptureThread->quit();
    }
    waitForThread(captureThread);
    waitForThread(inputCaptureThread);
}

void MainWindow::stopAudioCaptureThread()
{
    // Cleared first, so that the completion does not wait for the report of a thread that is gone.
    audioRecordingInProgress = false;
    stopThread(audioCaptureThread);
}

// ---- Completion -----------------------------------------------------------

void MainWindow::videoCaptureComplete(const QString &file, const TimeUtils::PrecisionTimeStamp &start,
                                      const TimeUtils::TimeCode &duration, ErrorCodes::ErrorCode code)
{
    // The completion slots work alike: each stores its result, sets its flag and lets
    // joinCaptureCompletion find out whether it was the last. The reports may come in any order.
    captureStart = start;
    captureStopCode = code;
    screenFilePath = file;
    captureDuration = duration;
    captureThreadComplete = true;
    joinCaptureCompletion();
}

void MainWindow::audioCaptureComplete(const QString &file, double seconds)
{
    if (!file.isEmpty())
        writeLog(QStringLiteral("Captured %1 seconds of audio.").arg(seconds, 0, 'f', 1));
    audioFilePath = file;
    audioSeconds = seconds;
    audioCaptureThreadComplete = true;
    joinCaptureCompletion();
}

void MainWindow::inputCaptureComplete(const QString &file)
{
    inputEventLogPath = file;
    inputCaptureThreadComplete = true;
    joinCaptureCompletion();
}

// A failed input capture counts as complete, but without a file. The recording is then packaged
// without an event log instead of being lost.
void MainWindow::inputCaptureFailed()
{
    inputEventLogPath.clear();
    inputCaptureThreadComplete = true;
    joinCaptureCompletion();
}

// Does the work after a stop, when the last awaited report has come in. The code from the screen
// thread chooses between a complete and a failed recording.
void MainWindow::joinCaptureCompletion()
{
    // completionPending lets one completion through for a recording; a report that comes after it
    // finds the flag cleared.
    if (!completionPending || recording)
        return;
    // Audio is awaited only if its thread writes a file, and input only if its thread exists.
    if (!captureThreadComplete || (inputCaptureThread && !inputCaptureThreadComplete)
        || (audioRecordingInProgress && !audioCaptureThreadComplete))
        return;
    completionPending = false;
    // The audio thread stays until the next recording, a change of the audio
    // setting or exit.
    audioRecordingInProgress = false;
    // The awaited files have been handed over, so the screen and input threads can go before
    // anything reads those files.
    stopCaptureThreads();
    if (captureStopCode == ErrorCodes::RecordingStopped)
        handleRecordingComplete();
    else
        handleRecordingFailed(captureStopCode);
}

// Gathers what the recording produced into a new package, using the shown paths only where a
// thread delivered one. The package is not queued yet: a kept one is added by handOverRecording,
// and a dropped one has to be deleted by the caller. withTiming is false for a failed recording.
UploadPackage *MainWindow::makeRecordingPackage(bool withTiming)
{
    UploadPackage *package = uploadManager ? uploadManager->createPackage() : new UploadPackage(this);
    QString folder = waypoints->directoryPath();
    if (folder.isEmpty())
        folder = sessionFolderPath;
    package->setDirectoryPath(folder);
    if (withTiming) {
        package->setDatetime(startDateTime);
        package->setDuration(captureDuration);
        package->setRawStartTime(captureStart.toMicroseconds());
    }
    package->setImageFilePaths(waypoints->imageFilePaths());
    package->setRawImageFilePaths(waypoints->imageFilePaths());
    if (!inputEventLogPath.isEmpty())
        package->setRawEventLogPath(inputEventLogPath);
    if (!screenFilePath.isEmpty())
        package->setRawVideoPath(screenFilePath);
    package->setRawVideoEditsPath(QDir(folder).filePath(QStringLiteral("raw_video_edits.txt")));
    if (!audioFilePath.isEmpty())
        package->setRawAudioPath(audioFilePath);
    package->setRawWaypointsPath(waypoints->rawWaypointsPath());
    package->setRawExtraWaypointsPath(waypoints->rawExtraWaypointsPath());
    package->setWaypointsPath(waypoints->waypointsPath());
    return package;
}

// That the file exists is not enough: a decoder has to open it and find at least one frame.
bool MainWindow::rawVideoReadable() const
{
    if (screenFilePath.isEmpty() || !QFileInfo(screenFilePath).isFile())
        return false;
    std::unique_ptr<VideoDecoder> decoder(createVideoDecoder(screenFilePath));
    return decoder && decoder->isOk() && decoder->frameCount() > 0;
}

// Both ways of completing a recording end here. The test keeps readyToRecord from being sent
// twice, and the signal also lets post-processing go on.
void MainWindow::restoreReadyToRecord()
{
    if (isReadyToRecord)
        return;
    isReadyToRecord = true;
    updateRecordingDuration();
    emit readyToRecord();
}

// Decides what becomes of a finished recording: it is kept after the preview, or deleted if the
// user says so, if it is shorter than minimumRecordingMs or if the program is being ended.
// isReadyToRecord stays false until the end, so no other recording can begin while the preview is
// open.
void MainWindow::handleRecordingComplete()
{
    emit recordingCompleted();
    UploadPackage *package = makeRecordingPackage(true);
    const QString folder = package->directoryPath();

    bool kept = false;
    if (!exitAfterStop) {
        if (package->duration() >= minimumRecordingMs) {
            kept = previewRecording(package);
        } else {
            showMessage(QMessageBox::Warning, applicationTitle(),
                        tr("Your recording was automatically deleted\nbecause it was too short. Recordings "
                           "must\nbe at least %1 seconds long.")
                            .arg(minimumRecordingMs / 1000));
        }
    }

    if (!kept) {
        deleteRecordingFiles(package);
        package->deleteLater();
        if (stepsWidget) {
            stepsWidget->recordingDeleted();
            stepsWidget->reset();
            stepsWidget->hide();
        }
    }
    if (exitIsPending())
        return;
    if (kept) {
        writeLog(QStringLiteral("Recording complete: %1 ms in %2").arg(package->duration()).arg(folder));
        handOverRecording(package);
    }
    showGuideAfterRecording(kept);
    restoreReadyToRecord();
}

bool MainWindow::previewRecording(UploadPackage *package)
{
    // Only the answer to the deletion question counts: a dialog closed
    // without saving keeps the recording too.
    QPointer<PreviewDialog> dialog = new PreviewDialog(package, this, true);
    // exec runs an event loop of its own, during which the dialog can be deleted together with its
    // parent. The QPointer is null then, and the recording counts as kept.
    dialog->exec();
    const bool deleted = dialog && dialog->deletionConfirmed();
    delete dialog;
    return !deleted;
}

void MainWindow::deleteRecordingFiles(UploadPackage *package)
{
    waypoints->recordingDeleted(package->directoryPath());
    package->removeAllFiles();
}

// Asked at the end of a completion. If the exit was waiting for this recording, it is called again
// from the event loop; true tells the caller to leave the guide and the ready state alone.
bool MainWindow::exitIsPending()
{
    if (exiting)
        return true;
    if (!exitAfterStop)
        return false;
    QTimer::singleShot(0, this, &MainWindow::exitApplication);
    return true;
}

// Passes a kept recording on to the upload manager's queue. Without a manager just the package
// object goes, and the files stay in their folder.
void MainWindow::handOverRecording(UploadPackage *package)
{
    if (!uploadManager) {
        waypoints->recordingFinalized(package->directoryPath());
        package->deleteLater();
        return;
    }
    // A recording kept without saving in the preview has no key-event file
    // yet; it gets the one saving would have written, or assembly would fail.
    const QString keyEventsPath = PreviewDialog::keyboardEventsPath(package);
    QString error;
    if (!QFileInfo::exists(keyEventsPath) && !PreviewDialog::writeDefaultKeyEvents(*package, &error))
        writeLog(QStringLiteral("The keyboard events could not be written: %1").arg(error));
    package->setProcessedInputLogPath(keyEventsPath);
    // Added before it becomes ready to process, so that the manager already has the package when
    // its state changes.
    uploadManager->addPackage(package);
    if (stepsWidget) {
        stepsWidget->setPackage(package);
        stepsWidget->show();
    }
    package->setReadyToProcess();
    // Processing starts when the window is ready to record again.
}

void MainWindow::handleRecordingFailed(ErrorCodes::ErrorCode code)
{
    QString message = code == ErrorCodes::AssistiveDevicesDisabled
                          ? tr("Your recording failed because access for assistive devices was disabled.")
                          : tr("Your recording failed due to an unexpected error.\nError number: %1").arg(code);
    // This package only carries the paths for the steps below. It is deleted in this function and
    // does not enter the queue.
    UploadPackage *package = makeRecordingPackage(false);
    const QString folder = package->directoryPath();
    // A late write error must not cost the user what was recorded: a raw
    // video that reads back (it is signed even after a failed write) keeps
    // the folder. A user who chose to delete the recording on exit keeps
    // nothing.
    const bool keepFiles = !exitAfterStop && rawVideoReadable();
    if (keepFiles)
        message += tr("\n\nThe recorded files were kept in:\n%1").arg(QDir::toNativeSeparators(folder));
    showMessage(QMessageBox::Warning, applicationTitle(), message);
    if (keepFiles)
        waypoints->recordingFinalized(folder);
    else
        deleteRecordingFiles(package);
    package->deleteLater();
    if (exitIsPending())
        return;
    showGuideAfterRecording(false);
    reportRecordingSpaceAvailable();
    restoreReadyToRecord();
}

void MainWindow::beginAnotherRecording()
{
    QApplication::setOverrideCursor(QCursor());
    // The steps widget is reset here once it exists.
    if (recordingWidget)
        recordingWidget->resetRecordingDuration();
    showRecordingLayout();
}

// ---- Window messages, showing and hiding ----------------------------------

bool MainWindow::winEvent(const WindowMessage &message, qintptr *result)
{
    // A message handled here sets the result to 0 and returns true, which ends its delivery. One
    // that is unknown goes to the task bar button, whose answer is returned.
    switch (message.message) {
    case WindowMessage::Hotkey:
        Hotkeys::instance()->emitHotkeyEvent(int(message.wParam));
        break;
    case WindowMessage::Hide:
        hideWindow();
        break;
    case WindowMessage::Show:
        showWindow();
        break;
    case WindowMessage::Exit:
        // Without both guard values the message is swallowed.
        if (message.carriesExitGuard())
            exitApplication();
        break;
    default:
        // The taskbar button looks at what the window does not handle.
        return taskbarButton ? taskbarButton->winEvent(message, result) : false;
    }
    *result = 0;
    return true;
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    WindowSystem::WindowId target = 0;
    WindowMessage decoded;
    // The hook looks at raw X events, so besides decoding the message it has to make sure that
    // this window is the one addressed.
    if (X11WindowSystem::decodeMessage(eventType, message, &target, &decoded)
        && target == WindowSystem::WindowId(winId()))
        return winEvent(decoded, result);
    // A mapped window has its taskbar button made anew; the event goes on to
    // the toolkit in any case.
    if (X11WindowSystem::decodeMapped(eventType, message, &target) && target == WindowSystem::WindowId(winId()))
        winEvent(WindowMessage{WindowMessage::TaskbarButtonCreated, 0, 0}, result);
    return QMainWindow::nativeEvent(eventType, message, result);
}

// Returns false, and changes nothing, while a dialog is open, since the dialog's parent would
// vanish from under it. hideForSelection relies on the answer to know whether it has to show the
// window again.
bool MainWindow::hideWindow()
{
    if (QApplication::activeModalWidget())
        return false;
    // Saved before hiding, so that showWindow can put the window back in this place.
    saveWindowPosition();
    hide();
    if (uploadsWindow)
        uploadsWindow->close();
    return true;
}

void MainWindow::showWindow()
{
    // A minimised window is not hidden in this sense and keeps its place; only one that was really
    // hidden is moved back.
    if (testAttribute(Qt::WA_WState_Hidden))
        restoreWindowPosition();
    showNormal();
    activateWindow();
    raise();
}

// Can run several times before the program ends. A dialog, an open selector, a running recording
// or a package in work is dealt with first, and the function is then called again later. A pass
// that finds nothing in the way goes through to quit.
void MainWindow::exitApplication()
{
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // Try again once the dialog has gone; a dialog that refuses to close
        // cancels the exit.
        if (modal->close())
            QTimer::singleShot(0, this, &MainWindow::exitApplication);
        return;
    }
    if (regionSelector && regionSelector->isActive()) {
        regionSelector->cancel();
        QTimer::singleShot(0, this, &MainWindow::exitApplication);
        return;
    }
    if (recording) {
        if (isHidden() || isMinimized())
            showWindow();
        const auto answer = QMessageBox::warning(
            this, tr("Confirm Exit"), tr("A recording is in progress. Do you\nwant to delete this recording?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Any answer but Yes calls off the exit and lets the recording go on. No is also the
        // default button.
        if (answer != QMessageBox::Yes)
            return;
        hideWindow();
        // Set before the stop, because stopRecording then leaves the window hidden, and the
        // completion deletes the recording without a preview and calls this function again.
        exitAfterStop = true;
        stopRecording(ErrorCodes::RecordingStopped);
        return;
    }
    // A second pass after the post-processor suspended asks nothing again.
    if (!exitAfterSuspend && !confirmExitWhileUploading())
        return;
    if (processingPackage && postProcessThread && !exitAfterSuspend) {
        // The run saves its state and continues at the next start.
        exitAfterSuspend = true;
        pauseProcessing();
        return;
    }
    // From here on requests for a recording or for processing are refused.
    exiting = true;
    stopCaptureThreads();
    stopAudioCaptureThread();
    if (uploadsWindow)
        uploadsWindow->close();
    server->close();
    saveWindowPosition();
    // The icon leaves the tray first: the toolkit ends its event loop only
    // when no window is visible any more, and the icon's window is one.
    if (trayIcon)
        trayIcon->hide();
    QCoreApplication::quit();
}

// True lets the exit go on: uploading is paused, nothing is being processed or uploaded, or the
// user agrees, now or by an earlier tick.
bool MainWindow::confirmExitWhileUploading()
{
    if (!uploadManager || uploadManager->isUploadingPaused())
        return true;
    if (!processingPackage && !uploadManager->isUploadPending())
        return true;
    Preferences preferences;
    if (!preferences.confirmExitWhileUploading())
        return true;
    if (isHidden() || isMinimized())
        showWindow();
    const DontShowAgainQuestion::Answer answer = DontShowAgainQuestion::ask(
        this, QMessageBox::Warning, tr("Confirm Exit"),
        tr("If you exit, your uploads will be paused\nand will not continue until you restart\nthe program.\n\n"
           "Are you sure you want to exit?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer.button != QMessageBox::Yes)
        return false;
    if (answer.dontShowAgain)
        preferences.setConfirmExitWhileUploading(false);
    // Hidden at once, as the exit may still have to wait for the post-processor to suspend.
    hideWindow();
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing never ends the program; only exitApplication does. The exit
    // itself closes the windows too: a message then would be a new window,
    // and a visible window stops the event loop from ending.
    if (!trayHintShown && !exiting) {
        showTrayMessage(tr("Vidorra"),
                        tr("Vidorra is still running. Right-click on the system tray icon for a menu of options."),
                        QSystemTrayIcon::Information, 10000);
        trayHintShown = true;
    }
    if (!QApplication::activeModalWidget()) {
        saveWindowPosition();
        hide();
        if (uploadsWindow)
            uploadsWindow->close();
    }
    event->ignore();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The level meter listens while the window is shown; hideEvent ends it again.
    if (audioCaptureThread)
        audioCaptureThread->beginMonitor();
    checkForUpdate();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    if (audioCaptureThread)
        audioCaptureThread->endMonitor();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && recordingWidget)
        recordingWidget->closeCaptureRegionPreview();
    QMainWindow::keyPressEvent(event);
}

void MainWindow::saveWindowPosition()
{
    ApplicationSettings settings;
    settings.setValue(positionKey, pos());
}

// Moves the window to its saved place only if the whole frame fits into the usable area of the
// screen found there. If that screen has gone or become smaller, the window stays where it is.
void MainWindow::restoreWindowPosition()
{
    // The layout is worked out first, so that the frame tested below has its real size.
    if (layout())
        layout()->activate();
    ApplicationSettings settings;
    const QPoint position = settings.value(positionKey, QPoint(0, 0)).toPoint();
    if (position == QPoint(0, 0))
        return;
    QScreen *screen = QGuiApplication::screenAt(position);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveTopLeft(position);
    if (available.isValid() && available.contains(frame))
        move(position);
}

// ---- Menus, tray and window status --------------------------------------

QMenu *MainWindow::createMenu()
{
    // The window owns this menu, and the three menu buttons share it, so it has to exist before
    // createMenuButtons.
    mainMenu = new QMenu(QString(), this);
    // Entries whose dialogs and services are not part of the window yet stay
    // disabled until those are.
    settingsAction = mainMenu->addAction(tr("&Settings"), this, [this] { openPreferences(0); });
    mainMenu->addAction(tr("&Uploads..."), this, [this] { openUploads(); });
    mainMenu->addSeparator();
    mainMenu->addAction(tr("&Take Screenshot"), this, [this] { takeScreenshot(false); });
    mainMenu->addSeparator();
    mainMenu->addAction(tr("Manage Vidorras"), webSignInService, &WebSignInService::openMyTessalines);
    mainMenu->addAction(tr("Explore Vidorra"), this, &MainWindow::openWebsite);
    mainMenu->addSeparator();
    mainMenu->addAction(tr("&Hide"), this, &MainWindow::hideWindow);
    mainMenu->addSeparator();
    helpMenu = mainMenu->addMenu(tr("Help"));
    helpMenu->addAction(tr("Online Help"), this, &MainWindow::openWebsite);
    helpMenu->addAction(tr("Vidorra &FAQ"), this, &MainWindow::openFAQ);
    helpMenu->addAction(tr("Submit &Feedback"), this, &MainWindow::openFeedback);
    helpMenu->addSeparator();
    helpMenu->addAction(tr("Check for &Update"), this, &MainWindow::checkForUpdateNow);
    helpMenu->addAction(tr("About &Vidorra..."), this, &MainWindow::about);
    mainMenu->addSeparator();
    signInAction = mainMenu->addAction(tr("Sign In"), this, [this] { signIn(); });
    signOutAction = mainMenu->addAction(tr("Sign Out"), this, &MainWindow::signOut);
    signOutAction->setVisible(false);
    mainMenu->addAction(tr("&Exit"), this, &MainWindow::exitApplication);
    return mainMenu;
}

void MainWindow::createTrayMenu()
{
    trayMenu = new QMenu(this);
    // Record and Resume name the tray as their origin. The request functions then refresh the
    // applications before a start, and show the window on a resume instead of raising the target.
    trayRecordAction = trayMenu->addAction(recordIcon, tr("Record"), this,
                                           [this] { requestStartRecording(0, RequestOrigin::TrayRecord); });
    trayPauseAction = trayMenu->addAction(pauseIcon, tr("Pause"), this, [this] { pauseRecording(false); });
    trayResumeAction = trayMenu->addAction(recordIcon, tr("Resume"), this,
                                           [this] { requestResumeRecording(false, RequestOrigin::TrayResume); });
    trayStopAction = trayMenu->addAction(stopIcon, tr("Stop"), this,
                                         [this] { stopRecording(ErrorCodes::RecordingStopped); });
    trayMenu->addSeparator();
    trayOpenAction = trayMenu->addAction(tr("Open Vidorra"), this, &MainWindow::showWindow);
    trayHideAction = trayMenu->addAction(tr("Hide Vidorra"), this, &MainWindow::hideWindow);
    trayUploadsAction = trayMenu->addAction(tr("Vidorra Uploads"), this, [this] { openUploads(); });
    trayMenu->addSeparator();
    trayMenu->addAction(tr("Exit"), this, &MainWindow::exitApplication);
    connect(trayMenu, &QMenu::aboutToShow, this, &MainWindow::systemTrayMenuAboutToShow);
}

void MainWindow::createTrayIcon()
{
    // updateTrayIcon goes back to this picture when no recording is running.
    idleTrayIcon = applicationIcon;
    trayIcon = new QSystemTrayIcon(idleTrayIcon, this);
    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::systemTrayActivated);
    // The notifier passes on clicks of the tray's balloons and of the desktop
    // notifications that stand in for them without a tray.
    trayNotifier = new TrayNotifier(trayIcon, this);
    connect(trayNotifier, &TrayNotifier::messageClicked, this, &MainWindow::systemTrayMessageClicked);
    trayIcon->show();
}

// The menu button appears in three rows, and a widget can sit in one place only, so there are
// three buttons that open the same menu.
void MainWindow::createMenuButtons()
{
    mainWindowStyleSheet = QStringLiteral("QMainWindow { border: none; margin: 0px; padding: 0px; min-width: 300px;"
                                          " max-width: 300px; height: 70px; background-color: #3a3e41; }");
    setStyleSheet(mainWindowStyleSheet);
    const QString plain = gradient("#4b4f52", "#3a3e41");
    // The hover rule with !pressed is the more specific one and wins while the mouse button is up,
    // so %2 colours a button under the mouse and %3 one that is also held down.
    toolButtonStyleSheet =
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 0px; width: 25px; height: 50px;"
                       " margin: 0px; padding: 0px; }"
                       "QToolButton:disabled { background: %1; }"
                       "QToolButton::menu-indicator { image: url(none.jpg); }"
                       "QToolButton:hover:!pressed { background: %2; }"
                       "QToolButton:hover { background: %3; }")
            .arg(plain, gradient("#08619e", "#033f68"), gradient("#1382cf", "#08619e"));
    for (QToolButton *&button : menuButtons) {
        button = new QToolButton(this);
        auto *style = new ToolButtonProxyStyle;
        // setStyle does not take over ownership, so the style becomes a child of its button and
        // goes with it.
        style->setParent(button);
        button->setStyle(style);
        button->setStyleSheet(toolButtonStyleSheet);
        button->setIcon(menuGlyph);
        button->setIconSize(QSize(25, 25));
        button->setMenu(mainMenu);
        button->setMinimumSize(25, 50);
        button->setMaximumSize(25, 50);
        button->setToolTip(tr("Menu"));
    }
    // Each button sits in a row of the guide or recording widget, found by
    // the layout's name; a row that is not there leaves its button out.
    const char *rows[] = {"GuideWidgetSignInHBoxLayout", "GuideWidgetRecordingHBoxLayout",
                          "RecordingWidgetHBoxLayout"};
    for (int index = 0; index < 3; ++index) {
        if (auto *row = findChild<QBoxLayout *>(QLatin1String(rows[index])))
            row->addWidget(menuButtons[index]);
        else
            menuButtons[index]->hide();
    }
}

void MainWindow::updateTrayIcon()
{
    // The constructor calls this once before the tray icon has been made.
    if (!trayIcon)
        return;
    const QString name = QGuiApplication::applicationDisplayName();
    if (!recording) {
        trayIcon->setIcon(idleTrayIcon);
        trayIcon->setToolTip(name);
    } else if (paused) {
        trayIcon->setIcon(pauseIcon);
        trayIcon->setToolTip(tr("%1 - Paused").arg(name));
    } else {
        trayIcon->setIcon(recordIcon);
        trayIcon->setToolTip(tr("%1 - Recording").arg(name));
    }
}

void MainWindow::updateWindowTitle()
{
    const QString title = tr("Vidorra");
    if (!recording) {
        setWindowTitle(title);
        return;
    }
    // The title tells an automatic pause from the user's own, which the tray icon's text does not.
    const QString state = !paused ? tr("Recording") : pausedAutomatically ? tr("Paused (Automatic)") : tr("Paused");
    setWindowTitle(tr("%1 - %2").arg(title, state));
}

void MainWindow::systemTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    const bool modal = QApplication::activeModalWidget() != nullptr;
    const bool shown = isVisible() && !isMinimized();
    switch (reason) {
    // Sets up the entries for the present state. An automatic pause offers Pause and not Resume,
    // because choosing it makes the pause the user's own, as the hot key and a click on the icon
    // do.
    case QSystemTrayIcon::Context: {
        trayRecordAction->setVisible(!recording);
        trayRecordAction->setEnabled(!modal && !recording && isReadyToRecord);
        const bool pauseVisible = recording && (!paused || pausedAutomatically);
        trayPauseAction->setVisible(pauseVisible);
        trayPauseAction->setEnabled(pauseVisible && !modal);
        const bool resumeVisible = recording && paused && !pausedAutomatically;
        trayResumeAction->setVisible(resumeVisible);
        trayResumeAction->setEnabled(resumeVisible && !modal);
        trayStopAction->setEnabled(recording && !modal);
        // The default entry is the action that a plain click on the icon carries out in the same
        // state.
        if (recording)
            trayMenu->setDefaultAction(resumeVisible ? trayResumeAction : trayPauseAction);
        else
            trayMenu->setDefaultAction(shown ? trayHideAction : trayOpenAction);
        trayHideAction->setEnabled(!modal);
        trayUploadsAction->setEnabled(!modal);
        break;
    }
    case QSystemTrayIcon::DoubleClick:
        showWindow();
        break;
    case QSystemTrayIcon::Trigger:
        if (!recording) {
            if (shown)
                hideWindow();
            else
                showWindow();
        } else if (!paused || pausedAutomatically) {
            // What the Pause and Resume entries do, whatever state the menu
            // was last shown in: a click turns an automatic pause into the
            // user's own.
            pauseRecording(false);
        } else {
            requestResumeRecording(false, RequestOrigin::TrayResume);
        }
        break;
    default:
        break;
    }
}

// Runs whenever the menu opens, so Open and Hide fit the window even if no activation of the icon
// came first.
void MainWindow::systemTrayMenuAboutToShow()
{
    const bool shown = isVisible() && !isMinimized();
    trayOpenAction->setVisible(!shown);
    trayHideAction->setVisible(shown);
}

void MainWindow::systemTrayMessageClicked()
{
    showWindow();
}

void MainWindow::about()
{
    AboutBox box(this);
    box.exec();
}

// Runs the preferences dialog and, if it was accepted, applies what changed. It does nothing while
// another dialog is open.
void MainWindow::openPreferences(int tab)
{
    if (QApplication::activeModalWidget())
        return;
    // The rows' availability probe would find this program's own keys taken.
    Hotkeys::instance()->unregisterAll();
    bool accepted = false;
    bool proxyChanged = false;
    {
        // The dialog ends with this block, before the keys are registered again, so its two
        // results are copied out first.
        PrefsDialog dialog(this);
        dialog.setCurrentTab(tab);
        accepted = dialog.exec() == QDialog::Accepted;
        proxyChanged = dialog.networkProxyChanged;
    }
    // Also needed after a cancelled dialog, since all keys were given up above.
    registerHotkeys();
    if (recordingWidget)
        recordingWidget->updateHotkeyTexts();
    if (!accepted)
        return;
    emit preferencesChanged();
    recordAudioChanged();
    if (proxyChanged) {
        // Applied before the signal, so that receivers that go by the application's proxy find the
        // new one.
        applyProxySettings();
        emit proxySettingsChanged();
    }
}

void MainWindow::openNetworkPreferences()
{
    openPreferences(PrefsDialog::NetworkTab);
}

// ---- Sign-in state and web services ---------------------------------------

void MainWindow::applyProxySettings()
{
    Preferences preferences;
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    bool useSystem = false;
    switch (preferences.networkProxy()) {
    case Preferences::NoProxy:
        break;
    case Preferences::ManualProxy:
        proxy = preferences.networkProxySettings();
        break;
    default:
        // Any value other than the two above follows the system's settings; the proxy prepared
        // above is then not used.
        useSystem = true;
        break;
    }
    QNetworkProxyFactory::setUseSystemConfiguration(useSystem);
    if (!useSystem)
        QNetworkProxy::setApplicationProxy(proxy);
}

// Brings up the sign-in library. Without it webServicesUIManager stays null, and the functions for
// signing in and out test for that before they use it.
void MainWindow::initWebServices()
{
    using namespace Quorvane;
    if (!WebServicesUI::WebServicesUIManager::IsInitialized())
        WebServicesUI::WebServicesUIManager::Initialize();
    webServicesUIManager = WebServicesUI::WebServicesUIManager::GetInstance();
    if (!webServicesUIManager) {
        writeLog(QStringLiteral("Web services: no sign-in in this run"));
        return;
    }
    webServicesUIManager->SetCurrentLocale(u"en-US");
    webServicesObserver = new VidorraWebServicesUIObserver;
    // The observer is registered before RestoreLogin below, so that it can hear of a stored login
    // being restored.
    webServicesUIManager->AddObserver(webServicesObserver);
    // The installation's key and secret: never part of the program.
    std::u16string consumerKey, consumerSecret;
    // A missing pair is logged and the set-up goes on, so the rest of the window works as usual.
    if (!WebServices::readInstallationConsumer(consumerKey, consumerSecret))
        writeLog(QStringLiteral("Web services: the installation holds no consumer key and secret"));
    configureWebServices(WebServices::ProductionServer, consumerKey.c_str(), consumerSecret.c_str(), u"VIDORRA",
                         u"");
    if (WebServices::WebServicesManager *manager = WebServices::WebServicesManager::GetInstance())
        manager->RestoreLogin();
}

void MainWindow::createGuideWidget(QLayout *column)
{
    guideWidget = new GuideWidget;
    column->addWidget(guideWidget);
    connect(guideWidget, &GuideWidget::signIn, this, [this] { signIn(); });
    connect(guideWidget, &GuideWidget::signInLater, this, &MainWindow::signInLater);
    connect(guideWidget, &GuideWidget::beginRecording, this, &MainWindow::beginAnotherRecording);
    // The guide begins with its sign-in page. If a stored login is found, the constructor later
    // puts the recording strip in its place.
    guideWidget->showSignIn();
}

void MainWindow::createSessionButton()
{
    sessionButton = new SessionButton(this);
    sessionButton->hide();
    // The row is looked up by its object name, so the widget that holds it must have been created
    // before. If it is not found, the button is left out of the layout.
    if (auto *row = findChild<QBoxLayout *>(QStringLiteral("RecordingTimeAndSessionQHBoxLayout")))
        row->addWidget(sessionButton, 2);
    connect(sessionButton, &SessionButton::signIn, this, [this] { signIn(); });
    connect(sessionButton, &SessionButton::signOut, this, &MainWindow::signOut);
    connect(sessionButton, &SessionButton::openMyTessalines, webSignInService, &WebSignInService::openMyTessalines);
    connect(loginStateEmitter, &LoginStateEmitter::loginStateChanged, sessionButton,
            &SessionButton::signInStateChanged);
}

// Replaces the guide by the recording strip. The widgets are tested one by one, because a change
// of the sign-in state can bring this call while the window is still being built.
void MainWindow::showRecordingLayout()
{
    if (guideWidget)
        guideWidget->hide();
    if (sessionButton)
        sessionButton->show();
    if (recordingWidget)
        recordingWidget->show();
}

// kept is false alike for a recording that the user deleted, one that was too short and one that
// failed.
void MainWindow::showGuideAfterRecording(bool kept)
{
    if (recordingWidget)
        recordingWidget->hide();
    if (sessionButton)
        sessionButton->show();
    if (!guideWidget)
        return;
    if (kept)
        guideWidget->showRecordingCompleted();
    else
        guideWidget->showRecordingDeleted();
    guideWidget->show();
}

// Exactly one of the two entries is visible; while a sign-in is under way it is Sign Out, so the
// user can break it off.
void MainWindow::updateSignInActions()
{
    const bool signedIn = webServicesUIManager && webServicesUIManager->IsLoggedIn();
    const bool inProgress = webServicesUIManager && webServicesUIManager->IsLoginInProgress();
    if (signInAction)
        signInAction->setVisible(!signedIn && !inProgress);
    if (signOutAction)
        signOutAction->setVisible(signedIn || inProgress);
}

void MainWindow::signIn(QWidget *)
{
    if (!webServicesUIManager)
        return;
    // Set before Login, so that the library knows its host window when the sign-in begins.
    webServicesUIManager->SetHostApplicationWindow(std::uintptr_t(winId()));
    webServicesUIManager->Login();
}

void MainWindow::signInLater()
{
    showRecordingLayout();
}

void MainWindow::signOut()
{
    if (!webServicesUIManager)
        return;
    // The question is for a completed login only. A sign-in still under way is ended without
    // asking.
    if (webServicesUIManager->IsLoggedIn() && Preferences().showSignOutDialog()) {
        const DontShowAgainQuestion::Answer answer = DontShowAgainQuestion::ask(
            this, QMessageBox::Warning, tr("Confirm Sign Out"),
            tr("You will not be able to upload new\nrecordings to the Vidorra website\nuntil you sign in."),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer.button != QMessageBox::Ok)
            return;
        // The tick counts only with Ok: after Cancel both the login and the preference stay as
        // they were.
        if (answer.dontShowAgain)
            Preferences().setShowSignOutDialog(false);
    }
    webServicesUIManager->Logout();
}

// The number passed is not used; the library is asked for the present state instead. A guide that
// is showing the end of a recording keeps its page when the state changes to signed out or signing
// in.
void MainWindow::signInStateChanged(int)
{
    if (!webServicesUIManager)
        return;
    const bool signedIn = webServicesUIManager->IsLoggedIn();
    const bool inProgress = webServicesUIManager->IsLoginInProgress();
    // The steps widget and the uploads window follow here once they exist.
    if (signedIn)
        showRecordingLayout();
    if (guideWidget && guideWidget->isShowingSignIn()) {
        if (inProgress)
            guideWidget->showSigningIn();
        else
            guideWidget->showSignIn();
    }
    updateSignInActions();
}

// The check made by the timer and at each show, left out during a recording and the exit. The help
// menu uses checkForUpdateNow, which does not make this test.
void MainWindow::checkForUpdate()
{
    if (!recording && !exiting && updateChecker)
        updateChecker->checkForUpdate(false);
}

void MainWindow::checkForUpdateNow()
{
    if (updateChecker)
        updateChecker->checkForUpdate(true);
}

// The answer can come long after the check began, so the state is tested again here. A message
// that does not fit now is dropped, and a later check can find the update once more.
void MainWindow::updateFound()
{
    if (recording || exiting || !isVisible() || QApplication::activeModalWidget() || !updateChecker)
        return;
    updateChecker->showUpdateMessage(this);
}
