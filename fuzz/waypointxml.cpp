// Waypoint XML: the raw waypoint file the finaliser reads back from the
// session folder.
#include "FuzzSupport.h"

#include "waypoints/WaypointsFinalizer.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir folder(FuzzSupport::freshFolderWithFile(QStringLiteral("waypoints_capture.xml"), data, size));
    WaypointsFinalizer finalizer;
    finalizer.setRawWaypointsPath(folder.filePath(QStringLiteral("waypoints_capture.xml")));
    finalizer.setWaypointsPath(folder.filePath(QStringLiteral("waypoints.xml")));
    finalizer.setImageFilePaths({QStringLiteral("00000001.png")});
    finalizer.finalize();
    return 0;
}
