#pragma once

#include <QSize>
#include <QString>

// Parses "WIDTHxHEIGHT" (lower-case x; empty parts between x's are dropped).
// Exactly two parts give the size, a part that is not a number counting as 0;
// anything else gives (-1, -1).
void parseSize(const QString &text, QSize &size);

// C0 and C1 controls, DEL, and the Unicode line and paragraph separators:
// what no text taken from outside may carry into a message, a log line or a
// header of a later request.
bool isControlCharacter(QChar character);
bool hasControlCharacters(const QString &text);

// The text without control characters (C0, DEL, C1) and without the Unicode
// line and paragraph separators, but for those in kept: what a peer sends
// can then neither break a line of a message or the log nor hide a part of
// it. For texts taken from outside, such as a reply's reason phrase.
QString withoutControlCharacters(const QString &text, const QString &kept = QString());

// A text taken from outside (a path from the settings, say) as a message or a
// log line shows it: unchanged up to maxCharacters; longer, its start and its
// end around "…" and its length, so that neither a window's layout nor the log
// has to take it whole.
QString boundedText(const QString &text, qsizetype maxCharacters = 240);

// Whether the system refuses the path whole, as too long to name a file or a
// folder (PATH_MAX bytes or more in the local encoding): nothing can be made
// or found there, and none of its parts need be tried.
bool isPathTooLong(const QString &path);
