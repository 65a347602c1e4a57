#pragma once

#include <QString>

namespace RecorderSettings {

// The settings every end-to-end recording starts from. The session folders
// are read after the recorder has moved on, and the processing of a saved
// recording would remove its raw files unless the user keeps local copies. A
// hot-key start asks first when the target's shape is not the recording's
// (a terminal's is not); a user can turn the question off, as here, so that
// the start goes ahead at once. The recorder's web interface gets a free
// port, stored in port. A failure is the test's (gtest assertions).
void writeForRecording(const QString &dataFolder, quint16 &port);

} // namespace RecorderSettings
