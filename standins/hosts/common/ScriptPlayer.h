#pragma once

#include "ScriptStep.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>

namespace HostKit {

// Replays a host script one step at a time on the main thread's event loop,
// so that dialogs, commands and the add-in run between steps exactly as they
// would between a user's actions. A step whose work takes time tells the
// player to wait (a fixed time or until a condition holds).
class ScriptPlayer : public QObject
{
    Q_OBJECT

public:
    struct Outcome {
        bool ok = true;
        QString error;
        int waitMs = 0;
        // When set, the next step runs once this holds; failure after the time-out.
        std::function<bool()> until;
        int untilTimeoutMs = 30000;
        QString waitingFor;

        static Outcome done(int waitMs = 0);
        static Outcome failed(const QString &error);
        static Outcome waitUntil(std::function<bool()> condition, const QString &waitingFor, int timeoutMs = 30000);
    };
    using Action = std::function<Outcome(const ScriptStep &step)>;

    explicit ScriptPlayer(QObject *parent = nullptr);

    // An action and how many arguments it takes; a later one of the same
    // name replaces the earlier.
    void addAction(const QString &name, int minimumArguments, int maximumArguments, Action action);
    bool hasAction(const QString &name) const { return actions.contains(name); }

    // Time between two steps, so that every event has a time of its own.
    void setStepDelayMs(int delayMs) { stepDelayMs = delayMs; }

    // Reads and checks the whole script (known actions, argument counts)
    // before anything runs; the error names the line.
    bool load(const QString &path, QString *error);
    bool setScript(const QString &text, QString *error);

    void start();
    bool isRunning() const { return running; }

signals:
    // error: "LINE: action: message" when a step failed.
    void finished(bool ok, const QString &error);

private:
    struct Entry {
        int minimumArguments;
        int maximumArguments;
        Action action;
    };

    void runNext();
    void scheduleNext(int waitMs);
    void fail(const ScriptStep &step, const QString &message);

    QHash<QString, Entry> actions;
    QList<ScriptStep> steps;
    qsizetype nextStep = 0;
    int stepDelayMs = 50;
    bool running = false;
    QTimer poll;
    std::function<bool()> pollCondition;
    qint64 pollDeadlineMs = 0;
    QString pollWaitingFor;
};

} // namespace HostKit
