#pragma once

#include "core/FrameInfo.h"

#include <QImage>
#include <QJsonObject>
#include <QSize>
#include <QString>

#include <vector>

namespace RawVideoFixture {

// One frame to write: its size, how long it stands, and whether it follows
// a pause.
struct FrameSpec
{
    QSize size{40, 30};
    qint64 intervalUs = 100000;
    bool forceKey = false;
};

// Screen-like content that changes a little from frame to frame: a plain
// background, a small block moving across and a few pixels that depend on
// the index. Deterministic.
QImage syntheticFrame(int index, QSize size);

// The FrameInfo the capture engine would pass for frame index.
FrameInfo frameInfoFor(int index, const FrameSpec &spec);

// n frames of the default spec.
std::vector<FrameSpec> steadyFrames(int count, qint64 intervalUs = 100000);

// Writes a raw video file through VideoEncoderRleDiff and returns the images
// written, in order. pausedUs is reported after the first forced frame.
std::vector<QImage> writeRawVideo(const QString &path, int fps, const std::vector<FrameSpec> &frames,
                                  qint64 pausedUs = 0);

// MD5 (hex) of an image's pixel words as stored in the file.
QString frameMd5(const QImage &image);

// The file as an independent reader (python3) sees it: "header" with the
// header fields, "signatureOk", "fileSize", and "chunks" with each chunk's
// fields and "frameMd5" of the frame it rebuilds. Empty on failure.
QJsonObject inspectRawVideo(const QString &path);

// Rewrites a finished file's header version and signs it again.
bool resignWithVersion(const QString &path, quint8 version);

} // namespace RawVideoFixture
