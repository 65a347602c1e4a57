#pragma once

#include "ui/desktop/JumpListTask.h"

#include <QList>
#include <QObject>

struct WindowMessage;

// The main window's entry in the desktop's launchers and task managers. Its
// tasks become the actions of the desktop entry
// "$XDG_DATA_HOME/applications/vidorra.desktop", written by commit (the main
// window commits at start) and again whenever the window's taskbar button is
// (re)created, that is whenever the window is mapped; a launcher or dock that
// shows the entry offers the tasks. Progress
// goes out as the launcher-entry signal on the session bus
// (com.canonical.Unity.LauncherEntry), which docks and task managers show on
// the button. GUI thread only.
class TaskbarButton : public QObject
{
    Q_OBJECT

public:
    explicit TaskbarButton(QObject *parent = nullptr);

    // Replaces the tasks; the entry is written at the next update.
    void setTasks(const QList<JumpListTask> &tasks);
    const QList<JumpListTask> &tasks() const { return taskList; }

    // Rewrites the entry when the message says the button was (re)created.
    // Never consumes the message: always false, result untouched.
    bool winEvent(const WindowMessage &message, qintptr *result);

    // Writes the desktop entry with these tasks as its actions; false when
    // the file could not be written.
    bool updateJumpList(const QList<JumpListTask> &tasks);

    // The desktop entry's path and the identifier docks know it by.
    static QString desktopEntryPath();
    static QString applicationUri();

    // Progress on the button, 0 to 100; clearProgress takes it away.
    void setProgress(int percent);
    void clearProgress();

public slots:
    void commit();

private:
    void sendLauncherUpdate(double progress, bool visible);

    QList<JumpListTask> taskList;
};
