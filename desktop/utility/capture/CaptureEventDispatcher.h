#pragma once

#include <QAbstractEventDispatcher>
#include <QMutex>
#include <QWaitCondition>

#include <cstdint>
#include <memory>

// The event dispatcher of the capture thread, whose timing loop is no event
// loop: all that reaches the thread are requests posted to its worker. The
// loop delivers them and, between grabs or while nothing is to be grabbed,
// sleeps on a condition that a posted request (or a wake-up) ends, so that a
// thread with nothing to do wakes for nothing. Nothing on the capture thread
// uses timers or socket notifiers; one registered there is refused with a
// warning, as it would never fire.
class CaptureEventDispatcher : public QAbstractEventDispatcher
{
public:
    // What ends the dispatcher's sleeps. Shared: the thread deletes its
    // dispatcher when it finishes, and whoever wakes it may come later.
    class WakeUps
    {
    public:
        void wake();
        // Takes the pending wake-up, if any.
        bool take();
        // Until a wake-up is pending or the counter reaches untilTicks (0:
        // no limit).
        void wait(int64_t untilTicks);

    private:
        QMutex mutex;
        QWaitCondition woken;
        bool pending = false;
    };

    explicit CaptureEventDispatcher(std::shared_ptr<WakeUps> wakeUps) : wakeUps(std::move(wakeUps)) {}

    // Delivers the events posted to the thread; with WaitForMoreEvents,
    // first sleeps until one is posted when none was since the last call.
    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    // Sleeps until an event is posted or wakeUp is called since the last
    // delivery, or until the performance counter reaches untilTicks (0: no
    // limit). Delivers nothing itself.
    void waitForEvents(int64_t untilTicks = 0);

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    std::shared_ptr<WakeUps> wakeUps;
};
