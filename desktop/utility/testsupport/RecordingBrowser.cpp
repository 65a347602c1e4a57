/*
 * Places a shell script named xdg-open ahead in PATH and reads back the log it appends to. The
 * constructor changes PATH and sets m_valid only after the script is written, so an early return
 * leaves PATH alone; the destructor puts the saved value back. addresses() reads the log anew on
 * each call, which is what waitForAddresses() polls.
 */
#include "testsupport/RecordingBrowser.h"

#include <QFile>
#include <QTest>

#include <cstdlib>

RecordingBrowser::RecordingBrowser()
    : m_savedPath(qgetenv("PATH"))
{
    if (!m_folder.isValid())
        return;
    const QString script = m_folder.filePath(QStringLiteral("xdg-open"));
    const QString log = m_folder.filePath(QStringLiteral("opened.txt"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The address is written as one line; a line break in it would show up
    // as an extra line, which the tests count.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.toLocal8Bit() + "'\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("PATH", (m_folder.path().toLocal8Bit() + ':' + m_savedPath).constData(), 1);
    m_valid = true;
}

RecordingBrowser::~RecordingBrowser()
{
    setenv("PATH", m_savedPath.constData(), 1);
}

QStringList RecordingBrowser::addresses() const
{
    QFile file(m_folder.filePath(QStringLiteral("opened.txt")));
    // The script creates the log on its first run, so until then there is nothing to open.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool RecordingBrowser::waitForAddresses(int count, int timeoutMs) const
{
    return QTest::qWaitFor([this, count] { return addresses().size() >= count; }, timeoutMs);
}
