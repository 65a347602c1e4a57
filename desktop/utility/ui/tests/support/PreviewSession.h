#pragma once

#include "postprocess/tests/support/SessionFixture.h"
#include "upload/UploadPackage.h"

#include <QString>
#include <QTemporaryDir>

// A recording as the preview dialog gets it, written by the capture writers:
// 80 frames of distinct colours (8 s), a pause of a second after frame 29,
// tone and silence in the WAV file, and the package that names the files.
// With typed keys, the input event log holds "HI" and Enter, an X pressed
// during the pause (which the video never shows) and Ctrl+C.
class PreviewSession
{
public:
    enum Keys { NoKeys, TypedKeys };

    explicit PreviewSession(Keys keys = NoKeys);

    QString keyEventsFile() const;

    QTemporaryDir dir;
    SessionFixture::Session session;
    QString rawPath;
    UploadPackage package;
};
