#pragma once

#include <QFile>
#include <QString>

#include <cstdio>

// Everything a recording holds (the session folder, audio, video, event logs,
// waypoints, images, packages, the log) is what the user worked on: it is
// created readable by the user only, and a file or folder that already exists
// is narrowed to the same modes when it is opened for writing. Every writer
// goes through these helpers. Usable from any thread.
namespace UserOnlyFiles {

constexpr QFileDevice::Permissions FileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner; // 0600
constexpr QFileDevice::Permissions FolderMode = FileMode | QFileDevice::ExeOwner;                 // 0700

// Opens file with mode (which must write), creating it with FileMode.
bool open(QFile &file, QIODevice::OpenMode mode);

// Makes the folder and any missing parent, each folder it makes with
// FolderMode; folders that exist keep their modes (a data folder the user
// chose stays as the user set it). True when it exists as a folder afterwards.
bool makeFolders(const QString &path);

// As makeFolders, and gives the folder itself FolderMode also when it existed.
bool makeFolder(const QString &path);

} // namespace UserOnlyFiles

// Opens a file through C stdio with a mode such as "wb" or "rb+"; a file it
// creates gets UserOnlyFiles::FileMode. Null on failure (errno tells why).
FILE *openStdioFile(const QString &path, const char *mode);
