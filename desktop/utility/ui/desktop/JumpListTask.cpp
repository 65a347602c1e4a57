/*
 * Fills the members from the arguments; the initializers follow the members' declaration order,
 * not the parameter order.
 */
#include "ui/desktop/JumpListTask.h"

JumpListTask::JumpListTask(const QString &title, const QString &path, const QString &arguments,
                           const QString &iconPath, int iconIndex, const QString &description)
    : taskArguments(arguments), taskDescription(description), taskIconIndex(iconIndex), taskIconPath(iconPath),
      taskPath(path), taskTitle(title)
{
}
