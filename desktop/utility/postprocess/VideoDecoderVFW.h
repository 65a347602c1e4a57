#pragma once

#include "core/VideoDecoder.h"

#include <QString>

#include <memory>

// Reads the video of an AVI file, the legacy video input: the RIFF reader
// AviFile finds the frames of the first video stream, and the first entry of
// VideoDecompressorRegistry that accepts the stream's frame format turns each
// into a 24-bit bitmap, which becomes an RGB32 frame. Out of the box that is
// uncompressed 24- and 32-bit RGB; other formats leave the reader not OK.
//
// Reading goes forward from the last frame read: after opening the first read
// gives frame 0, and seekToFrame(n) makes the next read give frame n + 1.
// Used by one thread at a time.
class VideoDecoderVFW : public VideoDecoder
{
public:
    explicit VideoDecoderVFW(const QString &fileName);
    ~VideoDecoderVFW() override;

    VideoDecoderVFW(const VideoDecoderVFW &) = delete;
    VideoDecoderVFW &operator=(const VideoDecoderVFW &) = delete;

    void close() override;
    // A decompressor accepted the stream.
    bool isOk() const override;
    // The stream's rate / scale in whole frames (29.97 reads as 29); -1 when
    // unknown.
    double frameRate() const override;
    QSize frameSize() const override;
    // Whole seconds: length / rate.
    double duration() const override;
    qint64 frameCount() const override;
    // The next frame. Errors: 101 the file gives no such frame, 102 the
    // decompressor refused it, 103 not every row could be converted, 104 not
    // OK. On an error the image is left as it was.
    void readFrame(QImage &image, ErrorCodes::ErrorCode *error) override;
    void seekToFrame(qint64 frame) override;
    QString fileName() const override { return name; }
    // The last frame of the stream has been read (always when not OK).
    bool atEnd() const override;

    // Makes createVideoDecoder build this reader for "avi" files.
    static void registerFormat();

private:
    struct State;

    void open();

    QString name;
    std::unique_ptr<State> state;
};
