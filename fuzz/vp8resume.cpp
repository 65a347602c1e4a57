// A suspended VP8 run as the post-processor resumes it: the unfinished WebM
// file, with its snapshot at the end, and its ".state" side file. The input
// is the side file's length (4 bytes, little-endian), the side file, then
// the video file. When the run resumes, a few frames are encoded onto it and
// it is finished.
#include "FuzzSupport.h"

#include "postprocess/VideoEncoderVPX.h"
#include "postprocess/VpxSuspendSnapshot.h"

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
    // A frame size the snapshot rightly allows can take seconds and
    // gigabytes per frame to encode; small ones reach the same code.
    if (video.size() >= VpxSuspendSnapshot::byteSize) {
        VpxSuspendSnapshot snapshot;
        snapshot.fromBytes(video.right(VpxSuspendSnapshot::byteSize));
        const quint64 width = snapshot.configWords[3], height = snapshot.configWords[4];
        if (width * height > 640 * 480)
            return 0;
    }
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
        const QSize frameSize = encoder.frameSize();
        QImage frame(frameSize, QImage::Format_RGB32);
        frame.fill(Qt::darkCyan);
        for (int i = 0; i < 3 && encoder.isOk(); ++i)
            encoder.addFrame(frame);
    }
    encoder.finish();
    return 0;
}
