#include "core/ErrorLog.h"

#include "core/ErrorCodes.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTime>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Created at load time, before main, so that the first instance() call is safe
// from any thread.
QMutex globalMutex;
ErrorLog *globalInstance = nullptr;

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

// Messages carry outside input (a web page's headers, a service's status
// line): a line break in it would start a line the recorder never wrote, and
// an escape sequence would drive the terminal that shows the log. Every
// control character but TAB is written as an escape, so each message stays
// one line.
QString escapedControls(const QString &message)
{
    if (std::none_of(message.cbegin(), message.cend(),
                     [](QChar c) { return c != u'\t' && isControl(c.unicode()); }))
        return message;
    QString text;
    text.reserve(message.size() + 16);
    for (const QChar c : message) {
        const char16_t u = c.unicode();
        if (u == u'\t' || !isControl(u))
            text += c;
        else if (u == u'\n')
            text += QLatin1String("\\n");
        else if (u == u'\r')
            text += QLatin1String("\\r");
        else if (u < 0x100)
            text += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            text += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return text;
}
} // namespace

ErrorLog *ErrorLog::instance(const QString &fileName)
{
    QMutexLocker lock(&globalMutex);
    if (globalInstance || fileName.isEmpty())
        return globalInstance;
    // Opened without truncating: the file is only begun anew once no other
    // process writes it. The lock goes with the descriptor, which no child
    // inherits.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY,
                          0600);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &info) != 0
        || (S_ISREG(info.st_mode) && (ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0))) {
        ::close(fd);
        return nullptr;
    }
    auto *file = new QFile;
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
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
            *stream << QTime::currentTime().toString(Qt::ISODate) << '\t' << escapedControls(message) << '\n';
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

void writeToLog(const QString &message)
{
    if (ErrorLog *log = ErrorLog::instance())
        log->write(message);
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
