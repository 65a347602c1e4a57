/*
 * Sleeping and delivery for the capture thread both turn on one pending flag in the shared WakeUps
 * object. Any thread sets the flag through wakeUp or interrupt; the capture thread consumes it in
 * processEvents, which then delivers posted events, while waitForEvents only sleeps until it is
 * set. Timer and socket requests are turned away.
 */
#include "capture/CaptureEventDispatcher.h"

#include "core/TimeUtils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

bool CaptureEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    // The flag is taken before delivery, so a wake-up arriving during sendPostedEvents stays
    // pending for the next call.
    bool posted = wakeUps->take();
    if (!posted && flags.testFlag(QEventLoop::WaitForMoreEvents)) {
        wakeUps->wait(0);
        posted = wakeUps->take();
    }
    QCoreApplication::sendPostedEvents();
    return posted;
}

void CaptureEventDispatcher::waitForEvents(int64_t untilTicks)
{
    // The flag is left set here; the next processEvents takes it.
    wakeUps->wait(untilTicks);
}

void CaptureEventDispatcher::wakeUp()
{
    wakeUps->wake();
}

void CaptureEventDispatcher::interrupt()
{
    wakeUps->wake();
}

void CaptureEventDispatcher::WakeUps::wake()
{
    QMutexLocker locker(&mutex);
    pending = true;
    woken.wakeAll();
}

bool CaptureEventDispatcher::WakeUps::take()
{
    QMutexLocker locker(&mutex);
    const bool was = pending;
    pending = false;
    return was;
}

void CaptureEventDispatcher::WakeUps::wait(int64_t untilTicks)
{
    QMutexLocker locker(&mutex);
    // The loop rechecks the flag after a spurious wake-up, and a wake made before the wait began
    // ends it at once.
    while (!pending) {
        if (untilTicks <= 0) {
            woken.wait(&mutex);
            continue;
        }
        // The performance counter is the monotonic clock, as the deadline's.
        const int64_t left = untilTicks - TimeUtils::performanceCounter();
        if (left <= 0)
            return;
        const int64_t frequency = TimeUtils::ticksPerSecond();
        QDeadlineTimer deadline(Qt::PreciseTimer);
        // Seconds and the remainder are passed apart so the multiplication cannot overflow on long
        // waits: 2500 ticks at 1000 per second give 2 s and 500000000 ns.
        deadline.setPreciseRemainingTime(left / frequency, left % frequency * 1000000000 / frequency, Qt::PreciseTimer);
        woken.wait(&mutex, deadline);
    }
}

void CaptureEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    qWarning("the capture thread watches no sockets: notifier for %lld ignored",
             static_cast<long long>(notifier->socket()));
}

void CaptureEventDispatcher::unregisterSocketNotifier(QSocketNotifier *) {}

void CaptureEventDispatcher::registerTimer(int, qint64, Qt::TimerType, QObject *object)
{
    qWarning("the capture thread runs no timers: timer of %s ignored", object->metaObject()->className());
}

bool CaptureEventDispatcher::unregisterTimer(int)
{
    return false;
}

bool CaptureEventDispatcher::unregisterTimers(QObject *)
{
    return false;
}

QList<QAbstractEventDispatcher::TimerInfo> CaptureEventDispatcher::registeredTimers(QObject *) const
{
    return {};
}

int CaptureEventDispatcher::remainingTime(int)
{
    return -1;
}
