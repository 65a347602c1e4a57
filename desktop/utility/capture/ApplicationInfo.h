#pragma once

#include <QIcon>
#include <QString>

// What the application watcher knows of one process. The watcher owns every
// record; receivers get it by pointer and read it during the call only, since
// the records are deleted at the next start or stop of a capture.
// GUI thread only.
struct ApplicationInfo
{
    QString description;
    QIcon icon;
    // The executable's full path; empty when it cannot be read.
    QString path;
    qint64 processId = 0;
    QString productName;
    QString productVersion;
    // The product-identification configuration file of the executable's folder.
    QString nivoConfigFilePath;
    // Not to be treated as an application in front; only processId, path,
    // ignored and isSelf are filled then.
    bool ignored = false;
    // The recorder itself.
    bool isSelf = false;
};
