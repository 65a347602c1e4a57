/*
 * Finds the window in front, traces it to a process and that process's main window, and signals
 * what differs from the answers kept from earlier polls. The state calls (start, pause, idle
 * polling and so on) set flags and let applyTimerRule() decide how polls are triggered. A timer
 * tick or a wake-up from the window system leads to poll(), which decides whether update() queries
 * anything. The later functions act on windows on request: previews that can be undone, and
 * resizing to 16:10. The state has no lock and belongs to the GUI thread; background hung checks
 * hand their answers back there.
 */
#include "capture/ApplicationWatcher.h"

#include "capture/ApplicationInfo.h"
#include "ipc/NivoSettings.h"
#include "platform/ProcessTable.h"
#include "platform/WindowSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

namespace WSR = WindowSystemResources;

namespace {

constexpr float aspectRatio = 1.6f;
constexpr int aspectTolerance = 4;

} // namespace

ApplicationWatcher *ApplicationWatcher::instance()
{
    // Only a static pointer is kept, so no destructor runs for the watcher at program exit;
    // cleanup() is what frees the timer, the monitor and the records. The thread making the first
    // call becomes the one its timers run in.
    static ApplicationWatcher *watcher = new ApplicationWatcher;
    return watcher;
}

ApplicationWatcher::ApplicationWatcher(QObject *parent)
    : QObject(parent), pollTimer(new QTimer(this))
{
    connect(pollTimer, &QTimer::timeout, this, &ApplicationWatcher::timerPoll);
    // No window event tells that a screen came, went or moved, which decides
    // whether the window in front lies on one.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Dropping the age of the last full poll makes the next poll() query even if the monitor
        // reports no changed window. pollSoon() brings that poll forward where the timer ticks
        // only once a minute; elsewhere the regular tick comes soon enough.
        const auto screensChanged = [this] {
            sinceFullPoll.invalidate();
            pollSoon();
        };
        connect(gui, &QGuiApplication::screenAdded, this, screensChanged);
        connect(gui, &QGuiApplication::screenRemoved, this, screensChanged);
        for (QScreen *screen : QGuiApplication::screens())
            connect(screen, &QScreen::geometryChanged, this, screensChanged);
        // The loop above reaches only the screens present now; one plugged in later needs its own
        // geometry connection.
        connect(gui, &QGuiApplication::screenAdded, this, [this, screensChanged](QScreen *screen) {
            connect(screen, &QScreen::geometryChanged, this, screensChanged);
        });
    }
}

ApplicationWatcher::~ApplicationWatcher()
{
    cleanup();
}

// May run twice, as when the destructor follows an explicit call. The null pollTimer then makes
// applyTimerRule() return at once, so a later start() sets its flag but begins no polling.
void ApplicationWatcher::cleanup()
{
    if (pollTimer) {
        pollTimer->stop();
        delete pollTimer;
        pollTimer = nullptr;
    }
    dropChangeMonitor();
    deleteApplications();
}

void ApplicationWatcher::deleteApplications()
{
    // Points into the map, so it is cleared before the records are deleted.
    fgApplication = nullptr;
    qDeleteAll(applications);
    applications.clear();
}

// ---- Timer and capture state ----

void ApplicationWatcher::applyTimerRule()
{
    if (!pollTimer)
        return;
    // Idle polling outlives stop() and stopCapture(); polling ends only when neither flag is set.
    // The monitor is kept for the next start, whose first poll enables the notifier again.
    if (!started && !idlePolling) {
        pollTimer->stop();
        changeTimer.stop();
        if (changeNotifier)
            changeNotifier->setEnabled(false);
        return;
    }
    // Must come before the test below, since it may create or drop the notifier that
    // wokenByChanges() looks at.
    followWindowSystem();
    if (wokenByChanges()) {
        // The guard is for a capture that records: a paused one is woken by
        // the changes alone, and its resume polls afresh.
        if (capturing && capturePaused)
            pollTimer->stop();
        else
            pollTimer->start(wokenFullPollIntervalMs);
        // What the state change asks for is seen by a poll as soon as the
        // timer's first poll would see it.
        pollSoon();
    } else {
        // 50 ms once started, 200 ms when only idle polling is on.
        pollTimer->start(pollSpacingMs());
    }
}

