#pragma once

#include <QFile>
#include <QString>

// The host's journal: what the user ran and set, one line each, in the
// format the journal analyser reads (tracemill/Analyzer.h). Every line is
// flushed at once so that a reader sees it. Host's main thread.
class JournalWriter
{
public:
    explicit JournalWriter(const QString &path);

    QString path() const { return file.fileName(); }
    bool isOpen() const { return file.isOpen(); }

    void commandStarted(const QString &name);
    void commandFinished(const QString &name, const QString &outcome);
    void settingChanged(const QString &name, const QString &value);
    // For tests: text as it stands (a broken or unfinished line).
    void writeRaw(const QByteArray &text);

private:
    void writeEntry(const QStringList &fields);

    QFile file;
};
