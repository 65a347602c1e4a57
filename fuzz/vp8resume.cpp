// A suspended VP8 run as the post-processor resumes it: the unfinished WebM
// file, with its snapshot at the end, and its ".state" side file. The input
// is the side file's length (4 bytes, little-endian), the side file, then
// the video file. When the run resumes, a few frames are encoded onto it and
// it is finished.
#include "FuzzSupport.h"

#include "postprocess/VideoEncoderVPX.h"

#include <QFile>
#include <QImage>
#include <QtEndian>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const QByteArray input = FuzzSupport::bytes(data, size);
    const qint64 sideBytes = qMin<qint64>(qFromLittleEndian<quint32>(input.constData()), input.size() - 4);
    const QByteArray side = input.mid(4, sideBytes);
    const QByteArray video = input.mid(4 + sideBytes);
    const QString folder = FuzzSupport::freshFolder();
    const QString videoPath = folder + QStringLiteral("/post-processed.webm");
    for (const auto &[path, bytes] : {std::pair{videoPath, video}, std::pair{VideoEncoderVPX::stateFileName(videoPath), side}}) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    if (side.isEmpty())
        QFile::remove(VideoEncoderVPX::stateFileName(videoPath));

    VideoEncoderVPX encoder(videoPath, 0, QImage());
    if (encoder.isOk()) {
        // Any size the snapshot may rightly hold (up to 16384 x 16384); one
        // frame of the largest takes seconds to encode, so frames beyond
        // the recorder's own sizes are encoded once, smaller ones thrice.
        const QSize frameSize = encoder.frameSize();
        const int frames = qint64(frameSize.width()) * frameSize.height() > 1920 * 1200 ? 1 : 3;
        QImage frame(frameSize, QImage::Format_RGB32);
        frame.fill(Qt::darkCyan);
        for (int i = 0; i < frames && encoder.isOk() && !frame.isNull(); ++i)
            encoder.addFrame(frame);
    }
    encoder.finish();
    return 0;
}