void ApplicationWatcher::start()
{
    started = true;
    applyTimerRule();
}

void ApplicationWatcher::stop()
{
    started = false;
    applyTimerRule();
}

void ApplicationWatcher::setIdlePolling(bool idle)
{
    idlePolling = idle;
    applyTimerRule();
}

void ApplicationWatcher::startCapture()
{
    if (capturing)
        return;
    // With the remembered rectangle gone, the next poll announces the main window's geometry even
    // if the window has not moved.
    fgGeometry = QRect();
    capturing = true;
    capturePaused = pauseFlag = false;
    deleteApplications();
    if (idlePolling) {
        // The next poll announces the application in front afresh.
        fgWindow = 0;
        mainWindowHandle = 0;
        fgProcessId = 0;
    }
    started = true;
    applyTimerRule();
}

void ApplicationWatcher::pauseCapture(bool automatic)
{
    if (!capturing)
        return;
    // A second pause may turn a manual pause into an automatic one or back, but leaves the timers
    // as the first one set them.
    const bool wasPaused = capturePaused;
    capturePaused = true;
    pauseFlag = automatic;
    if (!wasPaused)
        applyTimerRule();
}

void ApplicationWatcher::resumeCapture()
{
    if (capturing && capturePaused) {
        capturePaused = pauseFlag = false;
        applyTimerRule();
    }
}

void ApplicationWatcher::stopCapture()
{
    if (!capturing)
        return;
    fgGeometry = QRect();
    // monitoredWindow itself stays, so with idle polling on, the next poll reports the size and
    // title of a window still open as if they were new.
    monitoredRect = QRect();
    capturing = capturePaused = pauseFlag = false;
    monitoredTitle.clear();
    deleteApplications();
    fgWindow = 0;
    mainWindowHandle = 0;
    fgProcessId = 0;
    started = false;
    applyTimerRule();
}

// ---- Polling ----

void ApplicationWatcher::dropChangeMonitor()
{
    // The notifier listens on the monitor's descriptor, so it has to go before the monitor. The
    // null source makes the next followWindowSystem() build both again.
    changeTimer.stop();
    delete changeNotifier;
    changeNotifier = nullptr;
    changeMonitor.reset();
    changeMonitorSource = nullptr;
}

void ApplicationWatcher::followWindowSystem()
{
    WindowSystem *system = WindowSystem::instance();
    if (system == changeMonitorSource)
        return;
    dropChangeMonitor();
    changeMonitorSource = system;
    changeMonitor = system->createChangeMonitor();
    // -1 covers both no monitor and one that cannot wake the watcher. Without a notifier the timer
    // does the polling, and a monitor that exists still spares it needless queries.
    const int descriptor = changeMonitor ? changeMonitor->wakeDescriptor() : -1;
    if (descriptor >= 0) {
        changeNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(changeNotifier, &QSocketNotifier::activated, this, &ApplicationWatcher::windowSystemWoke);
    }
}

QList<quint32> ApplicationWatcher::watchedWindows() const
{
    // Either handle may be 0. The monitored window joins only under idle polling, because update()
    // looks at it only then.
    QList<WindowSystem::WindowId> watched{WindowSystem::WindowId(fgWindow), WindowSystem::WindowId(mainWindowHandle)};
    if (idlePolling)
        watched.append(WindowSystem::WindowId(monitoredWindow));
    return watched;
}

void ApplicationWatcher::timerPoll()
{
    // Woken by every change, the timer's poll is the full one.
    poll(wokenByChanges());
}

void ApplicationWatcher::windowSystemWoke()
{
    // Silent until the poll has read what woke it; a burst of changes (a
    // window dragged) makes one poll per poll interval at most.
    changeNotifier->setEnabled(false);
    // A timer already running covers this wake-up too. Otherwise the delay is the rest of the
    // interval: at 50 ms spacing, 30 ms if the last poll was 20 ms ago, and 0 if it was 70 ms ago
    // or there was none.
    if (!changeTimer.isActive()) {
        const qint64 sinceLast = sincePoll.isValid() ? sincePoll.elapsed() : pollSpacingMs();
        changeTimer.start(int(qMax<qint64>(0, pollSpacingMs() - sinceLast)), this);
    }
}

