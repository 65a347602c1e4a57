#pragma once

#include <QMutex>
#include <QString>

class QIODevice;
class QTextStream;

// The recorder's log file: one line per message, "hh:mm:ss<TAB>message", UTF-8.
// Any thread may write; the log's mutex keeps lines whole. The process-wide
// instance lives until the process ends; close() only detaches the file.
class ErrorLog
{
public:
    // The process-wide log. With a name and no log yet, opens the file
    // (readable by the user only), takes it for this process alone, begins it
    // anew and makes it the instance; null when it cannot be opened or
    // another running process holds it (its own log). With an empty name only
    // looks it up.
    static ErrorLog *instance(const QString &fileName = QString());

    explicit ErrorLog(QIODevice *device);
    ~ErrorLog();

    void write(const QString &message);
    void close();

private:
    QTextStream *stream = nullptr;
    QMutex mutex;
};

// Writes the message to the log, when there is one.
void writeToLog(const QString &message);

// Writes "A fatal error occurred: %1" or "A recoverable error occurred: %1" to
// the log, when there is one. Never ends the program and shows nothing.
void reportError(const QString &message, bool fatal);

// Diagnostic sinks; they write nothing in this build and must stay cheap.
void trace(const QString &message);
void traceMessage(const QString &message, int level);
