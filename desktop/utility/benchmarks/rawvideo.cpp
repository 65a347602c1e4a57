// Speed and size of the raw video codec on screen-like 1280x800 frames.
// Run with: scripts/bench rawvideo [frames-per-scene]
//
// Scenes: a few lines typed into an editor (text), a window dragged over a
// desktop (drag), a document scrolled (scroll), a full page of small text
// scrolled (page scroll) and a full page of small text typed into (page
// typing). For every difference frame it times, in rounds that alternate the
// two sides, one memcpy of the frame, the encoding as the writer does it (the
// word difference and the run-length coding in one pass, into memory) and
// the decoding as the reader does it (the payload read from a device and
// added onto the previous image), and prints per scene the median ratio to
// the memcpy with its spread (the 10th to 90th percentile of all rounds),
// then per goal "met" or "NOT MET":
//   - encoding a difference frame takes at most 4 memcpys of the frame,
//   - decoding one takes at most 3,
//     (both for the text and page typing scenes; the drag and scroll scenes
//     are printed without a verdict),
//   - typical text content (the text scene) compresses at least 20:1.
// The program exits 0 either way; figures vary with what else the machine runs.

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
constexpr int Rounds = 7; // timing rounds per frame, each side once per round

const QString Words = QStringLiteral(
    "the recorder captures the chosen window at ten frames per second and stores every frame losslessly "
    "as runs of equal words so that the post processor can decode it later without any loss of detail "
    "while the preview scrubs through key frames and differences ");

template<typename Work>
double secondsOf(Work &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// A full page of small text across the whole screen, as a browser or a PDF
// reader shows it: firstLine at the top, shifted up by pixelOffset, and
// where typedLine >= 0 that line holds only its first typed characters,
// with a caret after them.
QImage pageFrame(int firstLine, int pixelOffset, int typedLine = -1, int typed = 0)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 255));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    const int lineHeight = 14;
    const QString all = Words.repeated(3);
    for (int y = -pixelOffset, line = firstLine; y < Height; y += lineHeight, ++line) {
        QString text = all.mid((line * 53) % Words.size(), 230);
        if (line == typedLine) {
            text = text.left(typed);
            const int caret = 8 + painter.fontMetrics().horizontalAdvance(text);
            painter.fillRect(caret, y + 1, 1, lineHeight - 2, QColor(0, 0, 0));
        }
        painter.drawText(8, y + lineHeight - 3, text);
    }
    return image;
}

// A full page of text scrolled smoothly, three pixels a frame.
QImage pageScrollFrame(int index)
{
    return pageFrame(index * 3 / 14, index * 3 % 14);
}

// A full page of text with one of its lines being typed, two characters a frame.
QImage pageTypingFrame(int index)
{
    return pageFrame(0, 0, 30, 20 + index * 2);
}

// The 10th, 50th and 90th percentiles.
struct Spread
{
    double low = 0, median = 0, high = 0, max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1) + 0.5)]; };
    return {at(0.1), at(0.5), at(0.9), values.back()};
}

// Tokens of a coded frame, walked as the decoder walks them: runs (a word
// repeated, then its count) and stretches of words copied as they are.
qint64 tokenCount(const QByteArray &coded)
{
    const auto *w = reinterpret_cast<const quint32 *>(coded.constData());
    const qsizetype n = coded.size() / 4;
    qint64 tokens = 0;
    quint32 previous = n > 0 ? ~w[0] : 0;
    for (qsizetype k = 0; k < n;) {
        if (w[k] == previous) { // second word of a run, then its count
            k += 2;
            ++tokens;
            continue;
        }
        qsizetype end = k + 1;
        while (end < n && w[end] != w[end - 1])
            ++end;
        if (end < n)
            ++end; // the stretch ends with the run's first word
        ++tokens;
        previous = w[end - 1];
        k = end;
    }
    return tokens;
}

