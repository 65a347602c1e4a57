#include "ui/MainWindow.h"

#include "core/ApplicationSettings.h"
#include "core/ErrorLog.h"
#include "core/Preferences.h"
#include "platform/X11WindowSystem.h"
#include "ui/Hotkeys.h"
#include "capture/ApplicationInfo.h"
#include "capture/ApplicationWatcher.h"
#include "waypoints/Client.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString positionKey = QStringLiteral("MainWindow/position");
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      pauseIcon(QStringLiteral(":/Tessaline/icons/pause32x32.png")),
      recordIcon(QStringLiteral(":/Tessaline/icons/record32x32.png")),
      stopIcon(QStringLiteral(":/Tessaline/icons/stop32x32.png")),
      menuGlyph(QStringLiteral(":/Tessaline/icons/glyph-menu.png"))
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

    // The panel that the recording widgets fill; until they exist it only
    // gives the window its width.
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    central->setFixedSize(300, 200);
    setCentralWidget(central);

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    restoreWindowPosition();

    createServer();
    server->listen();

    setFocusPolicy(Qt::ClickFocus);
    registerHotkeys();

    isReadyToRecord = true;
    emit readyToRecord();

    connect(Hotkeys::instance(), &Hotkeys::hotkeyEvent, this, &MainWindow::handleHotkey);
}

MainWindow::~MainWindow()
{
    Hotkeys::instance()->unregisterAll();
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

void MainWindow::handleHotkey(int id)
{
    switch (id) {
    case Hotkeys::RecordOrPause:
        if (!recording)
            startRecording(0);
        else if (paused && !pausedAutomatically)
            resumeRecording(false);
        else
            pauseRecording(false);
        break;
    case Hotkeys::Stop:
        stopRecording(ErrorCodes::RecordingStopped);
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
    connect(server, &Server::startRecording, this, &MainWindow::startRecording);
    // A client's pause is never automatic; its stop is a normal stop.
    connect(server, &Server::pauseRecording, this, [this] { pauseRecording(false); });
    connect(server, &Server::resumeRecording, this, [this] { resumeRecording(false); });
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

    // Until a recording widget relays the watcher, the window drives it and
    // hands its announcements to the store.
    ApplicationWatcher *watcher = ApplicationWatcher::instance();
    connect(watcher, &ApplicationWatcher::fgApplicationChanged, waypoints, &Waypoints::foregroundApplicationChanged,
            Qt::DirectConnection);
    connect(this, &MainWindow::recordingStarted, watcher, &ApplicationWatcher::startCapture);
    connect(this, &MainWindow::recordingPaused, watcher, &ApplicationWatcher::pauseCapture);
    connect(this, &MainWindow::recordingResumed, watcher, &ApplicationWatcher::resumeCapture);
    connect(this, &MainWindow::recordingStopped, watcher, &ApplicationWatcher::stopCapture);
}

void MainWindow::writeLog(const QString &message)
{
    if (log)
        log->write(message);
}

void MainWindow::openWebsite()
{
    writeLog(QStringLiteral("Request: open website"));
}

void MainWindow::openFAQ()
{
    writeLog(QStringLiteral("Request: open FAQ"));
}

void MainWindow::selectApplication(WindowSystemResources::PID pid)
{
    writeLog(QStringLiteral("Request: select application %1").arg(pid));
}

void MainWindow::startRecording(WindowSystemResources::PID pid)
{
    writeLog(QStringLiteral("Request: start recording (process %1)").arg(pid));
}

void MainWindow::pauseRecording(bool automatic)
{
    writeLog(QStringLiteral("Request: pause recording%1").arg(automatic ? QStringLiteral(" (automatic)") : QString()));
}

void MainWindow::resumeRecording(bool automatic)
{
    writeLog(QStringLiteral("Request: resume recording%1").arg(automatic ? QStringLiteral(" (automatic)") : QString()));
}

void MainWindow::stopRecording(ErrorCodes::ErrorCode code)
{
    writeLog(QStringLiteral("Request: stop recording (code %1)").arg(code));
}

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
            exitApplication();
        break;
    default:
        return false;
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
    return QMainWindow::nativeEvent(eventType, message, result);
}

bool MainWindow::hideWindow()
{
    if (QApplication::activeModalWidget())
        return false;
    saveWindowPosition();
    hide();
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
    exiting = true;
    server->close();
    saveWindowPosition();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing never ends the program; only exitApplication does.
    if (!QApplication::activeModalWidget()) {
        saveWindowPosition();
        hide();
    }
    event->ignore();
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
    if (available.isValid() && available.contains(frame))
        move(position);
}
