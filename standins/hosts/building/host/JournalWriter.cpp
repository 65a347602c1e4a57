/*
 * Appends command and setting entries to the journal. Each entry method hands its fields to
 * writeEntry, which puts the current time in front, replaces tabs and line breaks inside fields,
 * joins them with tabs and passes the line to writeRaw. When the file could not be opened, these
 * calls do nothing.
 */
#include "JournalWriter.h"

#include <QDateTime>
#include <QStringList>

JournalWriter::JournalWriter(const QString &path)
    : file(path)
{
    // Append mode keeps earlier entries, so a reopened journal has header lines in its middle; the
    // analyser skips lines starting with '#'.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        writeRaw("# building host journal\n");
}

void JournalWriter::commandStarted(const QString &name)
{
    writeEntry({QStringLiteral("command-start"), name});
}

void JournalWriter::commandFinished(const QString &name, const QString &outcome)
{
    writeEntry({QStringLiteral("command-end"), name, outcome});
}

void JournalWriter::settingChanged(const QString &name, const QString &value)
{
    writeEntry({QStringLiteral("setting"), name, value});
}

void JournalWriter::writeRaw(const QByteArray &text)
{
    if (!file.isOpen())
        return;
    file.write(text);
    file.flush();
}

void JournalWriter::writeEntry(const QStringList &fields)
{
    QStringList line{QString::number(QDateTime::currentMSecsSinceEpoch())};
    // A tab or line break inside a name would break the line apart.
    for (QString field : fields)
        line.append(field.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    writeRaw(line.join(QLatin1Char('\t')).toUtf8() + '\n');
}
