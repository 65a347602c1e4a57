#include "core/ErrorLog.h"

#include "core/UserOnlyFiles.h"
#include "core/ErrorCodes.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTime>

namespace {
// Created at load time, before main, so that the first instance() call is safe
// from any thread.
QMutex globalMutex;
ErrorLog *globalInstance = nullptr;
} // namespace

ErrorLog *ErrorLog::instance(const QString &fileName)
{
    QMutexLocker lock(&globalMutex);
    if (globalInstance || fileName.isEmpty())
        return globalInstance;
    auto *file = new QFile(fileName);
    if (!UserOnlyFiles::open(*file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete file;
        return nullptr;
    }
    globalInstance = new ErrorLog(file);
    return globalInstance;
}

ErrorLog::ErrorLog(QIODevice *device)
{
    QMutexLocker lock(&mutex);
    stream = new QTextStream(device);
    stream->setEncoding(QStringConverter::Utf8);
    stream->setGenerateByteOrderMark(false);
}

ErrorLog::~ErrorLog()
{
    close();
}

void ErrorLog::write(const QString &message)
{
    {
        QMutexLocker lock(&mutex);
        // Each line reaches the file at once: a crash keeps it, and the log
        // can be watched while the recorder runs.
        if (stream && stream->status() == QTextStream::Ok) {
            *stream << QTime::currentTime().toString(Qt::ISODate) << '\t' << message << '\n';
            stream->flush();
        }
    }
    trace(message);
}

void ErrorLog::close()
{
    QMutexLocker lock(&mutex);
    if (!stream)
        return;
    QIODevice *device = stream->device();
    delete stream; // flushes
    stream = nullptr;
    if (device) {
        device->close();
        delete device;
    }
}

void reportError(const QString &message, bool fatal)
{
    ErrorLog *log = ErrorLog::instance();
    if (!log)
        return;
    const QString text = fatal
        ? QCoreApplication::translate("ErrorLog", "A fatal error occurred: %1")
        : QCoreApplication::translate("ErrorLog", "A recoverable error occurred: %1");
    log->write(text.arg(message));
}

void trace(const QString &)
{
}

void traceMessage(const QString &, int)
{
}

void ErrorCodes::registerMetaType()
{
    qRegisterMetaType<ErrorCodes::ErrorCode>("ErrorCodes::ErrorCode");
}
