#pragma once

#include <QSize>
#include <QString>

// Parses "WIDTHxHEIGHT" (lower-case x; empty parts between x's are dropped).
// Exactly two parts give the size, a part that is not a number counting as 0;
// anything else gives (-1, -1).
void parseSize(const QString &text, QSize &size);
