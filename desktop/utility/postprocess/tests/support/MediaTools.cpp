#include "MediaTools.h"

#include "testsupport/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cmath>

namespace MediaTools {

int ffprobeFrameCount(const QString &file, int *width, int *height)
{
    QByteArray out;
    const int rc = TestSupport::runProgram(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames,width,height,codec_name", "-of", "json", file},
        &out);
    if (rc != 0)
        return -1;
    const QJsonArray streams = QJsonDocument::fromJson(out).object().value("streams").toArray();
    if (streams.isEmpty())
        return -1;
    const QJsonObject stream = streams.first().toObject();
    if (stream.value("codec_name").toString() != "vp8")
        return -1;
    if (width)
        *width = stream.value("width").toInt();
    if (height)
        *height = stream.value("height").toInt();
    return stream.value("nb_read_frames").toString().toInt();
}

bool mkvmergeAccepts(const QString &file, QString *reason)
{
    QByteArray out;
    const int rc = TestSupport::runProgram("mkvmerge", {"-J", file}, &out);
    const QJsonObject json = QJsonDocument::fromJson(out).object();
    const QJsonArray tracks = json.value("tracks").toArray();
    QString why;
    if (rc != 0)
        why = QString("mkvmerge exit code %1: %2").arg(rc).arg(QString::fromUtf8(out));
    else if (json.value("container").toObject().value("type").toString() != "Matroska")
        why = "not recognised as Matroska/WebM";
    else if (!json.value("errors").toArray().isEmpty() || !json.value("warnings").toArray().isEmpty())
        why = QString::fromUtf8(QJsonDocument(json).toJson());
    else if (tracks.size() != 1 || tracks.first().toObject().value("codec").toString() != "VP8")
        why = "expected one VP8 track: " + QString::fromUtf8(QJsonDocument(tracks).toJson());
    if (reason)
        *reason = why;
    return why.isEmpty();
}

std::vector<QImage> decodeFrames(const QString &file, int width, int height)
{
    QByteArray out;
    std::vector<QImage> frames;
    if (TestSupport::runProgram("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                                &out) != 0)
        return frames;
    const qsizetype frameBytes = qsizetype(width) * height * 4;
    for (qsizetype pos = 0; pos + frameBytes <= out.size(); pos += frameBytes) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            memcpy(image.scanLine(y), out.constData() + pos + qsizetype(y) * width * 4, size_t(width) * 4);
        frames.push_back(image);
    }
    return frames;
}

double psnr(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 0;
    double sum = 0;
    qint64 count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *pa = a.constScanLine(y);
        const uchar *pb = b.constScanLine(y);
        for (int x = 0; x < a.width() * 4; ++x) {
            if (x % 4 == 3)
                continue;
            const double d = double(pa[x]) - double(pb[x]);
            sum += d * d;
            ++count;
        }
    }
    const double mse = sum / double(count);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

QImage syntheticFrame(int width, int height, int index)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(235, 238, 242));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    // "Text": rows of dark bars, one more word per frame.
    for (int line = 0; line < height / 12; ++line) {
        for (int word = 0; word < 12 && word <= index / 2 + line; ++word)
            painter.fillRect(8 + word * width / 14, 6 + line * 12, width / 18, 5, QColor(40, 40, 60));
    }
    // A window dragged across the page.
    const int x = (index * 5) % std::max(1, width - width / 3);
    painter.fillRect(x, height / 3, width / 3, height / 3, QColor(60, 110, 200));
    painter.fillRect(x + 4, height / 3 + 14, width / 3 - 8, height / 3 - 18, QColor(250, 250, 250));
    return image;
}

} // namespace MediaTools
