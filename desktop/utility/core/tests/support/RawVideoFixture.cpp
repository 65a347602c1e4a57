/*
 * Produces raw video files with known content and takes them apart again without using the
 * program's own decoder. Frames come from syntheticFrame and frameInfoFor, pass through
 * VideoEncoderRleDiff in writeRawVideo and are returned to the caller as images. An embedded
 * Python script parses the finished file, rebuilds the frames and prints their hashes as JSON,
 * which inspectRawVideo returns. Those hashes can be compared with frameMd5 of the returned
 * images. Frame content and cursor positions depend only on the index and the size, so a test can
 * compute them again.
 */
#include "RawVideoFixture.h"

#include "core/RawVideoHeader.h"
#include "core/VideoEncoderRleDiff.h"
#include "testsupport/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QPainter>

namespace RawVideoFixture {

QImage syntheticFrame(int index, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 232));
    QPainter painter(&image);
    // The block moves 3 pixels per frame and starts over before leaving the image: at width 40 the
    // modulus is 34, so frame 12 has it at x = 36 % 34 = 2. qMax keeps the modulus above zero for
    // images 6 pixels wide or less.
    painter.fillRect(QRect((index * 3) % qMax(1, size.width() - 6), size.height() / 3, 6, 5), QColor(20, 60, 200));
    // Painting has to be finished before the pixels are set directly.
    painter.end();
    // A few pixels that differ in every frame, with channel values that wrap
    // when subtracted.
    const int x = index % size.width();
    image.setPixel(x, 0, qRgb(index & 0xFF, 255 - (index & 0xFF), 0));
    // Blue flips between 0 and 255 in the last pixel, so the end of the image changes with every
    // frame. From 0xFF0000FF back to 0xFF000000 the difference as a 32-bit word is 0xFFFFFF01,
    // which relies on wrapping.
    image.setPixel(size.width() - 1, size.height() - 1, qRgb(0, 0, index % 2 ? 255 : 0));
    return image;
}

FrameInfo frameInfoFor(int index, const FrameSpec &spec)
{
    FrameInfo info;
    info.interval = TimeUtils::PrecisionTimeStamp(spec.intervalUs);
    info.forceKey = spec.forceKey;
    // The origin is not zero, so screen and image coordinates cannot be mixed up unnoticed. The
    // region has the size of the image.
    info.region = QRect(100, 50, spec.size.width(), spec.size.height());
    // The modulus keeps the cursor inside the region. For frame 17 at 40x30 it is at (117, 54),
    // since 34 % 30 = 4.
    info.cursorX = 100 + index % spec.size.width();
    info.cursorY = 50 + (2 * index) % spec.size.height();
    return info;
}

std::vector<FrameSpec> steadyFrames(int count, qint64 intervalUs)
{
    FrameSpec spec;
    spec.intervalUs = intervalUs;
    return std::vector<FrameSpec>(std::size_t(count), spec);
}

std::vector<QImage> writeRawVideo(const QString &path, int fps, const std::vector<FrameSpec> &frames,
                                  qint64 pausedUs)
{
    std::vector<QImage> written;
    VideoEncoderRleDiff encoder(path, fps);
    bool pauseReported = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QImage image = syntheticFrame(int(i), frames[i].size);
        encoder.appendFrame(image, frameInfoFor(int(i), frames[i]));
        // The pause is reported once, after the first forced frame has been appended, however many
        // forced frames follow. With pausedUs at 0 it is not reported at all.
        if (frames[i].forceKey && pausedUs > 0 && !pauseReported) {
            encoder.addPausedTime(TimeUtils::PrecisionTimeStamp(pausedUs));
            pauseReported = true;
        }
        written.push_back(image);
    }
    // Completes the file before the function returns, so callers can open it at once.
    encoder.finish();
    return written;
}

QString frameMd5(const QImage &image)
{
    // The conversion gives each pixel one 32-bit word with the top byte set to 0xFF, whatever
    // format the image came in.
    const QImage packed = image.convertToFormat(QImage::Format_RGB32);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Hashes row by row from the top and takes width * 4 bytes of each, so padding at the end of a
    // scan line could not get into the result. On a little-endian machine these are the bytes that
    // the script packs with '<I'.
    for (int y = 0; y < packed.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(packed.constScanLine(y)), packed.width() * 4));
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

