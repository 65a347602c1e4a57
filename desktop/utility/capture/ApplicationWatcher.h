#pragma once

#include "capture/VersionStrings.h"
#include "core/ErrorCodes.h"
#include "core/WindowSystemResources.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class QSocketNotifier;
class QTimer;
class WindowChangeMonitor;
class WindowSystem;
struct ApplicationInfo;

// Follows by polling which application is in front: the foreground window,
// the process owning it (through the owner chain of dialogs), that process's
// main window and its rectangle. Each process met is described once in an
// ApplicationInfo record (executable, description, icon, product
// identification, ignore rules) and changes are announced by signals.
//
// One instance (instance()), made on first use, lives in the GUI thread with
// its timer. A poll first asks the window system whether any of the windows
// it follows (or the one in front) changed, and queries only then. Where the
// window system can wake the watcher when something changed, it polls when
// woken (no sooner than the poll interval after the last poll) and its timer
// only makes the full poll; elsewhere the timer polls at the poll interval.
// The records travel by pointer: receivers connect directly and
// read them during the call only, since startCapture, stopCapture and
// cleanup delete them. Nothing here waits on another program: whether a
// window is hung is asked in the background and the last answer is used.
class ApplicationWatcher : public QObject
{
    Q_OBJECT

public:
    typedef WindowSystemResources::WindowHandle WindowHandle;

    static constexpr int pollIntervalMs = 50;
    static constexpr int idlePollIntervalMs = 200;
    // A poll queries the window system only when it reports a change to the
    // windows followed (or cannot tell), and at least this often.
    static constexpr int fullPollIntervalMs = 1000;
    // Where the window system wakes the watcher on every change it follows
    // (and the screens' changes come from Qt), a full poll only guards
    // against what no event tells: rarely, and not while a capture is paused.
    static constexpr int wokenFullPollIntervalMs = 60000;
    static constexpr int hungTimeoutMs = 5000;
    // How long a 16:10 fix waits for the window manager to apply it.
    static constexpr int fixAppliedWaitMs = 1000;

    // The program's one watcher; tests make their own through the constructor.
    static ApplicationWatcher *instance();

    explicit ApplicationWatcher(QObject *parent = nullptr);
    ~ApplicationWatcher() override;

    WindowHandle mainWindow() const { return mainWindowHandle; }
    // Stops the timer and deletes every record.
    void cleanup();
    // While set and not started the watcher polls every 200 ms.
    void setIdlePolling(bool idle);
    // Previewed application windows are placed just behind this widget's window.
    void setPreviewWidget(QWidget *widget) { previewWidget = widget; }

    // Follows a window's size and title (none stops following); no signal.
    void monitorApplication(WindowHandle window);
    // Brings an application's window just behind the recorder's window; only
    // while no capture runs or it is paused. Returns that window, or none.
    WindowHandle showApplication(WindowHandle window);
    // Previews an application's window while the user highlights it.
    bool showPreviewWindow(WindowHandle window);

    // The cached or new record of a process; the window names the process's
    // window in front, whose class helps to describe the program.
    ApplicationInfo *queryApplicationInfo(qint64 processId, WindowHandle window);

    // 16:10 helpers for the capture target.
    static QRect aspectRatioFixed(const QRect &rect);
    static bool hasCorrectAspectRatio(const QRect &rect);
    static bool windowHasCorrectAspectRatio(WindowHandle window);
    // Resizes the window to 16:10 and gives its rectangle once the window
    // manager has applied the change (or as it still is after a while);
    // null without a window.
    static QRect fixAspectRatio(WindowHandle window);
    static bool isWindowResizable(WindowHandle window);

    // Where process executables are looked up (/proc); for tests.
    void setProcRoot(const QString &root) { procRoot = root; }
    // The source of descriptions; for tests.
    void setVersionStrings(const VersionStrings &strings) { versionStrings = strings; }

signals:
    void fgApplicationChanged(const ApplicationInfo *info);
    void fgWindowGeometryChanged(QRect rect);
    void fgWindowChanged(WindowHandle window);
    void monitoredWindowClosed(WindowHandle window);
    void monitoredWindowGeometryChanged(WindowHandle window, QRect rect);
    void monitoredWindowTitleChanged(WindowHandle window, QString title);
    void recordingGeometryChanged(QRect rect);
    void appWatcherError(ErrorCodes::ErrorCode error);

public slots:
    void start();
    void stop();
    void startCapture();
    void pauseCapture(bool automatic);
    void resumeCapture();
    void stopCapture();
    // One poll, whether or not anything changed.
    void update();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Queries when the window system reports a change, or always when full.
    void poll(bool full);
    void timerPoll();
    void windowSystemWoke();
    // A poll one poll interval from now, where changes wake the watcher.
    void pollSoon();
    // The change monitor of the current window system, and its notifier.
    void followWindowSystem();
    void dropChangeMonitor();
    bool wokenByChanges() const { return changeNotifier != nullptr; }
    QList<quint32> watchedWindows() const;
    int pollSpacingMs() const { return started ? pollIntervalMs : idlePollIntervalMs; }
    int fullPollSpacingMs() const { return wokenByChanges() ? wokenFullPollIntervalMs : fullPollIntervalMs; }
    void applyTimerRule();
    void deleteApplications();
    void checkForegroundWindow();
    void checkMonitoredWindow();
    // The desktop or a panel: what is in front when no application is.
    static bool isShellWindow(WindowHandle window);
    static bool liesOnAScreen(const QRect &rect);
    static bool isIgnoredPath(const QString &path);
    void readVersionStrings(const QString &path, WindowHandle window, ApplicationInfo *info);
    QString findNivoConfigFile(const QString &executablePath) const;

    WindowHandle previewInsertAfter() const;
    void arrangePreviewWindow();
    void restorePreviewedWindow();
    WindowHandle previewableWindow(WindowHandle window);
    // The last background answer for the window (false before the first),
    // and a new question unless one is under way.
    bool isKnownHung(WindowHandle window);

    QTimer *pollTimer = nullptr;
    std::unique_ptr<WindowChangeMonitor> changeMonitor;
    WindowSystem *changeMonitorSource = nullptr;
    QSocketNotifier *changeNotifier = nullptr;
    // A poll due after a wake-up, or after the windows followed changed.
    QBasicTimer changeTimer;
    QList<quint32> lastWatched;
    QElapsedTimer sinceFullPoll;
    QElapsedTimer sincePoll;
    QPointer<QWidget> previewWidget;
    QMap<qint64, ApplicationInfo *> applications;
    ApplicationInfo *fgApplication = nullptr;
    WindowSystemResources::PID fgProcessId = 0;
    bool fgIgnored = false;
    bool explorerInFront = false;
    QRect fgGeometry;
    WindowHandle fgWindow = 0;
    WindowHandle mainWindowHandle = 0;
    QRect fgWindowRect;
    QRect mainWindowRect;
    bool capturing = false;
    bool started = false;
    bool idlePolling = false;
    bool capturePaused = false;
    bool pauseFlag = false;
    WindowHandle monitoredWindow = 0;
    QRect monitoredRect;
    QString monitoredTitle;
    WindowHandle previewedWindow = 0;
    WindowHandle previewedWindowAbove = 0;
    bool previewedWasMinimized = false;

    QString procRoot = QStringLiteral("/proc");
    VersionStrings versionStrings;
    QHash<WindowHandle, bool> hungWindows;
    QSet<WindowHandle> hungChecksUnderWay;
};
