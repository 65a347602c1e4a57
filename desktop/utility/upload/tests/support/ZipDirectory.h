#pragma once

#include <QList>
#include <QString>

// The central directory of a ZIP file, read independently of the writer:
// what each entry claims about itself.
namespace ZipDirectory {

struct Entry
{
    QString name;
    int method = -1; // 0 stored, 8 deflated
    int flags = 0;
    int internalAttributes = 0; // bit 0: the "text" attribute
};

// The entries in archive order; empty when no end record is found.
QList<Entry> read(const QString &zipPath);

} // namespace ZipDirectory