void ApplicationWatcher::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != changeTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // Stopped with the watcher, so due only while it polls.
    changeTimer.stop();
    poll(false);
}

// A monitor is asked on every poll, even a full one, because the question also tells it which
// windows to follow from now on.
void ApplicationWatcher::poll(bool full)
{
    // Each query costs several round trips to the window system: while none
    // of the windows followed changed (nor which one is in front), the last
    // answers stand.
    followWindowSystem();
    const QList<WindowSystem::WindowId> watched = watchedWindows();
    // The watcher's own state changed too when it follows other windows now
    // (a capture's start forgets the window in front, to announce it afresh).
    const bool changed = !changeMonitor || changeMonitor->changed(watched) || watched != lastWatched;
    lastWatched = watched;
    sincePoll.start();
    // Enabled only after the monitor has been asked; earlier, the descriptor could fire again for
    // the very changes this poll is handling.
    if (changeNotifier)
        changeNotifier->setEnabled(true);
    // With a 50 ms timer and the 1000 ms spacing, a desktop where nothing changes is queried in
    // about one poll out of twenty.
    if (!full && !changed && sinceFullPoll.isValid() && !sinceFullPoll.hasExpired(fullPollSpacingMs()))
        return;
    update();
    // The queries may have found a front or main window the monitor has not been told of; one more
    // poll registers it and catches what changed meanwhile.
    if (watchedWindows() != lastWatched)
        pollSoon();
}

void ApplicationWatcher::pollSoon()
{
    // Changes of windows followed from now on wake the watcher only once the
    // monitor has been told of them: the next poll does, one poll interval
    // from now, as the timer's next poll would.
    if (wokenByChanges() && (started || idlePolling) && !changeTimer.isActive())
        changeTimer.start(pollSpacingMs(), this);
}

void ApplicationWatcher::update()
{
    // Restarted by every query, not just by forced ones, so the full-poll deadline counts from the
    // last real look.
    sinceFullPoll.start();
    checkForegroundWindow();
    if (idlePolling)
        checkMonitoredWindow();
}

bool ApplicationWatcher::isShellWindow(WindowHandle window)
{
    // Desktop and panel windows are the tool-type windows nobody picks as an
    // application window.
    return window && WSR::isToolWindow(window);
}

bool ApplicationWatcher::liesOnAScreen(const QRect &rect)
{
    // One shared pixel is enough: beside a screen starting at x 0, a window at x -100 counts when
    // 101 wide but not when 100 wide. A null rectangle intersects nothing.
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().intersects(rect))
            return true;
    return false;
}

