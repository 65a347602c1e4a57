// Waypoint XML: the raw waypoint file the finaliser reads back from the
// session folder, and, when the input holds a second part, the preview's
// edit list beside it, through which the finaliser maps each waypoint's time
// onto the edited timeline.
#include "FuzzSupport.h"

#include "waypoints/WaypointsFinalizer.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = FuzzSupport::parts(FuzzSupport::bytes(data, size));
    const QByteArray &waypoints = parts.first();
    const QDir folder(FuzzSupport::freshFolderWithFile(QStringLiteral("waypoints_capture.xml"),
                                                       reinterpret_cast<const uint8_t *>(waypoints.constData()),
                                                       size_t(waypoints.size())));
    if (parts.size() > 1) {
        QFile edits(folder.filePath(QStringLiteral("raw_video_edits.txt")));
        if (edits.open(QIODevice::WriteOnly))
            edits.write(parts[1]);
    }
    WaypointsFinalizer finalizer;
    finalizer.setRawWaypointsPath(folder.filePath(QStringLiteral("waypoints_capture.xml")));
    finalizer.setWaypointsPath(folder.filePath(QStringLiteral("waypoints.xml")));
    finalizer.setImageFilePaths({QStringLiteral("00000001.png")});
    finalizer.finalize();
    return 0;
}
