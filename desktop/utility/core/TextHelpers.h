#pragma once

#include <QSize>
#include <QString>

#include <cstdio>

// Parses "WIDTHxHEIGHT" (lower-case x; empty parts between x's are dropped).
// Exactly two parts give the size, a part that is not a number counting as 0;
// anything else gives (-1, -1).
void parseSize(const QString &text, QSize &size);

// Opens a file through C stdio with a mode such as "wb" or "rb+"; null on
// failure (errno tells why).
FILE *openStdioFile(const QString &path, const char *mode);
