#pragma once

#include "core/PerformanceProbe.h"
#include "core/VideoEncoderEx.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// Writes a PNG archive ("par"): a 16-byte little-endian header {fps, frame
// count, largest height, largest width}, then per frame a u32 little-endian
// record length (PNG bytes + 4) and the frame as PNG. Frames are compressed
// into a 10 MiB memory buffer that goes to the file only when the next frame
// might not fit and at finish, so the disk is touched rarely; finish rewrites
// the header. Used by one thread at a time.
class VideoEncoderPngArchive : public VideoEncoderEx
{
public:
    static constexpr int HeaderSize = 16;
    static constexpr qsizetype BufferCapacity = 10485760;

    VideoEncoderPngArchive(const QString &fileName, int fps);
    ~VideoEncoderPngArchive() override;

    VideoEncoderPngArchive(const VideoEncoderPngArchive &) = delete;
    VideoEncoderPngArchive &operator=(const VideoEncoderPngArchive &) = delete;

    // Refused, and reported, once the archive is finished.
    void addFrame(const QImage &image) override;
    bool finish() override;
    // The same as finish: an archive has nothing to continue.
    void suspend() override;
    // No write has failed.
    bool isOk() const override { return ok; }
    QString fileName() const override { return name; }
    int frameCount() const override { return int(frames); }
    QSize frameSize() const override { return QSize(int(maxWidth), int(maxHeight)); }

    // Makes createVideoEncoder build this writer for the PNG archive format.
    static void registerFormat();

private:
    void writeHeader();
    void flush();
    void resetBuffer();
    bool write(const char *data, qint64 size);

    QString name;
    std::unique_ptr<QFile> file;
    QByteArray frameBuffer;
    QBuffer bufferDevice;
    quint32 fps = 0;
    quint32 frames = 0;
    quint32 maxHeight = 0;
    quint32 maxWidth = 0;
    int framesInBuffer = 0;
    bool ok = true;
    bool finished = false;
    PerformanceProbe writeProbe{QStringLiteral("PNG archive write performance")};
    PerformanceProbe bufferProbe{QStringLiteral("PNG archive buffer performance")};
};
