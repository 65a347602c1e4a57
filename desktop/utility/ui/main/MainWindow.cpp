#include "ui/main/MainWindow.h"

#include "capture/ApplicationInfo.h"
#include "capture/ApplicationWatcher.h"
#include "capture/AudioCaptureThread.h"
#include "capture/AudioCaptureWorker.h"
#include "capture/CaptureThread.h"
#include "capture/InputCaptureThread.h"
#include "capture/SelectRegionWidget.h"
#include "core/ApplicationSettings.h"
#include "core/DiskSpace.h"
#include "core/ErrorLog.h"
#include "core/Preferences.h"
#include "core/VideoDecoder.h"
#include "platform/X11WindowSystem.h"
#include "postprocess/PostProcessThread.h"
#include "resources/OverlayResources.h"
#include "upload/UpdateChecker.h"
#include "upload/UploadManager.h"
#include "upload/UploadNotificationDialog.h"
#include "upload/UploadsWindow.h"
#include "upload/WebUrls.h"
#include "ui/main/CentralWidget.h"
#include "ui/dialogs/DontShowAgainQuestion.h"
#include "ui/signin/GuideWidget.h"
#include "ui/signin/LoginStateEmitter.h"
#include "ui/signin/SessionButton.h"
#include "ui/signin/VidorraWebServicesUIObserver.h"
#include "ui/desktop/Hotkeys.h"
#include "ui/dialogs/PrefsDialog.h"
#include "ui/preview/PreviewDialog.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/StepsWidget.h"
#include "ui/desktop/TaskbarButton.h"
#include "ui/desktop/TrayNotifier.h"
#include "upload/UploadPackage.h"
#include "upload/WebSignInService.h"
#include "waypoints/Client.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <qvwebservices/WebServicesManager.h>
#include <qvwebservicesui/WebServicesUIManager.h>

namespace {

const QString positionKey = QStringLiteral("MainWindow/position");

constexpr int panelWidth = 300;

constexpr int updateCheckIntervalMs = 3600000;

constexpr int idleSpaceCheckMs = 60000;
constexpr int recordingSpaceCheckMs = 15000;

// An icon of the resource bundle, which must be registered before the first
// image is read from it.
QIcon resourceIcon(const QString &path)
{
    initOverlayResources();
    return QIcon(path);
}

} // namespace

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

    for (const char *size : {"128x128", "64x64", "32x32", "16x16"}) {
        applicationIcon.addFile(QStringLiteral(":/Tessaline/icons/Tessaline%1.png").arg(QLatin1String(size)),
                                QSize(), QIcon::Normal, QIcon::Off);
    }
    QApplication::setWindowIcon(applicationIcon);

    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);

    recordingTimerObject = new QTimer(this);
    connect(recordingTimerObject, &QTimer::timeout, this, &MainWindow::recordingTimer);

    applyProxySettings();
    loginStateEmitter = new LoginStateEmitter;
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
    // The launcher's entry is there from the start, also for a recorder that
    // is only ever started hidden and so never maps its window.
    taskbarButton->commit();

    // The update check: hourly, at every show and from the help menu.
    updateChecker = new UpdateChecker(this);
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
    server->listen();
    createUploadManager();
    connect(this, &MainWindow::preferencesChanged, recordingWidget, &RecordingWidget::preferencesChanged);
    createStepsWidget();

    setFocusPolicy(Qt::ClickFocus);
    registerHotkeys();
    recordingWidget->updateHotkeyTexts();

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
    const auto checkSpaceEvery = [this](int intervalMs) {
        spaceTimer->start(intervalMs);
        reportRecordingSpaceAvailable();
    };
    connect(this, &MainWindow::recordingStarted, this, [checkSpaceEvery] { checkSpaceEvery(recordingSpaceCheckMs); });
    connect(this, &MainWindow::recordingResumed, this, [checkSpaceEvery] { checkSpaceEvery(recordingSpaceCheckMs); });
    connect(this, &MainWindow::recordingPaused, this, [checkSpaceEvery] { checkSpaceEvery(idleSpaceCheckMs); });
    connect(this, &MainWindow::recordingStopped, this, [this, checkSpaceEvery] {
        saveStatistics();
        checkSpaceEvery(idleSpaceCheckMs);
    });
    checkSpaceEvery(idleSpaceCheckMs);

    // The level meter needs the microphone while idle.
    initAudioCapture(QDir(), true);

    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::focusWindowChanged);
    connect(Hotkeys::instance(), &Hotkeys::hotkeyEvent, this, &MainWindow::handleHotkey);
}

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
    delete uploadsWindow;
    delete regionSelector;
}