// A word equal to the one before it is followed by a count of further repeats: 5 5 3 7 unpacks to
// five 5s and a 7. The previous word starts as the complement of the first, so the first is never
// taken for a repeat. Chunks start at 88, after a 16-byte signature and 72 bytes of fields. Tag
// 0xCEEF replaces the whole frame, and other chunks are added to the last frame word by word
// modulo 2^32, so the first chunk must be of the replacing kind.
const char *const inspector = R"PY(
import hashlib, json, struct, sys

def rle(data):
    n = len(data) // 4
    words = struct.unpack('<%dI' % n, data[:n * 4])
    out = []
    previous = (~words[0]) & 0xFFFFFFFF if words else 0
    i = 0
    while i < n:
        w = words[i]
        out.append(w)
        if w == previous:
            out.extend([w] * words[i + 1])
            i += 2
        else:
            previous = w
            i += 1
    return out

b = open(sys.argv[1], 'rb').read()
h = {}
(h['formatId'], h['formatVersion'], h['counter'], h['padding'], h['fileSize'], h['frameCount'],
 h['nominalInterval'], h['duration'], s, f, r, h['fps'], h['largestHeight'], h['largestWidth'],
 h['pixelFormat'], h['padding2']) = struct.unpack_from('<BBHIqqqqIIIIiiiI', b, 16)
h['durationTimeCode'] = [s, f, r]
chunks = []
pos = 88
frame = None
while pos + 8 <= len(b):
    tag, pad, size = struct.unpack_from('<HHI', b, pos)
    c = {'offset': pos, 'tag': tag, 'pad': pad, 'size': size}
    rec = struct.unpack_from('<IihhhhhhHH', b, pos + 8)
    (c['payloadSize'], c['intervalDelta'], cx, cy, l, t, w, hh, c['forceKey'], c['recordTag']) = rec
    c['cursor'] = [cx, cy]
    c['region'] = [l, t, w, hh]
    record = 56 if tag == 0xCEEF else 24
    if tag == 0xCEEF:
        (c['syncTime'], c['syncTimeLessPauses'], c['frameIndex'], c['imageWidth'],
         c['nextKeyDistance']) = struct.unpack_from('<qqqiI', b, pos + 32)
    payload = b[pos + 8 + record: pos + 8 + record + c['payloadSize']]
    words = rle(payload)
    if tag == 0xCEEF:
        frame = words
    else:
        frame = [(a + d) & 0xFFFFFFFF for a, d in zip(frame, words)]
    c['frameMd5'] = hashlib.md5(struct.pack('<%dI' % len(frame), *frame)).hexdigest()
    c['recordFits'] = size == record + c['payloadSize']
    chunks.append(c)
    pos += 8 + size
print(json.dumps({'header': h, 'signatureOk': b[0:16] == hashlib.md5(b[16:88]).digest(),
                  'fileSize': len(b), 'endOfChunks': pos, 'chunks': chunks}))
)PY";

} // namespace

QJsonObject inspectRawVideo(const QString &path)
{
    QByteArray out;
    // With -c the script finds the path in sys.argv[1]. A damaged file that makes it raise an
    // exception gives a non-zero exit code and so an empty object.
    if (TestSupport::runProgram(QStringLiteral("python3"),
                                {QStringLiteral("-c"), QString::fromUtf8(inspector), path}, &out)
        != 0)
        return {};
    return QJsonDocument::fromJson(out).object();
}

bool resignWithVersion(const QString &path, quint8 version)
{
    QByteArray bytes = TestSupport::readFile(path);
    RawVideoHeader header;
    if (!header.setData(bytes.left(RawVideoHeader::Size)))
        return false;
    // The version is among the bytes that the signature covers, so it has to be set before the
    // signature is computed.
    header.setFormatVersion(version);
    header.setSignature(computeHeaderSignature(header));
    // Replaces exactly the header's length, so the chunks behind it keep their offsets and
    // contents.
    bytes.replace(0, RawVideoHeader::Size, header.data());
    return TestSupport::writeFile(path, bytes);
}

} // namespace RawVideoFixture
