#pragma once

#include "core/ErrorCodes.h"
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
class QTimer;
class Server;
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

    bool isReadyToRecord = false;
    bool recording = false;
    bool paused = false;
    bool pausedAutomatically = false;
    bool exiting = false;
};
