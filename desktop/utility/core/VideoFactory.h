#pragma once

#include <QImage>
#include <QString>

#include <functional>

class VideoDecoder;
class VideoEncoderEx;

// Video format numbers of createVideoEncoder.
namespace VideoFormat {
constexpr int PngArchive = 4;
constexpr int RawRle = 5;
constexpr int Vpx = 7;
} // namespace VideoFormat

// A new writer for a format number, owned by the caller, or null for an
// unknown format: 5 the raw video file; 4 (PNG archive) and 7 (VP8 in WebM)
// once post-processing has registered them.
VideoEncoderEx *createVideoEncoder(const QString &fileName, int fps, const QImage &firstFrame, int format);

// "par", "rle", "webm", or "avi" for any other format.
QString videoFileExtension(int format);

// The canvas format post-processing draws on for a video format.
QImage::Format imageFormatForVideoFormat(int format);

// A new reader chosen by the text after the last "." of the lower-cased file
// name (the whole name without one), owned by the caller, or null: "rle" the
// raw video file; "avi", "par" and "png" once post-processing has registered
// them. The reader opens the file; check isOk.
VideoDecoder *createVideoDecoder(const QString &fileName);

// The writers and readers that live above this library (post-processing)
// make themselves known here at start-up. Any thread; later registrations of
// the same key replace earlier ones.
using VideoEncoderCreator = std::function<VideoEncoderEx *(const QString &fileName, int fps, const QImage &firstFrame)>;
using VideoDecoderCreator = std::function<VideoDecoder *(const QString &fileName)>;
void registerVideoEncoder(int format, VideoEncoderCreator creator);
void registerVideoDecoder(const QString &extension, VideoDecoderCreator creator);