void MainWindow::createCentralWidgets()
{
    // The guide, recording and steps widgets go into this column, one above
    // the other. The panel is 300 pixels wide whatever a strip's contents
    // ask for, and as high as the strips shown: no empty area below them.
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    auto *central = new CentralWidget(this);
    central->setLayout(column);
    createGuideWidget(column);
    central->setFixedWidth(panelWidth);
    setCentralWidget(central);
}

void MainWindow::registerHotkeys()
{
    // A key that cannot be had simply does not work; nothing is reported.
    Preferences preferences;
    Hotkeys *hotkeys = Hotkeys::instance();
    hotkeys->registerHotkey(Hotkeys::RecordOrPause, preferences.recordPauseHotkey(), this);
    hotkeys->registerHotkey(Hotkeys::Stop, preferences.stopHotkey(), this);
    hotkeys->registerHotkey(Hotkeys::Screenshot, preferences.screenshotHotkey(), this);
}

MainWindow::RecordingState MainWindow::recordingState() const
{
    if (recording) {
        if (!paused)
            return RecordingState::Recording;
        return pausedAutomatically ? RecordingState::PausedAutomatically : RecordingState::Paused;
    }
    return isReadyToRecord ? RecordingState::Idle : RecordingState::Finishing;
}

void MainWindow::handleHotkey(int id)
{
    switch (id) {
    case Hotkeys::RecordOrPause:
        if (!recording) {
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

void MainWindow::createServer()
{
    server = new Server(this);
    server->mainWindow = this;
    connect(server, &Server::showWindow, this, &MainWindow::showWindow);
    connect(server, &Server::hideWindow, this, &MainWindow::hideWindow);
    connect(server, &Server::openWebsite, this, &MainWindow::openWebsite);
    connect(server, &Server::openFAQ, this, &MainWindow::openFAQ);
    connect(server, &Server::selectApplication, this, &MainWindow::selectApplication);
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
    // Each at the instant the window decided on it, as the capture threads.
    connect(this, &MainWindow::recordingPaused, waypoints, [this] { waypoints->recordingPausedAt(recordingEventMs()); },
            Qt::DirectConnection);
    connect(this, &MainWindow::recordingResumed, waypoints, [this] { waypoints->recordingResumedAt(recordingEventMs()); },
            Qt::DirectConnection);
    connect(this, &MainWindow::recordingStopped, waypoints, [this] { waypoints->recordingStoppedAt(recordingEventMs()); },
            Qt::DirectConnection);
    connect(this, &MainWindow::recordingCompleted, waypoints, &Waypoints::recordingCompleted, Qt::DirectConnection);
}

void MainWindow::createRecordingWidget(QLayout *column)
{
    // The widget drives the application watcher and relays its
    // announcements; the store hears of the application in front from it.
    recordingWidget = new RecordingWidget(this);
    column->addWidget(recordingWidget);
    // Until the user signs in or postpones it, the guide stands in its place.
    recordingWidget->hide();
    connect(recordingWidget, &RecordingWidget::record, this, [this] { startRecording(); });
    connect(recordingWidget, &RecordingWidget::pause, this, [this] { pauseRecording(); });
    connect(recordingWidget, &RecordingWidget::resume, this, [this] { resumeRecording(); });
    connect(recordingWidget, &RecordingWidget::stop, this, [this] { stopRecording(); });
    connect(recordingWidget, &RecordingWidget::recordAudioChanged, this, &MainWindow::recordAudioChanged);
    connect(recordingWidget, &RecordingWidget::selectCaptureRegion, this, &MainWindow::selectCaptureRegion);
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

void MainWindow::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text,
                             const QString &informativeText)
{
    writeLog(QStringList{title, text, informativeText}.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Said once: a request made again (a start refused for the same reason)
    // brings forward the box still open instead of stacking another.
    for (QMessageBox *open : findChildren<QMessageBox *>(Qt::FindDirectChildrenOnly)) {
        if (open->isVisible() && open->icon() == icon && open->windowTitle() == title && open->text() == text
            && open->informativeText() == informativeText) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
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

// ---- Window messages, showing and hiding ----------------------------------

bool MainWindow::winEvent(const WindowMessage &message, qintptr *result)
{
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
            exitOnRequest();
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
    if (X11WindowSystem::decodeMessage(eventType, message, &target, &decoded)
        && target == WindowSystem::WindowId(winId()))
        return winEvent(decoded, result);
    // A mapped window has its taskbar button made anew; the event goes on to
    // the toolkit in any case.
    if (X11WindowSystem::decodeMapped(eventType, message, &target) && target == WindowSystem::WindowId(winId()))
        winEvent(WindowMessage{WindowMessage::TaskbarButtonCreated, 0, 0}, result);
    return QMainWindow::nativeEvent(eventType, message, result);
}

bool MainWindow::hideWindow()
{
    if (QApplication::activeModalWidget())
        return false;
    saveWindowPosition();
    hide();
    if (uploadsWindow)
        uploadsWindow->close();
    return true;
}

void MainWindow::showWindow()
{
    if (testAttribute(Qt::WA_WState_Hidden))
        restoreWindowPosition();
    showNormal();
    activateWindow();
    raise();
}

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
        if (answer != QMessageBox::Yes)
            return;
        hideWindow();
        exitAfterStop = true;
        stopRecording(ErrorCodes::RecordingStopped);
        return;
    }
    // A second pass after the post-processor suspended asks nothing again.
    if (!exitAfterSuspend && !exitWithoutAsking && !confirmExitWhileUploading())
        return;
    if (processingPackage && postProcessThread && !exitAfterSuspend) {
        // The run saves its state and continues at the next start.
        exitAfterSuspend = true;
        pauseProcessing();
        return;
    }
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

void MainWindow::exitOnRequest()
{
    // A question of the window (the recording's shape before a start, exit
    // with uploads pending) would swallow the request: it is answered as
    // cancelled, and the exit goes on without asking again. While recording,
    // the question whether to delete the recording keeps its say.
    // A question of another window (the preview's whether to delete the
    // recording) belongs to what the user is doing there: it stays as it is,
    // unanswered, and so does the program; the one who asked hears that the
    // recorder still runs.
    auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (question && question->parentWidget() != this) {
        writeLog(QStringLiteral("Exit request refused: the question \"%1\" is open").arg(question->windowTitle()));
        return;
    }
    if (question && !recording) {
        exitWithoutAsking = true;
        question->done(QMessageBox::Cancel);
        QTimer::singleShot(0, this, &MainWindow::exitApplication);
        return;
    }
    exitApplication();
}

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

void MainWindow::restoreWindowPosition()
{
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
    if (!available.isValid() || !available.contains(frame))
        return;
    move(position);
    // Also when the window is already there: a window that the window
    // manager placed is placed anew at every show unless its position was
    // set, and moving it to where it is sets nothing.
    if (QWindow *handle = windowHandle())
        handle->setFramePosition(position);
}
