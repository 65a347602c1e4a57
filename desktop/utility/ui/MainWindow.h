#pragma once

#include "core/ErrorCodes.h"
#include "core/WindowSystemResources.h"
#include "platform/WindowMessage.h"

#include <QIcon>
#include <QMainWindow>

class ErrorLog;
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
    // 1 record, or pause and resume while recording; 2 stop.
    void handleHotkey(int id);

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The endpoint for connected applications and the waypoint store, wired
    // to the window and to the application watcher.
    void createServer();
    // The three global hot keys from the preferences, on this window.
    void registerHotkeys();
    void writeLog(const QString &message);
    void saveWindowPosition();
    void restoreWindowPosition();

    QIcon applicationIcon;
    QIcon pauseIcon;
    QIcon recordIcon;
    QIcon stopIcon;
    QIcon idleTrayIcon;
    QIcon menuGlyph;
    ErrorLog *log = nullptr;
    Server *server = nullptr;
    Waypoints *waypoints = nullptr;

    bool isReadyToRecord = false;
    bool recording = false;
    bool paused = false;
    bool pausedAutomatically = false;
    bool exiting = false;
};
