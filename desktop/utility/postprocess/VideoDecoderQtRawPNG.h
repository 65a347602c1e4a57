#pragma once

#include "core/VideoDecoder.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <memory>

// Reads a folder of numbered PNG frames, "tessaline_capture_0.png",
// "tessaline_capture_1.png" and so on, at 10 frames per second; the frame
// count is one more than the highest number present, so a gap reads as a
// frame that fails. Opened with the name of any file in the folder.
//
// Reading goes forward from the last frame read: after opening the first read
// gives frame 0, and seekToFrame(n) makes the next read give frame n + 1.
// Used by one thread at a time (images, not pixmaps, so any thread).
class VideoDecoderQtRawPNG : public VideoDecoder
{
public:
    // The frame file name with %1 for the frame number.
    static const QString FramePattern;

    explicit VideoDecoderQtRawPNG(const QString &fileName);
    ~VideoDecoderQtRawPNG() override;

    void close() override;
    // Open, even when frame 0 could not be loaded.
    bool isOk() const override { return firstFrame != nullptr; }
    double frameRate() const override { return isOk() ? 10.0 : 0.0; }
    // Frame 0's size; (-1, -1) when not OK.
    QSize frameSize() const override;
    double duration() const override { return isOk() ? double(frames) / 10.0 : -1.0; }
    qint64 frameCount() const override { return isOk() ? frames : 0; }
    // The next frame. Errors: 103 it does not load, 104 not OK. On an error
    // the image is left as it was.
    void readFrame(QImage &image, ErrorCodes::ErrorCode *error) override;
    // At most the last frame.
    void seekToFrame(qint64 frame) override;
    // The folder joined with the pattern, its %1 left in.
    QString fileName() const override;
    // The next frame's file does not exist.
    bool atEnd() const override;

    // Makes createVideoDecoder build this reader for "png" files.
    static void registerFormat();

private:
    QString framePath(qint64 index) const;

    std::unique_ptr<QImage> firstFrame;
    qint64 frames = 0;
    qint64 position = -1;
    QDir folder;
};
