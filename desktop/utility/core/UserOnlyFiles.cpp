#include "core/UserOnlyFiles.h"

#include "core/TextHelpers.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserOnlyFiles {

bool open(QFile &file, QIODevice::OpenMode mode)
{
    // A new file is created with the mode at once, so that nobody can open
    // it in between; an existing one keeps its mode unless it is narrowed.
    if (!file.open(mode, FileMode))
        return false;
    if (QFileInfo(file).isFile()) // never a device the name leads to
        file.setPermissions(FileMode);
    return true;
}

bool makeFolders(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A path of a few million parts (a damaged setting, say) would be walked
    // up part by part, one call deeper each.
    if (isPathTooLong(info.absoluteFilePath()))
        return false;
    if (!info.exists()) {
        // Each missing folder is created with the mode at once, from the
        // outermost down, so that none is ever open to others in between.
        const QString parent = info.absolutePath();
        if (parent != info.absoluteFilePath() && !makeFolders(parent))
            return false;
        QDir().mkdir(info.absoluteFilePath(), FolderMode);
    }
    return QFileInfo(path).isDir();
}

bool makeFolder(const QString &path)
{
    if (!makeFolders(path))
        return false;
    QFile::setPermissions(path, FolderMode);
    return true;
}

} // namespace UserOnlyFiles

FILE *openStdioFile(const QString &path, const char *mode)
{
    if (path.isEmpty() || !mode || !*mode)
        return nullptr;
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC;
    switch (mode[0]) {
    case 'r':
        flags |= update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    if ((flags & (O_WRONLY | O_RDWR)) != 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    FILE *file = ::fdopen(fd, mode);
    if (!file)
        ::close(fd);
    return file;
}
