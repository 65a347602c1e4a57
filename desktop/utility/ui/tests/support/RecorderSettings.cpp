/*
 * Picks a port for the recorder and stores it with the recording options in the persistent
 * settings.
 */
#include "RecorderSettings.h"

#include "LocalHttp.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace RecorderSettings {

void writeForRecording(const QString &dataFolder, quint16 &port)
{
    port = LocalHttp::freePort();
    // A failure returns from this function only, before a setting is written; the caller must
    // check for it before going on.
    ASSERT_NE(port, 0);
    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
    settings.setValue(QStringLiteral("IPC/Port"), port);
    settings.setValue(QStringLiteral("1.0/Options/localDataPath"), dataFolder);
    settings.setValue(QStringLiteral("1.0/Options/recordAudio"), true);
    settings.setValue(QStringLiteral("1.0/Options/keepLocalCopies"), true);
    settings.setValue(QStringLiteral("1.0/Options/showAspectRatioDialog"), false);
}

} // namespace RecorderSettings
