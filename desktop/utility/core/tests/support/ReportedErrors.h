#pragma once

#include "core/ErrorLog.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// The messages that an action writes to the process-wide log. The log can be
// opened once per process only, so this works once per process: ctest runs
// every case in a process of its own. Returns false when the log is taken.
inline bool collectReportedErrors(const std::function<void()> &action, QStringList &messages)
{
    // In the test program's private home, which goes when the program ends
    // (it ends without running static destructors).
    static QTemporaryDir dir(QDir::home().filePath(QStringLiteral("reported-errors-XXXXXX")));
    if (ErrorLog::instance())
        return false;
    const QString path = dir.filePath(QStringLiteral("test.log"));
    ErrorLog *log = ErrorLog::instance(path);
    if (!log)
        return false;
    action();
    log->close();
    messages.clear();
    for (const QString &line : QString::fromUtf8(TestSupport::readFile(path)).split(u'\n', Qt::SkipEmptyParts))
        messages << line.section(u'\t', 1);
    return true;
}

#define VIDORRA_COLLECT_REPORTED_ERRORS(action, messages)                                      \
    do {                                                                                        \
        if (!collectReportedErrors(action, messages))                                           \
            GTEST_SKIP() << "the log was opened earlier in this process; run the case alone"; \
    } while (0)
