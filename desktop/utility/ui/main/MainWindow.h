#pragma once

#include "capture/CaptureGrabber.h"
#include "core/ErrorCodes.h"
#include "core/TimeCode.h"
#include "core/TimeUtils.h"
#include "core/WindowSystemResources.h"
#include "platform/WindowMessage.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <QVariant>
#include <QSystemTrayIcon>
#include <QWaitCondition>

#include <functional>

struct ApplicationInfo;
class AudioCaptureThread;
class CaptureThread;
class ErrorLog;
class GuideWidget;
class LoginStateEmitter;
class SessionButton;
class VidorraWebServicesUIObserver;
class WebSignInService;
class InputCaptureThread;
namespace Quorvane::WebServicesUI {
class WebServicesUIManager;
}
class PostProcessThread;
class QMenu;
class QWindow;
class QToolButton;
class RecordingWidget;
class QTimer;
class SelectRegionWidget;
class Server;
class TaskbarButton;
class TrayNotifier;
class UpdateChecker;
class UploadManager;
class UploadNotificationDialog;
class UploadsWindow;
class StepsWidget;
class UploadPackage;
class Waypoints;

// The recorder's one top-level window, the owner of its long-lived objects
// and of the recording state machine. Construction never shows it; main shows
// it through showWindow unless started with "-hide". Other starts of the
// recorder reach it only through the private window messages (winEvent).
// Closing the window only hides it; exitApplication ends the program by
// quitting the event loop.
//
// A recording: startRecording checks the request and the target, initRecording
// makes the session folder and starts the screen and input capture threads
// (each must come up within startHandshakeTimeoutMs) and the microphone
// thread; pause, resume and stop travel to the threads as the recording
// signals; the threads' completions are joined and the recording is then
// handled as complete (stop code 400) or failed.
//
// Where a request came from changes a few checks (a client's start is not
// tested for a hung window and never raises a dialog that waits for the user;
// the tray's Record refreshes the target list; the tray's Resume activates the
// window): the origin is passed explicitly to requestStartRecording and
// requestResumeRecording.
//
// GUI thread only. The capture threads' reports arrive as queued signals.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum class RequestOrigin { Other, Server, TrayRecord, TrayResume };
    enum class RecordingState { Idle, Recording, Paused, PausedAutomatically, Finishing };

    // Each capture thread must have created its worker within this time.
    static constexpr int startHandshakeTimeoutMs = 10000;
    // Recordings shorter than this are deleted.
    static constexpr int minimumRecordingMs = 5000;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The native-message hook: hide, show, exit (only with both exit guard
    // values) and hot-key messages are handled with result 0; others are not.
    bool winEvent(const WindowMessage &message, qintptr *result);

    RecordingState recordingState() const;
    // Absolute path of the current (or last) recording's folder.
    QString sessionFolder() const { return sessionFolderPath; }
    // The stop code the screen capture reported with its completion.
    ErrorCodes::ErrorCode stopCode() const { return captureStopCode; }
    // Time recorded so far, pauses excluded.
    qint64 recordedMilliseconds() const;

    void requestStartRecording(WindowSystemResources::PID pid, RequestOrigin origin);
    void requestResumeRecording(bool automatic, RequestOrigin origin);
    // recordingEventTicks on the waypoint store's clock (milliseconds).
    quint64 recordingEventMs() const;
    // The data folder exists or could be made now.
    bool dataFolderAvailable() const;

signals:
    // Accepted preferences changed the network proxy: network users rebuild
    // their connections.
    void proxySettingsChanged();
    void readyToRecord();
    void recordingStarted();
    // automatic: the recorder paused by itself rather than at the user's request.
    void recordingPaused(bool automatic);
    void recordingResumed();
    void recordingStopped(ErrorCodes::ErrorCode code);
    // A normally stopped recording is being turned into a package.
    void recordingCompleted();
    // Accepted preferences; the proxy settings among them changed.
    void preferencesChanged();
    // A tray message went out (also when no tray icon could show it).
    void trayMessageShown(const QString &title, const QString &text);
    // Commands to the post-processing worker (queued).
    void startVideoPostProcess();
    void suspendVideoPostProcess();
    void cancelVideoPostProcess();

public slots:
    // False (nothing done) while an application-modal widget is open.
    bool hideWindow();
    void showWindow();
    void openWebsite();
    // Sign-in through the web-services libraries: their own sign-in user
    // interface runs and the outcome arrives as a login-state change.
    void signIn(QWidget *widget = nullptr);
    // Records without signing in: the recording strip in place of the guide.
    void signInLater();
    // Asks first (unless the user said not to), then signs out.
    void signOut();
    // From the login-state emitter: the layout and the menu follow the
    // library's actual state.
    void signInStateChanged(int state);
    void openFAQ();
    void openFeedback();
    void systemTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void systemTrayMessageClicked();
    void systemTrayMenuAboutToShow();
    void about();
    // The preferences dialog on a tab (0 capture, 1 network), not while a
    // modal widget is open; the hot keys are let go while it is open.
    void openPreferences(int tab = 0);
    void openNetworkPreferences();
    // The hourly automatic update check (nothing while recording or exiting)
    // and the user's own from the help menu.
    void checkForUpdate();
    void checkForUpdateNow();
    // The update checker found an update: prompted when the window can.
    void updateFound();
    void selectApplication(WindowSystemResources::PID pid);
    // Requests from the buttons, the hot keys and the clients, of origin Other.
    void startRecording(WindowSystemResources::PID pid = 0);
    void pauseRecording(bool automatic = false);
    void pauseRecordingForError(ErrorCodes::ErrorCode code);
    void resumeRecording(bool automatic = false);
    void stopRecording(ErrorCodes::ErrorCode code = ErrorCodes::RecordingStopped);
    void exitApplication();
    // 1 record, or pause and resume while recording; 2 stop; 3 screenshot.
    void handleHotkey(int id);
    // A region of the screen into the clipboard (not while recording); the
    // mouse cursor is drawn in when the hot key asked for it.
    void takeScreenshot(bool fromHotkey = false);
    // The region selector for the region to record.
    void selectCaptureRegion();
    void screenRegionSelected(QRect rect);
    void screenRegionCanceled();
    void switchToServer() {}
    void changeWindowLevel(bool) {}
    void initRecording();
    void recordingTimer();
    // Estimates how many seconds of recording still fit, shows it, warns
    // through the tray, stops a recording that has no space left.
    void reportRecordingSpaceAvailable();
    void updateBitRate(int) {}
    // From the capture threads: the bytes written and seconds recorded so far.
    void updateVideoRecordingStats(quint64 bytes, float seconds);
    void updateAudioRecordingStats(quint64 bytes, float seconds);
    // Adds the recording's counts to the lifetime statistics.
    void saveStatistics();
    void videoCaptureComplete(const QString &file, const TimeUtils::PrecisionTimeStamp &start,
                              const TimeUtils::TimeCode &duration, ErrorCodes::ErrorCode code);
    void audioCaptureComplete(const QString &file, double seconds);
    void inputCaptureComplete(const QString &file);
    void videoCaptureFailed() {}
    void audioCaptureFailed() {}
    void inputCaptureFailed();
    void handleRecordingComplete();
    void handleRecordingFailed(ErrorCodes::ErrorCode code);
    void beginAnotherRecording();
    void recordAudioChanged();
    void foregroundApplicationChanged(const ApplicationInfo *info);
    void foregroundGeometryChanged(QRect rect);

    // Processing and upload hand-off. At most one stored recording is
    // post-processed at a time, never while recording: resumeProcessing picks
    // the next one (a suspended run continues from its saved state), a new
    // recording suspends it (pauseProcessing), and a finished run is rebased
    // into waypoints.xml, assembled into package.zip and handed to the upload
    // queue, its raw files removed unless local copies are kept.
    void resumeProcessing();
    void pauseProcessing();
    void beginProcessing();
    void removePackage(UploadPackage *package);
    void packageAboutToBeRemoved(UploadPackage *package);
    // The processing or upload progress of a package on the taskbar button.
    void showPackageProgress(UploadPackage *package);
    void packageRemoved(UploadPackage *package);
    void packageRepaired(UploadPackage *package);
    void packageUploadCompleted(UploadPackage *package);
    void packageUploadFailed(UploadPackage *package);
    void emailPackageLink(UploadPackage *package);
    void shareWithUsers(UploadPackage *package);
    void openUploads(UploadPackage *package = nullptr);
    void videoPostProcessInit();
    void videoPostProcessStart(QString videoPath, QString audioPath);
    void videoPostProcessProgress(int percent);
    void videoPostProcessSuspended(QMap<QString, QVariant> state, int progress);
    void videoPostProcessComplete(QString videoPath, QSize videoSize, TimeUtils::TimeCode duration,
                                  QString audioPath, QString editLogPath);
    void videoPostProcessError(ErrorCodes::ErrorCode code);

public:
    UploadManager *uploads() const { return uploadManager; }
    WebSignInService *signInService() const { return webSignInService; }

    // The "Options/networkProxy" preference for the whole application: none,
    // manual (the stored proxy) or, for any other value, the system's.
    static void applyProxySettings();
    UploadsWindow *uploadsList() const { return uploadsWindow; }
    StepsWidget *steps() const { return stepsWidget; }
    // Null until the first upload was announced in it.
    UploadNotificationDialog *uploadNotice() const { return notificationDialog; }
    // The package being post-processed now; null when none.
    UploadPackage *currentProcessingPackage() const { return processingPackage; }

    // The "mailto:" link that tells someone about an uploaded recording:
    // every value percent-encoded, and the description shortened (or left
    // out) so that the link stays within 2000 encoded characters.
    static QUrl packageMailLink(const UploadPackage &package, const QString &homeAddress);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class MainWindowRecordingTest;
    friend class MainWindowSignInTest;
    friend class MainWindowCaptureSerialTest;
    friend class MainWindowSpaceTest;
    friend class MainWindowStatusTest;
    friend class ProcessingHandOffTest;

    // The endpoint for connected applications and the waypoint store, wired
    // to the window and to the application watcher.
    void createServer();
    void createCentralWidgets();
    // The recording widget in the central panel, wired to the window.
    void createRecordingWidget(QLayout *column);
    // The three global hot keys from the preferences, on this window.
    void registerHotkeys();
    void writeLog(const QString &message);
    void saveWindowPosition();
    void restoreWindowPosition();
    void updateRecordingDuration();

    // Menus, tray and window status.
    QMenu *createMenu();
    void createTrayMenu();
    void createTrayIcon();
    // The three menu buttons, each opening the main menu.
    void createMenuButtons();
    void updateTrayIcon();
    void updateWindowTitle();
    // False: the start ends (the warning was shown).
    bool confirmDesktopComposition();
    // False when the user keeps the program running for its pending uploads
    // or processing; true when nothing waits or the user agreed to exit.
    bool confirmExitWhileUploading();
    // An exit asked for from outside the window (a later start with
    // "-stop", the launcher's Exit).
    void exitOnRequest();
    // Offers to fit a target window that would get black bars to 16:10.
    // False when the question was closed without an answer (an exit).
    bool confirmAspectRatio();
    // A start that cannot be made: the "Recording Error" box with the text,
    // which a client that asked for the start also gets in its answer.
    void refuseStart(const QString &text);
    // The client that asked for the start under way hears why it was not made.
    void tellClientWhyNot(const QString &text);
    // The keyboard to the window the user started from, when it was not the
    // recorder's; waits at most waitMs until the window manager has moved it.
    void giveKeyboardBack(int waitMs);
    // The keyboard to that window of another program (0 does nothing);
    // waits at most waitMs until the window manager has moved it.
    void giveKeyboardTo(quint64 window, int waitMs);
    // A popup (a menu, the tray's included) is what the user has in hand.
    static bool popupActive();
    // Whether a window of the window system belongs to this program.
    static bool isOwnWindow(WindowSystemResources::WindowHandle window);
    // A window of the program took the keyboard from a popup that made the
    // application active (see activatedInPopup).
    void focusWindowChanged(QWindow *window);
    // False (with the message when asked) when no recording space is left.
    bool checkRecordingSpace(bool showMessage);
    // The selector's window covers the desktop: this window steps aside.
    void hideForSelection();
    // Hides this window and starts the selector with these settings.
    void startSelection(bool includeCursor, bool screenshot, const QSize &aspectRatio, const QSize &minimumSize);
    void showAfterSelection();
    // A message through the tray icon when there is one; always logged.
    void showTrayMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int durationMs);

    void createUploadManager();
    // The web-services libraries: initialised, configured with the
    // installation's consumer key and secret, observed, a stored login
    // restored. Without the UI library nothing of sign-in is available.
    void initWebServices();
    void createGuideWidget(QLayout *column);
    void createSessionButton();
    // The recording strip and the session button in place of the guide.
    void showRecordingLayout();
    // After a recording: the guide's recording page in place of the strip.
    void showGuideAfterRecording(bool kept);
    void updateSignInActions();
    // Below the recording widget, hidden until a recording is kept; fed by
    // the window's recording signals and the upload manager.
    void createStepsWidget();
    bool stepsWidgetShows(const UploadPackage *package) const;
    // The wait cursor while a kept recording waits for its upload address.
    void showWaitCursor();
    void hideWaitCursor();
    void initPostProcessThread();
    void stopPostProcessThread();
    // A run that produced its media: waypoints rebased, package assembled and
    // queued, raw files removed unless local copies are kept.
    void finishProcessedPackage(UploadPackage *package, const QString &videoPath, const QSize &videoSize,
                                const TimeUtils::TimeCode &duration, const QString &audioPath,
                                const QString &editLogPath);

    static constexpr int startUpDelayMs = 1000;
    static constexpr int notificationDelayMs = 10000;
    static constexpr qsizetype maximumMailLinkLength = 2000;

    // The recording target, from the recording widget; without the widget
    // (tests) the whole primary screen, taken as a static region.
    bool isWindowTarget() const;
    bool isRegionTarget() const;
    bool hasValidTarget() const;
    WindowSystemResources::WindowHandle targetWindow() const;
    QRect recordingGeometry() const;

    // The session folder "yyyy-MM-dd-hh-mm-ss" (or "... (n)") under the local
    // data folder, made; empty when it cannot be made.
    QString makeSessionFolder(const QDateTime &start) const;
    // The flags and timers of a recording that has just begun.
    void enterRecordingState();
    enum class CaptureRequest { Begin, Pause, Resume, End };
    // Hands the screen and sound captures a request at recordingEventTicks,
    // first of all.
    void tellCaptures(CaptureRequest request, ErrorCodes::ErrorCode code = ErrorCodes::RecordingStopped);
    // False when a thread did not come up within the bound; then nothing of
    // the recording is left running.
    bool initCaptureThreads(const QDir &folder, const QRect &region);
    void initAudioCapture(const QDir &folder, bool monitorOnly);
    void initAudioRecording(const QDir &folder);
    void stopCaptureThreads();
    void stopAudioCaptureThread();
    // Proceeds to the completion or failure once every capture has reported.
    void joinCaptureCompletion();
    // A package that knows every file of the finished recording.
    UploadPackage *makeRecordingPackage(bool withTiming);
    // Whether the raw video of the recording can be read back.
    bool rawVideoReadable() const;
    void restoreReadyToRecord();
    // Runs the modal preview of a finished recording; false when the user
    // confirmed its deletion there.
    bool previewRecording(UploadPackage *package);
    // A kept recording goes on to processing and upload.
    void handOverRecording(UploadPackage *package);
    // Every file of the recording goes; its folder too when that is then empty.
    void deleteRecordingFiles(UploadPackage *package);
    // True when the program is exiting or exits after this recording (that
    // exit is then queued): nothing more is started.
    bool exitIsPending();
    // An information box that never waits for the user: a client's request
    // or a capture thread's report must not stop the event loop's other work.
    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text,
                     const QString &informativeText = QString());

    QIcon applicationIcon;
    QIcon pauseIcon;
    QIcon recordIcon;
    QIcon stopIcon;
    QIcon idleTrayIcon;
    QIcon menuGlyph;
    ErrorLog *log = nullptr;
    Server *server = nullptr;
    Waypoints *waypoints = nullptr;
    RecordingWidget *recordingWidget = nullptr;
    SelectRegionWidget *regionSelector = nullptr;
    QTimer *recordingTimerObject = nullptr;
    QTimer *spaceTimer = nullptr;

    TaskbarButton *taskbarButton = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    TrayNotifier *trayNotifier = nullptr;
    QMenu *mainMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QAction *settingsAction = nullptr;
    QAction *signInAction = nullptr;
    QAction *signOutAction = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *trayRecordAction = nullptr;
    QAction *trayPauseAction = nullptr;
    QAction *trayResumeAction = nullptr;
    QAction *trayStopAction = nullptr;
    QAction *trayOpenAction = nullptr;
    QAction *trayHideAction = nullptr;
    QAction *trayUploadsAction = nullptr;
    QToolButton *menuButtons[3] = {};
    UpdateChecker *updateChecker = nullptr;
    QTimer *updateTimer = nullptr;
    QString mainWindowStyleSheet;
    QString toolButtonStyleSheet;
    // Made by later work; null until then, and every use is guarded:
    // the steps widget, the uploads window and the update checker.

    GuideWidget *guideWidget = nullptr;
    SessionButton *sessionButton = nullptr;
    WebSignInService *webSignInService = nullptr;
    LoginStateEmitter *loginStateEmitter = nullptr;
    VidorraWebServicesUIObserver *webServicesObserver = nullptr;
    // Owned by its library; null: no sign-in in this run.
    Quorvane::WebServicesUI::WebServicesUIManager *webServicesUIManager = nullptr;

    UploadManager *uploadManager = nullptr;
    // Top-level, no parent: deleted by the destructor.
    UploadsWindow *uploadsWindow = nullptr;
    // The strip below the recording widget that follows the latest recording.
    StepsWidget *stepsWidget = nullptr;
    // Made on the first notice, a child of the window.
    UploadNotificationDialog *notificationDialog = nullptr;
    PostProcessThread *postProcessThread = nullptr;
    // Not owned: the upload manager's.
    UploadPackage *processingPackage = nullptr;
    // Not owned: the package whose progress the taskbar button shows.
    UploadPackage *progressPackage = nullptr;
    QTimer *notificationTimer = nullptr;
    bool cancelProcessing = false;
    bool waitingForProcessingStart = false;
    // A resume was asked for since the post-processor was last asked to
    // suspend: the run still held its package, so it is carried out when the
    // suspension is reported.
    bool resumeAfterSuspend = false;
    // Not owned: the package whose upload address processing waits for.
    UploadPackage *waitingPackage = nullptr;
    bool waitCursorShown = false;

    // Capture threads and their results.
    CaptureThread *captureThread = nullptr;
    InputCaptureThread *inputCaptureThread = nullptr;
    AudioCaptureThread *audioCaptureThread = nullptr;
    bool captureThreadComplete = false;
    bool inputCaptureThreadComplete = false;
    bool audioCaptureThreadComplete = false;
    // The audio thread records this recording (and so must report).
    bool audioRecordingInProgress = false;
    // Completions are awaited between a stop and the join.
    bool completionPending = false;
    QMutex captureMutex;
    QWaitCondition captureCondition;
    // Replaces the screen grabber of the capture thread (tests).
    CaptureGrabberFactory grabberFactory;
    // The bytes recordings may still use in a folder (tests replace it).
    std::function<quint64(const QDir &)> recordingSpaceQuery;

    // Recording data.
    QDateTime startDateTime;
    QElapsedTimer elapsedTimer;
    // The counter instant (TimeUtils::performanceCounter) of the latest
    // start, pause, resume or stop, taken once when it is decided: every
    // capture thread and the waypoint store keep time from it.
    qint64 recordingEventTicks = 0;
    qint64 accumulatedMs = 0;
    QString sessionFolderPath;
    ErrorCodes::ErrorCode captureStopCode = ErrorCodes::NoError;
    QString screenFilePath;
    TimeUtils::PrecisionTimeStamp captureStart;
    TimeUtils::TimeCode captureDuration;
    QString audioFilePath;
    double audioSeconds = 0.0;
    QString inputEventLogPath;
    quint64 videoBytes = 0;
    quint64 videoMilliseconds = 0;
    quint64 audioBytes = 0;
    quint64 audioMilliseconds = 0;

    bool isReadyToRecord = false;
    bool recording = false;
    bool paused = false;
    bool pausedAutomatically = false;
    bool exitAfterStop = false;
    bool exitAfterSuspend = false;
    bool exiting = false;
    // An exit from outside cancelled an open question: the exit asks nothing more.
    bool exitWithoutAsking = false;
    // The tray's Record brought the window forward: the recorder in front is
    // then not the user leaving a window target.
    bool trayBroughtWindowForward = false;
    // From a start's request until the screen capture has begun: the
    // recorder's own windows moving out of the way are no user turning to it.
    bool startingRecording = false;
    // The window the user worked in when the start was asked for (0 when it
    // was one of the recorder's): it gets the keyboard back once the
    // recorder's window is off the screen.
    quint64 windowBeforeStart = 0;
    // The window of another program the user was in when the recording
    // last paused (0 when none was known): the tray's Resume gives it the
    // keyboard back.
    quint64 windowBeforePause = 0;
    // The aspect-ratio question of the start under way, while it is open.
    QPointer<QMessageBox> startQuestion;
    bool applicationActive = false;
    // The application became active with a popup (the tray's menu) in hand,
    // and no window of its own has had the keyboard since.
    bool activatedInPopup = false;
    bool trayHintShown = false;
    // At least a minute of recording fits.
    bool spaceAvailable = true;
    bool lowSpaceNotified = false;
    bool noSpaceNotified = false;
    bool selectingRecordingRegion = false;
    bool hiddenForSelection = false;
    // The message that a screenshot is on the clipboard is open.
    bool screenshotMessageOpen = false;
    // Where the start being handled came from.
    RequestOrigin startOrigin = RequestOrigin::Other;
};
