#pragma once

#include <QHash>
#include <QString>

#include <optional>

// One text frame of the pipe protocol, without its terminating NUL: the
// command line, header lines "key:value" up to the first empty line, then the
// body. Lines end at LF only; a CR stays part of its line.
struct PipeFrame
{
    QString command;
    QHash<QString, QString> headers;
    // Every line after the first empty line, each followed by LF.
    QString body;

    // Nothing when the frame must be dropped: an empty first line, or a
    // header line without exactly one ':'. A later header of the same key
    // replaces the earlier one; keys and values are taken as they stand.
    static std::optional<PipeFrame> parse(const QString &text);
};