// Handles and flags are settled first and signals come last, so a receiver that calls mainWindow()
// gets the new window.
void ApplicationWatcher::checkForegroundWindow()
{
    WindowHandle fg = WSR::foregroundWindow();
    if (fg && (!WSR::isVisible(fg) || WSR::isMinimized(fg)))
        fg = 0;

    // Kept because mainWindowHandle may be zeroed and put back below; only the net difference is
    // announced. hadMain says whether the old window is still fit to fall back on.
    const WindowHandle oldMain = mainWindowHandle;
    bool hadMain = oldMain != 0;
    if (mainWindowHandle
        && (!WSR::isLiveWindow(mainWindowHandle) || WSR::isMinimized(mainWindowHandle) || !WSR::isVisible(mainWindowHandle))) {
        mainWindowHandle = 0;
        mainWindowRect = QRect();
        hadMain = false;
    }
    bool lookup = mainWindowHandle == 0;

    if (fg != fgWindow) {
        // These flags were set for a shell window in front, not for a process, so they end when
        // that window leaves the front.
        if (explorerInFront)
            fgIgnored = explorerInFront = false;
        fgWindow = fg;
        fgWindowRect = QRect();
        lookup = true;
    }

    bool appChanged = false;
    if (fg && !explorerInFront) {
        // A dialog belongs to the application whose window owns it.
        WindowHandle top = fg;
        // The limit ends the walk should the owner links form a loop. A dialog owned by a dialog
        // owned by window 5 resolves to 5, and the process of 5 counts as the one in front.
        for (int depth = 0; depth < 64; ++depth) {
            const WindowHandle owner = WindowSystem::instance()->owner(top);
            if (!owner || owner == top)
                break;
            top = owner;
        }
        const WSR::PID pid = WSR::windowProcessId(top);
        if (pid != 0 && pid != fgProcessId) {
            fgProcessId = pid;
            fgIgnored = false;
            ApplicationInfo *info = queryApplicationInfo(pid, fg);
            fgIgnored = !info || info->ignored;
            fgApplication = info;
            // An ignored process leaves the previous main window in place, so bringing this
            // program itself to the front does not lose the window being followed. The change of
            // application is still signalled.
            if (!fgIgnored)
                mainWindowHandle = 0;
            appChanged = true;
        }
    }

    if (lookup && !fgIgnored) {
        // The root of the front window is preferred, then a main window found through the process.
        // Example: 7 is the main window and a panel without a root comes to the front. keep
        // becomes true, 7 is put back even if zeroed above, and neither the application nor the
        // window signal goes out.
        WindowHandle mw = WSR::rootApplicationWindow(fgWindow);
        bool keep = false;
        if (!mw && isShellWindow(fgWindow)) {
            fgIgnored = explorerInFront = true;
            keep = true;
        } else if (!mw) {
            mw = WSR::findMainWindow(fgProcessId);
            keep = !mw;
        }
        if (keep && hadMain) {
            // Nothing to show for this process: the previous main window stays
            // and the change is not announced.
            mainWindowHandle = oldMain;
            fgIgnored = false;
            appChanged = false;
        } else if (mw != mainWindowHandle) {
            mainWindowRect = QRect();
            mainWindowHandle = mw;
        }
    }

    // The application goes out before the window and the window before its geometry, so receivers
    // know what a rectangle belongs to.
    if (appChanged)
        emit fgApplicationChanged(fgApplication);
    if (mainWindowHandle != oldMain)
        emit fgWindowChanged(mainWindowHandle);

    if (!mainWindowHandle) {
        // The loss of the window is announced as a null rectangle once, not on every poll without
        // a main window.
        if (fgGeometry.isValid()) {
            fgGeometry = QRect();
            emit fgWindowGeometryChanged(fgGeometry);
        }
        return;
    }
    // The main window kept behind an ignored program is not measured until another program is in
    // front.
    if (fgIgnored)
        return;
    QRect rect = fgWindowRect;
    WSR::windowRect(fgWindow, rect);
    fgWindowRect = rect;
    rect = mainWindowRect;
    WSR::windowRect(mainWindowHandle, rect);
    mainWindowRect = rect;
    const QRect g = liesOnAScreen(mainWindowRect) ? mainWindowRect : QRect();
    if (g != fgGeometry) {
        fgGeometry = g;
        emit fgWindowGeometryChanged(g);
    }
}

void ApplicationWatcher::checkMonitoredWindow()
{
    if (!monitoredWindow)
        return;
    // A minimized window is treated like a closed one: following ends and the closed signal is
    // sent.
    if (WSR::isLiveWindow(monitoredWindow) && !WSR::isMinimized(monitoredWindow)) {
        QRect rect;
        WSR::windowRect(monitoredWindow, rect);
        if (rect != monitoredRect) {
            monitoredRect = rect;
            emit monitoredWindowGeometryChanged(monitoredWindow, rect);
        }
        const QString title = WSR::windowTitle(monitoredWindow);
        if (title != monitoredTitle) {
            monitoredTitle = title;
            emit monitoredWindowTitleChanged(monitoredWindow, title);
        }
        return;
    }
    const WindowHandle closed = monitoredWindow;
    // Cleared before the signal, so the closing is reported once and a receiver may call
    // monitorApplication() with another window from its slot.
    monitoredWindow = 0;
    emit monitoredWindowClosed(closed);
}

void ApplicationWatcher::monitorApplication(WindowHandle window)
{
    monitoredWindow = window;
    monitoredRect = QRect();
    monitoredTitle.clear();
    // The current size and title become the baseline, so later polls signal only differences from
    // them.
    if (window) {
        WSR::windowRect(window, monitoredRect);
        monitoredTitle = WSR::windowTitle(window);
    }
    if (idlePolling)
        pollSoon();
}

// ---- Records ----

