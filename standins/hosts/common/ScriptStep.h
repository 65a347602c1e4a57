#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace HostKit {

// One line of a host script: an action word and its arguments.
struct ScriptStep {
    int line = 0;
    QString action;
    QStringList arguments;
};

// Splits a script's text into steps. Words are separated by blanks; a word
// in double quotes may hold blanks, and \" and \\ stand for " and \ in it.
// Blank lines and lines starting with # are skipped. False with
// "LINE: message" in error for an unterminated quote.
bool parseScript(const QString &text, QList<ScriptStep> *steps, QString *error);

} // namespace HostKit
