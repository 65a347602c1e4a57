#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

// Independent checks of written media files through the system's own tools.
namespace MediaTools {

// Frames ffprobe decodes and counts in the first video stream, or -1.
int ffprobeFrameCount(const QString &file, int *width = nullptr, int *height = nullptr);

// mkvmerge -J: true when the file is recognised as WebM with one V_VP8 track
// and neither errors nor warnings are listed; the reason otherwise.
bool mkvmergeAccepts(const QString &file, QString *reason);

// Decodes every frame with ffmpeg as 32-bit BGRX images of the given size.
std::vector<QImage> decodeFrames(const QString &file, int width, int height);

// PSNR in dB of b against a over the red, green and blue bytes.
double psnr(const QImage &a, const QImage &b);

// Screen-like test frames: a text-like pattern on a light page with a window
// moving across it, so consecutive frames differ a little.
QImage syntheticFrame(int width, int height, int index);

} // namespace MediaTools
