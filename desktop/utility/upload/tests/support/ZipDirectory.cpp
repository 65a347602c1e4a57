/*
 * Lists what a ZIP file's central directory says about its entries: the end record at the back
 * gives the entry count and where the directory starts, and the records are then walked one after
 * the other.
 */
#include "ZipDirectory.h"

#include "testsupport/TestSupport.h"

#include <QByteArray>

namespace {

// Shifts in the highest byte first, so 50 4B 01 02 gives 0x02014b50. The caller must keep offset +
// size within bytes.
quint32 littleEndian(const QByteArray &bytes, qsizetype offset, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

} // namespace

namespace ZipDirectory {

QList<Entry> read(const QString &zipPath)
{
    const QByteArray bytes = TestSupport::readFile(zipPath);
    QList<Entry> entries;
    const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > bytes.size())
        return entries;
    const quint32 count = littleEndian(bytes, end + 10, 2);
    qsizetype offset = littleEndian(bytes, end + 16, 4);
    for (quint32 i = 0; i < count; ++i) {
        // One truncated or unmarked record discards the whole list, so a caller gets no half-read
        // directory.
        if (offset + 46 > bytes.size() || littleEndian(bytes, offset, 4) != 0x02014b50)
            return {};
        Entry entry;
        entry.flags = int(littleEndian(bytes, offset + 8, 2));
        entry.method = int(littleEndian(bytes, offset + 10, 2));
        entry.internalAttributes = int(littleEndian(bytes, offset + 36, 2));
        const quint32 nameLength = littleEndian(bytes, offset + 28, 2);
        const quint32 extraLength = littleEndian(bytes, offset + 30, 2);
        const quint32 commentLength = littleEndian(bytes, offset + 32, 2);
        entry.name = QString::fromUtf8(bytes.mid(offset + 46, nameLength));
        entries.append(entry);
        // The name, extra field and comment follow the fixed 46 bytes.
        offset += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

} // namespace ZipDirectory
