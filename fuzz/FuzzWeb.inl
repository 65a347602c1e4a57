#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace FuzzWeb {

template<typename Condition>
void processUntil(Condition done, int timeoutMs)
{
    // Waits for events, not in a busy loop; the timer wakes the wait now and
    // then to look at the time.
    QTimer wake;
    wake.start(10);
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace FuzzWeb