bool ApplicationWatcher::isIgnoredPath(const QString &path)
{
    // The maker's own helper programs are never the application in front.
    const QString name = QFileInfo(path).fileName().toLower();
    const bool helper = name == QLatin1String("zwr") || name == QLatin1String("zwp") || name == QLatin1String("zwr.exe")
                        || name == QLatin1String("zwp.exe");
    // The file name alone is not enough: an unrelated program that shares it stays an ordinary
    // application unless its path also holds this folder prefix.
    return helper && path.contains(QLatin1String("/quorvane"), Qt::CaseInsensitive);
}

ApplicationInfo *ApplicationWatcher::queryApplicationInfo(qint64 processId, WindowHandle window)
{
    // The map owns the records and keeps them until deleteApplications(), so for a process already
    // met the window argument plays no part.
    if (ApplicationInfo *cached = applications.value(processId))
        return cached;

    auto *info = new ApplicationInfo;
    info->processId = processId;
    info->path = ProcessTable::executablePath(quint32(processId), procRoot);
    info->isSelf = processId == QCoreApplication::applicationPid();
    info->ignored = info->isSelf || isIgnoredPath(info->path);
    // An ignored program gets only its id, path and flags; nobody shows its icon or version, so
    // those lookups are saved.
    if (!info->ignored) {
        const WindowHandle root = WSR::rootApplicationWindow(window);
        info->icon = WSR::windowIcon(root ? root : window);
        readVersionStrings(info->path, window, info);
        info->nivoConfigFilePath = findNivoConfigFile(info->path);
    }
    delete applications.value(processId);
    applications.insert(processId, info);
    return info;
}

void ApplicationWatcher::readVersionStrings(const QString &path, WindowHandle window, ApplicationInfo *info)
{
    versionStrings.read(path, WSR::windowClass(window), *info);
}

QString ApplicationWatcher::findNivoConfigFile(const QString &executablePath) const
{
    if (executablePath.isEmpty())
        return QString();
    const QString dir = QFileInfo(executablePath).absolutePath();
    NivoSettings settings;
    if (!settings.open())
        return QString();
    for (const NivoSettings::Value &value : settings.values()) {
        const QString name = QString::fromStdString(value.name);
        if (!QDir::isAbsolutePath(name))
            continue;
        // Configuration files also sit in a "NIVO" or language folder below
        // the program's own.
        QString folder = QFileInfo(name).absolutePath();
        // With the program in /opt/app, the file /opt/app/NIVO/en-US/x is tried as en-US, then
        // NIVO, then /opt/app, which matches. The walk stops at the first folder with another
        // name, so a file in /opt/app/data is passed over. The first match in the order of the
        // settings wins.
        for (;;) {
            if (QDir::cleanPath(folder) == QDir::cleanPath(dir))
                return name;
            const QString last = QFileInfo(folder).fileName();
            if (last.compare(QLatin1String("NIVO"), Qt::CaseInsensitive) != 0
                && last.compare(QLatin1String("en-US"), Qt::CaseInsensitive) != 0)
                break;
            folder = QFileInfo(folder).absolutePath();
        }
    }
    return QString();
}

// ---- Preview ----

bool ApplicationWatcher::isKnownHung(WindowHandle window)
{
    if (!hungChecksUnderWay.contains(window)) {
        hungChecksUnderWay.insert(window);
        // The task may outlive the watcher, so it holds a guarded pointer and posts its answer to
        // the application object. The pointer is tested and both containers are changed there,
        // never in the pool thread.
        QPointer<ApplicationWatcher> self(this);
        QThreadPool::globalInstance()->start([self, window] {
            const bool hung = WSR::isWindowHung(window, hungTimeoutMs);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, window, hung] {
                    if (!self)
                        return;
                    self->hungChecksUnderWay.remove(window);
                    self->hungWindows.insert(window, hung);
                },
                Qt::QueuedConnection);
        });
    }
    // The answer lags behind: the first call for a hung window gives false, and only a call after
    // the check has reported gives true.
    return hungWindows.value(window, false);
}

ApplicationWatcher::WindowHandle ApplicationWatcher::previewInsertAfter() const
{
    return previewWidget ? WindowHandle(WSR::windowHandle(previewWidget)) : 0;
}

