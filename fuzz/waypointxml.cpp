// Waypoint XML: the raw waypoint file the finaliser reads back from the
// session folder.
#include "FuzzSupport.h"

#include "waypoints/WaypointsFinalizer.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir folder(FuzzSupport::freshFolder());
    QFile raw(folder.filePath(QStringLiteral("waypoints_capture.xml")));
    if (!raw.open(QIODevice::WriteOnly))
        return 0;
    raw.write(reinterpret_cast<const char *>(data), qint64(size));
    raw.close();
    WaypointsFinalizer finalizer;
    finalizer.setRawWaypointsPath(raw.fileName());
    finalizer.setWaypointsPath(folder.filePath(QStringLiteral("waypoints.xml")));
    finalizer.setImageFilePaths({QStringLiteral("00000001.png")});
    finalizer.finalize();
    return 0;
}
