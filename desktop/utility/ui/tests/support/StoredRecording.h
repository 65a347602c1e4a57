#pragma once

#include "postprocess/tests/support/SessionFixture.h"

#include <QString>
#include <QTemporaryDir>

// A recording kept by the user and stored in the upload queue, as the main
// window leaves it after a recording: the raw files of the recorder's real
// writers (session fixture), the capture waypoints and the key events.
class StoredRecording
{
public:
    explicit StoredRecording(int frameCount);

    // Adds the recording to the upload queue in the program's settings.
    void queue(const QString &title) const;

    QString file(const QString &name) const;

    // One value of the first package in the upload queue, read afresh from
    // the settings file that a running recorder writes; empty without one.
    static QString storedValue(const char *key);

    QTemporaryDir root;
    QString folder;
    QString rawVideo;
    SessionFixture::Session session;
};
