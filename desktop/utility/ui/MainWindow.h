#pragma once

#include "platform/WindowMessage.h"

#include <QIcon>
#include <QMainWindow>

class ErrorLog;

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

public slots:
    // False (nothing done) while an application-modal widget is open.
    bool hideWindow();
    void showWindow();
    void exitApplication();

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void saveWindowPosition();
    void restoreWindowPosition();

    QIcon applicationIcon;
    QIcon pauseIcon;
    QIcon recordIcon;
    QIcon stopIcon;
    QIcon idleTrayIcon;
    QIcon menuGlyph;
    ErrorLog *log = nullptr;

    bool isReadyToRecord = false;
    bool exiting = false;
};
