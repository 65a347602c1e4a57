#pragma once

#include <QString>

// One task of the main window's taskbar button: a title and the program and
// arguments it starts. A plain copyable value.
class JumpListTask
{
public:
    JumpListTask() = default;
    JumpListTask(const JumpListTask &) = default;
    JumpListTask &operator=(const JumpListTask &) = default;
    JumpListTask(const QString &title, const QString &path, const QString &arguments, const QString &iconPath,
                 int iconIndex, const QString &description);

    const QString &arguments() const { return taskArguments; }
    const QString &description() const { return taskDescription; }
    int iconIndex() const { return taskIconIndex; }
    const QString &iconPath() const { return taskIconPath; }
    const QString &path() const { return taskPath; }
    const QString &title() const { return taskTitle; }

private:
    QString taskArguments;
    QString taskDescription;
    int taskIconIndex = 0;
    QString taskIconPath;
    QString taskPath;
    QString taskTitle;
};