void ApplicationWatcher::arrangePreviewWindow()
{
    // Notes what restorePreviewedWindow() needs for the way back, either the minimized state or
    // the neighbour above. That must be read before the window is moved.
    if (WSR::isMinimized(previewedWindow)) {
        WSR::showWindow(previewedWindow, true);
        previewedWasMinimized = true;
    } else {
        previewedWindowAbove = WSR::windowAbove(previewedWindow);
    }
    if (const WindowHandle above = previewInsertAfter())
        WSR::placeWindowBehind(previewedWindow, above);
    else
        WSR::raiseWindow(previewedWindow);
}

void ApplicationWatcher::restorePreviewedWindow()
{
    if (previewedWindow) {
        if (previewedWasMinimized)
            WSR::minimizeWindow(previewedWindow);
        else if (previewedWindowAbove)
            WSR::placeWindowBehind(previewedWindow, previewedWindowAbove);
    }
    previewedWindow = 0;
    previewedWindowAbove = 0;
    previewedWasMinimized = false;
}

ApplicationWatcher::WindowHandle ApplicationWatcher::previewableWindow(WindowHandle window)
{
    const WindowHandle root = WSR::rootApplicationWindow(window);
    if (root && WSR::isVisible(root) && !isKnownHung(root))
        return root;
    // A window that cannot be previewed also ends the preview under way, so the earlier window
    // does not stay out of place.
    restorePreviewedWindow();
    return 0;
}

bool ApplicationWatcher::showPreviewWindow(WindowHandle window)
{
    const WindowHandle root = previewableWindow(window);
    if (!root)
        return false;
    if (root == fgWindow) {
        previewedWindow = root;
    } else if (root != previewedWindow) {
        // The place to return to is stored for one window at a time, so the former one goes back
        // first. A window already previewed does not get here; arranging it twice would store its
        // preview place as the original one.
        restorePreviewedWindow();
        previewedWindow = root;
        arrangePreviewWindow();
    }
    return true;
}

ApplicationWatcher::WindowHandle ApplicationWatcher::showApplication(WindowHandle window)
{
    // Windows are not rearranged under a running recording. Unlike a preview, what follows stores
    // nothing to undo it with.
    if (capturing && !capturePaused)
        return 0;
    const WindowHandle root = WSR::rootApplicationWindow(window);
    if (!root || !WSR::isVisible(root) || isKnownHung(root))
        return 0;
    if (WSR::isMinimized(root))
        WSR::showWindow(root, true);
    if (const WindowHandle above = previewInsertAfter())
        WSR::placeWindowBehind(root, above);
    else
        WSR::raiseWindow(root);
    return root;
}

// ---- 16:10 ----

QRect ApplicationWatcher::aspectRatioFixed(const QRect &rect)
{
    QRect fixed = rect;
    WSR::expandToAspectRatio(fixed, aspectRatio, aspectTolerance);
    return fixed;
}

bool ApplicationWatcher::hasCorrectAspectRatio(const QRect &rect)
{
    // Correct means that the fix would change nothing, so both functions share one ratio and one
    // tolerance.
    return aspectRatioFixed(rect) == rect;
}

bool ApplicationWatcher::windowHasCorrectAspectRatio(WindowHandle window)
{
    if (!window)
        return false;
    QRect rect;
    WSR::windowRect(window, rect);
    return rect.isValid() && hasCorrectAspectRatio(rect);
}

QRect ApplicationWatcher::fixAspectRatio(WindowHandle window)
{
    QRect rect;
    if (!window)
        return rect;
    WSR::windowRect(window, rect);
    // If the rectangle already fits or the resize request fails, there is no wait and the
    // rectangle as read is returned. Otherwise the calling thread may be held for up to
    // fixAppliedWaitMs.
    const QRect fixed = aspectRatioFixed(rect);
    // The rectangle read at once would still be the old one: what follows
    // the window (a recording starting now) needs the one it gets.
    if (fixed != rect && WSR::setWindowRect(window, fixed))
        WSR::waitForWindowRectChange(window, rect, fixAppliedWaitMs, rect);
    return rect;
}

bool ApplicationWatcher::isWindowResizable(WindowHandle window)
{
    // Asked of the window system directly: the shared helper first waits for
    // the window to answer, which could hold the GUI thread for seconds.
    WindowSystem *windows = WindowSystem::instance();
    return window && windows->windowExists(window) && windows->isResizable(window);
}
