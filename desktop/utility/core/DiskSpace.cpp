/*
 * Works out how much a recording may still write and which mount point holds a path.
 * availableRecordingBytes reads the volume through diskFreeSpace and leaves the arithmetic to
 * recordingBytesFor, so a failed reading and a full volume both come out as 0. volumeRootName
 * works independently of them.
 */
#include "core/DiskSpace.h"

#include "core/TextHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <climits>

#include <sys/statvfs.h>

uint64_t DiskSpace::recordingBytesFor(uint64_t availableToUser, uint64_t totalBytes, uint64_t freeBytes)
{
    if (totalBytes < MinimumVolumeBytes)
        return 0;
    // The reserve is 5 percent of the volume, capped at 5 GiB from 100 GiB upwards. A 40 GiB
    // volume with 10 GiB free and available keeps 2 GiB back and yields 8 GiB.
    const uint64_t reserve = std::min(totalBytes * 5 / 100, MaximumReserveBytes);
    if (freeBytes <= reserve || availableToUser <= UserMarginBytes)
        return 0;
    // The checks above keep both unsigned subtractions from wrapping.
    return std::min(availableToUser - UserMarginBytes, freeBytes - reserve);
}

bool diskFreeSpace(const QDir &dir, uint64_t &availableToUser, uint64_t &totalBytes, uint64_t &freeBytes)
{
    struct statvfs figures;
    if (statvfs(QFile::encodeName(dir.absolutePath()).constData(), &figures) != 0)
        return false;
    // statvfs counts blocks in fragment units; the block size stands in when no fragment size is
    // reported.
    const uint64_t blockBytes = figures.f_frsize ? figures.f_frsize : figures.f_bsize;
    availableToUser = uint64_t(figures.f_bavail) * blockBytes;
    totalBytes = uint64_t(figures.f_blocks) * blockBytes;
    freeBytes = uint64_t(figures.f_bfree) * blockBytes;
    return true;
}

uint64_t availableRecordingBytes(const QDir &dir)
{
    uint64_t availableToUser = 0, totalBytes = 0, freeBytes = 0;
    if (!diskFreeSpace(dir, availableToUser, totalBytes, freeBytes))
        return 0;
    return DiskSpace::recordingBytesFor(availableToUser, totalBytes, freeBytes);
}

QString volumeRootName(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString existing = QFileInfo(path).absoluteFilePath();
    // Nothing is found under a path the system refuses whole: the walk up
    // starts at the longest start of it that might name a folder, not part
    // by part from its end.
    if (isPathTooLong(existing)) {
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'), std::min<qsizetype>(existing.size(), PATH_MAX) - 1);
        existing = cut > 0 ? existing.left(cut) : QStringLiteral("/");
    }
    // The root is its own parent, which ends the walk if nothing exists.
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return QString();
        existing = parent;
    }
    const QStorageInfo storage(existing);
    if (!storage.isValid())
        return QString();
    QString root = storage.rootPath();
    if (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}
