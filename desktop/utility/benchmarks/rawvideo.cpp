// Speed and size of the raw video codec on screen-like 1280x800 frames.
// Run with: scripts/bench rawvideo [frames-per-scene]
//
// For every frame it prints the time to encode (word difference plus
// run-length coding) and to decode (run-length decoding plus adding the
// difference back) as a multiple of one memcpy of the same frame measured in
// the same run, and the coded size as a fraction of the raw size.
// Goals: a difference frame encodes in at most 4 memcpys, decodes in at most
// 3, and typical text content compresses at least 20:1. delta_x is what
// making the word difference alone into a whole-frame buffer costs. Timings are the best of
// several runs; on a loaded machine they still vary from frame to frame.

#include "core/RleCodec.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Repeats = 5; // each timing is the best of these, against noise of a shared machine

const QString Words = QStringLiteral(
    "the recorder captures the chosen window at ten frames per second and stores every frame losslessly "
    "as runs of equal words so that the post processor can decode it later without any loss of detail "
    "while the preview scrubs through key frames and differences ");

double bestSeconds(const std::function<void()> &work)
{
    double best = 1e9;
    for (int i = 0; i < Repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

QString textLine(int line)
{
    const int start = (line * 37) % (Words.size() - 120);
    return Words.mid(start, 110);
}

void drawText(QPainter &painter, QRect area, int firstLine, int pixelOffset, int charactersTyped = -1)
{
    painter.save();
    painter.setClipRect(area);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    const int lineHeight = 18;
    int remaining = charactersTyped;
    for (int y = area.top() - pixelOffset, line = firstLine; y < area.bottom(); y += lineHeight, ++line) {
        QString text = textLine(line);
        if (charactersTyped >= 0) {
            if (remaining <= 0)
                break;
            text = text.left(remaining);
            remaining -= int(text.size());
        }
        painter.drawText(area.left() + 12, y + lineHeight - 4, text);
    }
    painter.restore();
}

QImage desktop()
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(QColor(58, 110, 165));
    QPainter painter(&image);
    painter.fillRect(0, Height - 40, Width, 40, QColor(40, 40, 48));
    for (int i = 0; i < 8; ++i)
        painter.fillRect(60 + i * 48, Height - 34, 32, 28, QColor(90 + i * 15, 90, 120));
    return image;
}

void drawWindow(QPainter &painter, QRect frame, int typed = -1, int scroll = 0)
{
    painter.fillRect(frame, QColor(250, 250, 250));
    painter.fillRect(frame.left(), frame.top(), frame.width(), 28, QColor(220, 222, 228));
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    drawText(painter, frame.adjusted(0, 30, 0, 0), scroll / 18, scroll % 18, typed);
}

// A text editor filling the screen while someone types into it.
QImage typingFrame(int index)
{
    QImage image = desktop();
    QPainter painter(&image);
    drawWindow(painter, QRect(0, 0, Width, Height - 40), 400 + index * 6);
    return image;
}

// A window dragged across a desktop with text in another window.
QImage dragFrame(int index)
{
    QImage image = desktop();
    QPainter painter(&image);
    drawWindow(painter, QRect(40, 40, 700, 600));
    drawWindow(painter, QRect(300 + index * 9, 120 + index * 4, 640, 420));
    return image;
}

// A full-screen document scrolled by a few pixels each frame.
QImage scrollFrame(int index)
{
    QImage image = desktop();
    QPainter painter(&image);
    drawWindow(painter, QRect(0, 0, Width, Height - 40), -1, index * 7);
    return image;
}

struct Totals
{
    std::vector<double> encodeRatios, decodeRatios, sizeRatios;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int framesPerScene = argc > 1 ? qMax(2, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    QTextStream out(stdout);

    const qsizetype frameBytes = qsizetype(Width) * Height * 4;
    std::vector<char> copyTarget(std::size_t(frameBytes), 0);
    QByteArray coded;
    QByteArray delta;
    QImage decoded(Width, Height, QImage::Format_RGB32);
    QByteArray decodedDelta(frameBytes, '\0');
    std::unique_ptr<ImageDecompressor> decompressor(createRleImageDecompressor());

    struct Scene {
        const char *name;
        std::function<QImage(int)> frame;
    } scenes[] = {{"text", typingFrame}, {"drag", dragFrame}, {"scroll", scrollFrame}};

    out << "frame size " << Width << "x" << Height << " RGB32 (" << frameBytes << " bytes), best of " << Repeats
        << " runs per timing\n";
    out << "scene   frame kind  memcpy_ms  encode_x (delta_x)  decode_x  size_ratio  compression\n";
    bool goalsMet = true;
    for (const Scene &scene : scenes) {
        Totals totals;
        QImage previous;
        for (int i = 0; i < framesPerScene; ++i) {
            const QImage frame = scene.frame(i);
            const bool key = previous.isNull();
            const double memcpySeconds =
                bestSeconds([&] { memcpy(copyTarget.data(), frame.constBits(), std::size_t(frameBytes)); });
            // The word difference alone into a whole-frame buffer, for comparison.
            const double deltaSeconds = key ? 0.0 : bestSeconds([&] {
                computeFrameDelta(reinterpret_cast<const quint32 *>(previous.constBits()),
                                  reinterpret_cast<const quint32 *>(frame.constBits()), int(frame.sizeInBytes()),
                                  delta);
            });

            // Encode as the writer does: key frames coded as they are,
            // difference frames made and coded in one pass, into memory.
            qint64 codedBytes = 0;
            const double encodeSeconds = bestSeconds([&] {
                coded.resize(0);
                QBuffer buffer(&coded);
                buffer.open(QIODevice::WriteOnly);
                QDataStream stream(&buffer);
                RLEImageCompressor compressor(&stream);
                if (key) {
                    codedBytes = compressor.compress(frame.constBits(), int(frame.sizeInBytes()));
                } else {
                    codedBytes = RLEImageCompressor::compressDifference(
                        reinterpret_cast<const quint32 *>(previous.constBits()),
                        reinterpret_cast<const quint32 *>(frame.constBits()), int(frame.sizeInBytes()), &stream);
                }
            });

            // Decode as the reader does: one read of the payload, the decoding
            // into the frame buffer, the difference added in place.
            QImage base = key ? QImage() : previous.copy();
            const double decodeSeconds = bestSeconds([&] {
                QBuffer buffer(&coded);
                buffer.open(QIODevice::ReadOnly);
                if (key) {
                    decompressor->decompress(decoded.bits(), decoded.sizeInBytes(), &buffer, coded.size());
                } else {
                    decompressor->decompress(reinterpret_cast<uchar *>(decodedDelta.data()), decodedDelta.size(),
                                             &buffer, coded.size());
                    addFrameDelta(decodedDelta, reinterpret_cast<quint32 *>(base.bits()));
                }
            });
            // The timing loop adds the difference several times; check one clean pass.
            if (!key) {
                base = previous.copy();
                QBuffer buffer(&coded);
                buffer.open(QIODevice::ReadOnly);
                decompressor->decompress(reinterpret_cast<uchar *>(decodedDelta.data()), decodedDelta.size(),
                                         &buffer, coded.size());
                addFrameDelta(decodedDelta, reinterpret_cast<quint32 *>(base.bits()));
            }
            if ((key ? decoded : base) != frame) {
                out << "decoded frame differs from the original: " << scene.name << " " << i << "\n";
                return 1;
            }

            const double encodeRatio = encodeSeconds / memcpySeconds;
            const double decodeRatio = decodeSeconds / memcpySeconds;
            const double sizeRatio = double(codedBytes) / double(frameBytes);
            out << qSetFieldWidth(7) << Qt::left << scene.name << qSetFieldWidth(0) << " " << qSetFieldWidth(5)
                << Qt::right << i << qSetFieldWidth(0) << " " << (key ? "key " : "diff") << "  "
                << QString::number(memcpySeconds * 1000, 'f', 3).rightJustified(9) << "  "
                << QString::number(encodeRatio, 'f', 2).rightJustified(8) << " ("
                << QString::number(deltaSeconds / memcpySeconds, 'f', 2).rightJustified(7) << ")  "
                << QString::number(decodeRatio, 'f', 2).rightJustified(8) << "  "
                << QString::number(sizeRatio, 'f', 5).rightJustified(10) << "  "
                << QString::number(1.0 / qMax(sizeRatio, 1e-9), 'f', 0).rightJustified(9) << ":1\n";
            if (!key) {
                totals.encodeRatios.push_back(encodeRatio);
                totals.decodeRatios.push_back(decodeRatio);
                totals.sizeRatios.push_back(sizeRatio);
            }
            previous = frame;
        }
        const double encode = median(totals.encodeRatios);
        const double decode = median(totals.decodeRatios);
        const double compression = 1.0 / qMax(median(totals.sizeRatios), 1e-9);
        out << "summary " << scene.name << ": difference frames, median encode " << QString::number(encode, 'f', 2)
            << " memcpys (max " << QString::number(*std::max_element(totals.encodeRatios.begin(), totals.encodeRatios.end()), 'f', 2)
            << "), median decode " << QString::number(decode, 'f', 2) << " memcpys (max "
            << QString::number(*std::max_element(totals.decodeRatios.begin(), totals.decodeRatios.end()), 'f', 2)
            << "), median compression " << QString::number(compression, 'f', 0) << ":1\n";
        const bool sceneOk = encode <= 4 && decode <= 3 && (std::string(scene.name) != "text" || compression >= 20);
        out << "goal " << scene.name << ": " << (sceneOk ? "met" : "NOT met") << "\n";
        goalsMet = goalsMet && sceneOk;
        out.flush();
    }
    out << (goalsMet ? "all goals met\n" : "some goals not met\n");
    return 0;
}
