#pragma once

#include "core/ErrorCodes.h"
#include "core/TimeCode.h"
#include "core/WindowSystemResources.h"
#include "platform/WindowMessage.h"

#include <QDir>
#include <QIcon>
#include <QMainWindow>
#include <QSystemTrayIcon>

#include <functional>

class ErrorLog;
class RecordingWidget;
class SelectRegionWidget;
#include <QMap>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

class ErrorLog;
class PostProcessThread;
class QTimer;
class Server;
class UploadManager;
class UploadPackage;
class Waypoints;

// The recorder's one top-level window and the owner of its long-lived
// objects. Construction never shows it; main shows it through showWindow
// unless started with "-hide". Other starts of the recorder reach it only
// through the private window messages (winEvent). Closing the window only
// hides it; exitApplication ends the program by quitting the event loop.
// GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The native-message hook: hide, show, exit (only with both exit guard
    // values) and hot-key messages are handled with result 0; others are not.
    bool winEvent(const WindowMessage &message, qintptr *result);

signals:
    void readyToRecord();
    void recordingStarted();
    // automatic: the recorder paused by itself rather than at the user's request.
    void recordingPaused(bool automatic);
    void recordingResumed();
    void recordingStopped(ErrorCodes::ErrorCode code);
    void recordingCompleted();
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
    void openFAQ();
    void selectApplication(WindowSystemResources::PID pid);
    // Requests from the buttons, the hot keys and the clients. Until the
    // recording control is in place they are only logged.
    void startRecording(WindowSystemResources::PID pid = 0);
    void pauseRecording(bool automatic = false);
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
    // Estimates how many seconds of recording still fit, shows it, warns
    // through the tray, stops a recording that has no space left.
    void reportRecordingSpaceAvailable();
    // From the capture threads: the bytes written and seconds recorded so far.
    void updateVideoRecordingStats(quint64 bytes, float seconds);
    void updateAudioRecordingStats(quint64 bytes, float seconds);
    // Adds the recording's counts to the lifetime statistics.
    void saveStatistics();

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
    // The package being post-processed now; null when none.
    UploadPackage *currentProcessingPackage() const { return processingPackage; }

    // The "mailto:" link that tells someone about an uploaded recording:
    // every value percent-encoded, and the description shortened (or left
    // out) so that the link stays within 2000 encoded characters.
    static QUrl packageMailLink(const UploadPackage &package, const QString &homeAddress);

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class MainWindowSpaceTest;

    // The endpoint for connected applications and the waypoint store, wired
    // to the window and to the application watcher.
    void createServer();
    // The recording widget in the central panel, wired to the window.
    void createRecordingWidget(QLayout *column);
    // The three global hot keys from the preferences, on this window.
    void registerHotkeys();
    void writeLog(const QString &message);
    void saveWindowPosition();
    void restoreWindowPosition();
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
    void initPostProcessThread();
    void stopPostProcessThread();
    // A run that produced its media: waypoints rebased, package assembled and
    // queued, raw files removed unless local copies are kept.
    void finishProcessedPackage(UploadPackage *package, const QString &videoPath, const QSize &videoSize,
                                const TimeUtils::TimeCode &duration, const QString &audioPath,
                                const QString &editLogPath);
    static QString mailQueryValue(const QString &text);

    static constexpr int startUpDelayMs = 1000;
    static constexpr int notificationDelayMs = 10000;
    static constexpr int threadQuitWaitMs = 10000;
    static constexpr int threadTerminateWaitMs = 3000;
    static constexpr qsizetype maximumMailLinkLength = 2000;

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
    // Made by the tray work; null until then, and every use is guarded.
    QSystemTrayIcon *trayIcon = nullptr;
    QTimer *spaceTimer = nullptr;
    // The bytes recordings may still use in a folder (tests replace it).
    std::function<quint64(const QDir &)> recordingSpaceQuery;

    // The current recording's counts, from the capture threads.
    quint64 videoBytes = 0;
    quint64 videoMilliseconds = 0;
    quint64 audioBytes = 0;
    quint64 audioMilliseconds = 0;
    // At least a minute of recording fits.
    bool spaceAvailable = true;
    bool lowSpaceNotified = false;
    bool noSpaceNotified = false;
    bool selectingRecordingRegion = false;
    bool hiddenForSelection = false;
    UploadManager *uploadManager = nullptr;
    PostProcessThread *postProcessThread = nullptr;
    // Not owned: the upload manager's.
    UploadPackage *processingPackage = nullptr;
    QTimer *notificationTimer = nullptr;
    bool cancelProcessing = false;
    bool waitingForProcessingStart = false;
    bool exitAfterSuspend = false;

    bool isReadyToRecord = false;
    bool recording = false;
    bool paused = false;
    bool pausedAutomatically = false;
    bool exiting = false;
};
