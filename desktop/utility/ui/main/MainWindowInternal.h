#pragma once

#include <QGuiApplication>
#include <QString>

// What the main window's implementation files share.
namespace MainWindowInternal {

// How long a worker thread is given to end before it is terminated.
constexpr int threadQuitWaitMs = 10000;
constexpr int threadTerminateWaitMs = 3000;

inline QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

} // namespace MainWindowInternal