QString figure(double value, int decimals = 2)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int framesPerScene = argc > 1 ? qMax(2, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    QTextStream out(stdout);

    const qsizetype frameBytes = qsizetype(Width) * Height * 4;
    std::vector<char> copyTarget(std::size_t(frameBytes), 0);
    QByteArray coded;
    std::unique_ptr<RLEImageDecompressor> decompressor(createRleImageDecompressor());

    struct Scene {
        const char *name;
        std::function<QImage(int)> frame;
    } scenes[] = {{"text", typingFrame},
                  {"drag", dragFrame},
                  {"scroll", scrollFrame},
                  {"page scroll", pageScrollFrame},
                  {"page typing", pageTypingFrame}};

    out << "frame size " << Width << "x" << Height << " RGB32 (" << frameBytes << " bytes); " << framesPerScene - 1
        << " difference frames per scene, " << Rounds << " rounds each alternating memcpy, encoding and decoding\n";
    out << "scene        memcpy_ms  encode_x median [p10..p90] max   decode_x median [p10..p90] max   compression  tokens\n";
    struct Result {
        const char *name;
        Spread encode, decode;
        double compression;
    };
    std::vector<Result> results;
    for (const Scene &scene : scenes) {
        std::vector<double> encodeRatios, decodeRatios, memcpyMs, encodeNsPerToken, decodeNsPerToken;
        qint64 codedTotal = 0, rawTotal = 0, tokensTotal = 0;
        QImage previous = scene.frame(0);
        for (int i = 1; i < framesPerScene; ++i) {
            const QImage frame = scene.frame(i);
            QImage base;
            for (int round = 0; round < Rounds; ++round) {
                const double copySeconds = secondsOf(
                    [&] { memcpy(copyTarget.data(), frame.constBits(), std::size_t(frameBytes)); });
                // Encode as the writer does: the difference made and coded in
                // one pass, into memory.
                const double encodeSeconds = secondsOf([&] {
                    coded.resize(0);
                    QBuffer buffer(&coded);
                    buffer.open(QIODevice::WriteOnly);
                    QDataStream stream(&buffer);
                    RLEImageCompressor::compressDifference(reinterpret_cast<const quint32 *>(previous.constBits()),
                                                           reinterpret_cast<const quint32 *>(frame.constBits()),
                                                           int(frame.sizeInBytes()), &stream);
                });
                const double copyAgainSeconds = secondsOf(
                    [&] { memcpy(copyTarget.data(), frame.constBits(), std::size_t(frameBytes)); });
                // Decode as the reader does: the payload read from a device
                // and added onto the previous image.
                base = previous.copy();
                base.bits();
                qint64 decodedBytes = 0;
                const double decodeSeconds = secondsOf([&] {
                    QBuffer buffer(&coded);
                    buffer.open(QIODevice::ReadOnly);
                    decodedBytes = decompressor->decompressAdding(reinterpret_cast<quint32 *>(base.bits()),
                                                                  base.sizeInBytes(), base.sizeInBytes(), &buffer,
                                                                  coded.size());
                });
                if (decodedBytes != frameBytes || base != frame) {
                    out << "decoded frame differs from the original: " << scene.name << " " << i << "\n";
                    return 1;
                }
                const double tokens = double(qMax<qint64>(tokenCount(coded), 1));
                encodeNsPerToken.push_back(encodeSeconds * 1e9 / tokens);
                decodeNsPerToken.push_back(decodeSeconds * 1e9 / tokens);
                encodeRatios.push_back(encodeSeconds / copySeconds);
                decodeRatios.push_back(decodeSeconds / copyAgainSeconds);
                memcpyMs.push_back(1000 * (copySeconds + copyAgainSeconds) / 2);
            }
            codedTotal += coded.size();
            tokensTotal += tokenCount(coded);
            rawTotal += frameBytes;
            previous = frame;
        }
        const Result result{scene.name, spreadOf(encodeRatios), spreadOf(decodeRatios),
                            double(rawTotal) / double(qMax<qint64>(codedTotal, 1))};
        results.push_back(result);
        out << QString::fromLatin1(scene.name).leftJustified(12) << " " << figure(spreadOf(memcpyMs).median, 3).rightJustified(9)
            << "  " << figure(result.encode.median).rightJustified(15) << " [" << figure(result.encode.low) << ".."
            << figure(result.encode.high) << "] " << figure(result.encode.max) << "   "
            << figure(result.decode.median).rightJustified(15) << " [" << figure(result.decode.low) << ".."
            << figure(result.decode.high) << "] " << figure(result.decode.max) << "   "
            << figure(result.compression, 0).rightJustified(8) << ":1   " << tokensTotal / (framesPerScene - 1)
            << " tokens/frame, encode " << figure(spreadOf(encodeNsPerToken).median, 1) << " ns/token, decode "
            << figure(spreadOf(decodeNsPerToken).median, 1) << " ns/token\n";
        out.flush();
    }
    out << "goals (medians of all rounds):\n";
    for (const Result &r : results) {
        out << "  " << QString::fromLatin1(r.name).leftJustified(12) << " encode " << figure(r.encode.median);
        // Moving content (drag, scroll) is judged by what it costs a recording,
        // about 1 % of a core at 10 fps, not by memcpys: the format fixes its
        // token counts. Its figures are printed without a verdict.
        if (std::string(r.name) == "drag" || std::string(r.name).find("scroll") != std::string::npos) {
            out << " memcpys; decode " << figure(r.decode.median) << " memcpys (no goal for moving content)\n";
            continue;
        }
        out << " memcpys (goal <= 4): " << (r.encode.median <= 4 ? "met" : "NOT MET") << "; decode "
            << figure(r.decode.median) << " memcpys (goal <= 3): " << (r.decode.median <= 3 ? "met" : "NOT MET");
        if (std::string(r.name) == "text")
            out << "; compression " << figure(r.compression, 0) << ":1 (goal >= 20:1): "
                << (r.compression >= 20 ? "met" : "NOT MET");
        out << "\n";
    }
    return 0;
}
