/*
 * Checks a whole script against the registered actions, then runs it step by step from timers on
 * the event loop. Each action returns an outcome that decides what follows: a failure ends the
 * run, a condition starts the poll timer, and anything else schedules the next step. Actions must
 * be registered before a script is set, because the check looks them up at that point.
 */
#include "ScriptPlayer.h"

#include <QDateTime>
#include <QFile>

namespace HostKit {

namespace {

constexpr int PollIntervalMs = 20;

} // namespace

ScriptPlayer::Outcome ScriptPlayer::Outcome::done(int waitMs)
{
    Outcome outcome;
    outcome.waitMs = waitMs;
    return outcome;
}

ScriptPlayer::Outcome ScriptPlayer::Outcome::failed(const QString &error)
{
    Outcome outcome;
    outcome.ok = false;
    outcome.error = error;
    return outcome;
}

ScriptPlayer::Outcome ScriptPlayer::Outcome::waitUntil(std::function<bool()> condition, const QString &waitingFor,
                                                       int timeoutMs)
{
    Outcome outcome;
    outcome.until = std::move(condition);
    outcome.waitingFor = waitingFor;
    outcome.untilTimeoutMs = timeoutMs;
    return outcome;
}

ScriptPlayer::ScriptPlayer(QObject *parent)
    : QObject(parent)
{
    poll.setInterval(PollIntervalMs);
    connect(&poll, &QTimer::timeout, this, [this] {
        // The condition is tested before the deadline, so one that comes true late still passes if
        // the same tick finds it true.
        if (pollCondition()) {
            poll.stop();
            pollCondition = nullptr;
            scheduleNext(0);
        } else if (QDateTime::currentMSecsSinceEpoch() > pollDeadlineMs) {
            poll.stop();
            pollCondition = nullptr;
            // runNext has already moved nextStep on, so the waiting step is the one before it:
            // while the first step waits, nextStep is 1 and the index is 0.
            fail(steps.at(nextStep - 1), QStringLiteral("timed out waiting for %1").arg(pollWaitingFor));
        }
    });
}

void ScriptPlayer::addAction(const QString &name, int minimumArguments, int maximumArguments, Action action)
{
    actions.insert(name, Entry{minimumArguments, maximumArguments, std::move(action)});
}

bool ScriptPlayer::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read script %1: %2").arg(path, file.errorString());
        return false;
    }
    return setScript(QString::fromUtf8(file.readAll()), error);
}

bool ScriptPlayer::setScript(const QString &text, QString *error)
{
    QList<ScriptStep> parsed;
    if (!parseScript(text, &parsed, error))
        return false;
    for (const ScriptStep &step : parsed) {
        const auto found = actions.constFind(step.action);
        QString problem;
        if (found == actions.constEnd())
            problem = QStringLiteral("unknown action");
        else if (step.arguments.size() < found->minimumArguments || step.arguments.size() > found->maximumArguments)
            problem = QStringLiteral("takes %1 to %2 arguments, not %3")
                          .arg(found->minimumArguments)
                          .arg(found->maximumArguments)
                          .arg(step.arguments.size());
        if (!problem.isEmpty()) {
            if (error)
                *error = QStringLiteral("%1: %2: %3").arg(step.line).arg(step.action, problem);
            return false;
        }
    }
    // Only a script that passed in full replaces the current one; after an error the earlier steps
    // are still loaded.
    steps = parsed;
    nextStep = 0;
    return true;
}

void ScriptPlayer::start()
{
    running = true;
    nextStep = 0;
    scheduleNext(0);
}

void ScriptPlayer::scheduleNext(int waitMs)
{
    // The wait comes on top of the step delay: with the default delay of 50, a wait of 200 runs
    // the next step after 250 ms.
    QTimer::singleShot(stepDelayMs + waitMs, this, &ScriptPlayer::runNext);
}

void ScriptPlayer::runNext()
{
    if (!running)
        return;
    // The end is noticed one scheduled call after the last step, so that step's wait has passed
    // before success is reported. An empty script ends here at once, also with success.
    if (nextStep >= steps.size()) {
        running = false;
        emit finished(true, QString());
        return;
    }
    const ScriptStep &step = steps.at(nextStep++);
    const Outcome outcome = actions.value(step.action).action(step);
    if (!outcome.ok) {
        fail(step, outcome.error);
        return;
    }
    if (outcome.until) {
        pollCondition = outcome.until;
        pollWaitingFor = outcome.waitingFor;
        pollDeadlineMs = QDateTime::currentMSecsSinceEpoch() + outcome.untilTimeoutMs;
        // The condition is first tested one interval after the step ran, not at once.
        poll.start();
        return;
    }
    scheduleNext(outcome.waitMs);
}

void ScriptPlayer::fail(const ScriptStep &step, const QString &message)
{
    running = false;
    emit finished(false, QStringLiteral("%1: %2: %3").arg(step.line).arg(step.action, message));
}

} // namespace HostKit
