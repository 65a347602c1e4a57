#pragma once

#include "core/VideoDecoder.h"

#include <QFile>
#include <QString>

#include <memory>

// Reads a PNG archive ("par") written by VideoEncoderPngArchive, strictly in
// order; the only seek is back to the first frame. Record lengths come from
// the file and are checked against what is left of it before anything is
// read. Used by one thread at a time.
class VideoDecoderPngArchive : public VideoDecoder
{
public:
    explicit VideoDecoderPngArchive(const QString &fileName);
    ~VideoDecoderPngArchive() override;

    void close() override;
    // The header was read and no record has been truncated or unreadable.
    bool isOk() const override { return ok; }
    double frameRate() const override { return double(fps); }
    QSize frameSize() const override { return QSize(int(maxWidth), int(maxHeight)); }
    // Seconds; 0 without a frame rate.
    double duration() const override;
    qint64 frameCount() const override { return ok ? qint64(frames) : 0; }
    // The next frame; 101 when its record does not hold an image.
    void readFrame(QImage &image, ErrorCodes::ErrorCode *error) override;
    // Back to the first frame, whatever the index.
    void seekToFrame(qint64 frame) override;
    QString fileName() const override;
    bool atEnd() const override;

    // Makes createVideoDecoder build this reader for "par" files.
    static void registerFormat();

private:
    std::unique_ptr<QFile> file;
    quint32 fps = 0;
    quint32 frames = 0;
    quint32 maxHeight = 0;
    quint32 maxWidth = 0;
    bool ok = false;
};
