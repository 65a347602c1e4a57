// Writes the seed corpora of the fuzz targets with the project's own
// writers: fuzz_make_seeds OUTPUT_FOLDER makes OUTPUT_FOLDER/<target>/...
// Run again after a file format changes, and commit what it wrote.

#include "core/InputEventLog.h"
#include "core/Json.h"
#include "core/KeyboardHookRecord.h"
#include "core/RawVideoEditList.h"
#include "core/VideoEncoderRleDiff.h"
#include "core/VideoFactory.h"
#include "core/WavHeader.h"
#include "postprocess/VideoEncoderPngArchive.h"
#include "upload/UploadPackage.h"
#include "waypoints/Client.h"
#include "waypoints/Waypoints.h"

#include "tessaline/Image.h"
#include "tessaline/String.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace {

QDir out;

void put(const QString &target, const QString &name, const QByteArray &bytes)
{
    out.mkpath(target);
    QFile file(out.filePath(target + QLatin1Char('/') + name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage frame(int width, int height, int index)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(20 * index % 256, 90, 160));
    QPainter painter(&image);
    painter.fillRect(index % width, 1, 3, 2, Qt::white);
    return image;
}

void rawVideo(const QTemporaryDir &work)
{
    const QString path = work.filePath(QStringLiteral("capture.rle"));
    std::unique_ptr<VideoEncoderEx> encoder(createVideoEncoder(path, 10, frame(16, 8, 0), VideoFormat::RawRle));
    auto *writer = dynamic_cast<VideoEncoderRleDiff *>(encoder.get());
    for (int i = 0; writer && i < 5; ++i) {
        FrameInfo info;
        info.interval = TimeUtils::PrecisionTimeStamp(100000);
        info.forceKey = i == 3;
        info.cursorX = i;
        info.cursorY = 2 * i;
        info.region = QRect(0, 0, 16, 8);
        writer->appendFrame(frame(16, 8, i), info);
    }
    encoder->finish();
    put(QStringLiteral("rawvideo"), QStringLiteral("five-frames.rle"), readAll(path));
}

void eventLog(const QTemporaryDir &work)
{
    const QString path = work.filePath(QStringLiteral("events.log"));
    InputEventLog log;
    log.openForWriting(path);
    const int64_t second = TimeUtils::ticksPerSecond();
    log.appendMouseEvent(InputEventRecord::LeftButtonDown, second / 10, 5, 6);
    log.appendMouseEvent(InputEventRecord::LeftButtonUp, second / 5, 5, 6);
    KeyboardHookRecord key;
    key.vkCode = 0x41;
    key.scanCode = 30;
    log.appendKeyEvent(InputEventRecord::KeyDown, second / 2, key, QStringLiteral("us"));
    log.appendMouseEvent(InputEventRecord::RightButtonDown, second, 100, 80);
    log.close();
    put(QStringLiteral("eventlog"), QStringLiteral("clicks-and-a-key.log"), readAll(path));
}

void editList()
{
    RawVideoEditList edits;
    using TimeUtils::TimeCode;
    edits.addSnip(TimeCode::fromMilliseconds(0, 10), TimeCode::fromMilliseconds(500, 10));
    edits.addPause(TimeCode::fromMilliseconds(2000, 10), TimeCode::fromMilliseconds(3000, 10));
    edits.addTake(TimeCode::fromMilliseconds(4000, 10), TimeCode::fromMilliseconds(5000, 10), QStringLiteral("take-1.wav"));
    edits.addSilence(TimeCode::fromMilliseconds(6000, 10), TimeCode::fromMilliseconds(6500, 10),
                     QStringLiteral("silence-1.wav"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    edits.save(&buffer);
    put(QStringLiteral("editlist"), QStringLiteral("every-kind.txt"), buffer.data());
}

void json()
{
    const QVariantMap waypoint{{QStringLiteral("category"), QStringLiteral("Tools")},
                               {QStringLiteral("timestamp"), 1234567},
                               {QStringLiteral("duration"), 2.5},
                               {QStringLiteral("attributes"),
                                QVariantMap{{QStringLiteral("CommandName"), QStringLiteral("Line \"é\"\n")},
                                            {QStringLiteral("list"), QVariantList{1, true, QVariant()}}}}};
    put(QStringLiteral("json"), QStringLiteral("waypoint.json"),
        Json::serialize(QVariantMap{{QStringLiteral("appid"), QStringLiteral("demo")},
                                    {QStringLiteral("waypoint"), waypoint}}));
}

QByteArray waypointXml()
{
    return QByteArrayLiteral(
        "<waypoint category=\"Tools\" timestamp=\"1000\" duration=\"20\">"
        "<attributes><attribute name=\"CommandName\" value=\"Line\"/>"
        "<attribute name=\"Picture\" type=\"image\"><image content-encoding=\"base64\" content-type=\"image/png\">"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPgPAAEDAQAIicLsAAAAAElFTkSuQmCC"
        "</image></attribute></attributes></waypoint>");
}

void pipe()
{
    const QByteArray pid = QByteArray::number(qint64(getpid()));
    put(QStringLiteral("pipe"), QStringLiteral("connect-report-disconnect.bin"),
        "CONNECT\nreceipt:1\nprocess-id:" + pid + "\n\n" + '\0'
            + "SEND\nreport:waypoint\nreceipt:2\n\n" + waypointXml() + '\0'
            + "SEND\naction:pause-recording\nquery:recording-state\nreceipt:3\n\n" + '\0' + "DISCONNECT\n\n" + '\0');
}

void http()
{
    const QByteArray body = R"({"appid":"demo","waypoint":{"category":"Tools","timestamp":1234,"duration":5,)"
                            R"("attributes":{"CommandName":"Line","Icon~image":"data:image/png;base64,iVBORw0KGgo="}}})";
    put(QStringLiteral("http"), QStringLiteral("get-jsonp.txt"),
        "GET /record/state?callback=app.cb&appid=demo&waypoint[attributes][a]=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Origin: https://vidorra.quorvane.com\r\n\r\n");
    put(QStringLiteral("http"), QStringLiteral("post-submit.txt"),
        "POST /submit HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    put(QStringLiteral("http"), QStringLiteral("pipelined.txt"),
        "GET /connect?appid=a HTTP/1.1\r\n\r\nGET /hide?appid=a HTTP/1.1\r\nConnection: close\r\n\r\n");
}

void waypointFile(const QTemporaryDir &work)
{
    Waypoints store;
    quint64 now = 1000;
    store.setTickClock([&now] { return now; });
    const QString folder = work.filePath(QStringLiteral("session"));
    QDir().mkpath(folder);
    store.setDirectoryPath(folder);
    Client client(static_cast<QLocalSocket *>(nullptr));
    client.connected = true;
    client.processId = 4242;
    client.productId = 4242;
    store.clientConnected(&client);
    store.recordingStarted();
    now = 1500;
    store.clientReportedWaypoint(&client, QString::fromUtf8(waypointXml()));
    now = 2000;
    store.recordingPaused();
    now = 2500;
    store.recordingResumed();
    now = 3000;
    store.recordingStopped();
    const QString path = store.rawWaypointsPath();
    store.recordingCompleted();
    store.recordingFinalized(folder);
    put(QStringLiteral("waypointxml"), QStringLiteral("waypoints_capture.xml"), readAll(path));
}

void wav(const QTemporaryDir &work)
{
    const AudioFormat format(22050, 1, 16, AudioFormat::SignedInt);
    QFile file(work.filePath(QStringLiteral("tone.wav")));
    file.open(QIODevice::ReadWrite | QIODevice::Truncate);
    writeWavHeader(&file, format, false);
    QByteArray samples(2 * 2205, '\0');
    for (int i = 0; i < 2205; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(i * 2 * M_PI * 440 / 22050)), samples.data() + 2 * i);
    file.write(samples);
    writeWavHeader(&file, format, true);
    file.close();
    put(QStringLiteral("wav"), QStringLiteral("tone-0.1s.wav"), readAll(file.fileName()));
}

QByteArray chunk(const QByteArray &id, const QByteArray &payload)
{
    QByteArray bytes = id;
    bytes.resize(8);
    qToLittleEndian<quint32>(quint32(payload.size()), bytes.data() + 4);
    bytes += payload;
    if (payload.size() & 1)
        bytes += '\0';
    return bytes;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

void avi()
{
    // An uncompressed 4x2 24-bit stream of two frames, in a "rec " list.
    QByteArray strh = "vids" + QByteArray(4, '\0') + le32(0) + le32(0) + le32(0) + le32(1) + le32(10) + le32(0)
        + le32(2) + le32(24) + le32(0xFFFFFFFF) + le32(0) + QByteArray(8, '\0');
    QByteArray strf = le32(40) + le32(4) + le32(2);
    strf += QByteArray("\x01\x00\x18\x00", 4) + le32(0) + le32(24) + QByteArray(16, '\0');
    const QByteArray hdrl = "hdrl" + chunk("avih", QByteArray(56, '\0'))
        + chunk("LIST", "strl" + chunk("strh", strh) + chunk("strf", strf));
    QByteArray pixels(24, '\x40');
    const QByteArray movi = "movi" + chunk("00db", pixels) + chunk("LIST", "rec " + chunk("00db", QByteArray(24, '\x7f')));
    put(QStringLiteral("avi"), QStringLiteral("two-frames.avi"), chunk("RIFF", "AVI " + chunk("LIST", hdrl) + chunk("LIST", movi)));
}

void pngArchive(const QTemporaryDir &work)
{
    const QString path = work.filePath(QStringLiteral("frames.zip"));
    {
        VideoEncoderPngArchive archive(path, 10);
        for (int i = 0; i < 3; ++i)
            archive.addFrame(frame(8, 6, i));
        archive.finish();
    }
    put(QStringLiteral("pngarchive"), QStringLiteral("three-frames.zip"), readAll(path));
}

void uploadRecord(const QTemporaryDir &work)
{
    const QString path = work.filePath(QStringLiteral("Vidorra.conf"));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("1.0"));
        settings.beginWriteArray(QStringLiteral("Packages/List"));
        settings.setArrayIndex(0);
        UploadPackage package;
        package.setDirectoryPath(work.filePath(QStringLiteral("session")));
        package.setRawVideoPath(work.filePath(QStringLiteral("session/tessaline_capture.rle")));
        package.setRestoreState({{QStringLiteral("audio last time stamp"), QStringLiteral("0:00:12+03@10")},
                                 {QStringLiteral("audio file offset"), QVariant::fromValue<qulonglong>(542474)},
                                 {QStringLiteral("event log time"), QVariant::fromValue<qlonglong>(12300000)},
                                 {QStringLiteral("previous expanded time code"), QStringLiteral("0:00:14+00@10")},
                                 {QStringLiteral("final video processed"), QStringLiteral("0:00:12+04@10")}});
        package.save(settings);
        settings.endArray();
        settings.endGroup();
    }
    put(QStringLiteral("uploadrecord"), QStringLiteral("suspended-package.conf"), readAll(path));
}

void libSettings()
{
    put(QStringLiteral("libsettings"), QStringLiteral("ipc.conf"),
        "[IPC]\nPipeName=\"\\\\\\\\.\\\\pipe\\\\custom\"\nPort=43481\n\n[Other]\nx=1\n");
    put(QStringLiteral("libsettings"), QStringLiteral("nivo.conf"),
        "# product identification\n/opt/host/nivoconfig.xml=/opt/nivo/libnivo.so\n[General]\n"
        "Library=\"/opt/nivo/libnivo.so\"\nnumber=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n");
}

void libImage(const QTemporaryDir &work)
{
    QImage source = frame(6, 4, 3);
    source.save(work.filePath(QStringLiteral("source.png")));
    Tessaline::Image image;
    if (image.load(Tessaline::String(reinterpret_cast<const wchar_t *>(
            work.filePath(QStringLiteral("source.png")).toStdWString().c_str())))
        == 0) {
        for (const char *name : {"picture.png", "picture.jpg"}) {
            const QString path = work.filePath(QString::fromLatin1(name));
            image.save(Tessaline::String(reinterpret_cast<const wchar_t *>(path.toStdWString().c_str())));
            put(QStringLiteral("libimage"), QString::fromLatin1(name), readAll(path));
        }
    }
    // A bottom-up 24-bit BMP of 2x2, as a host's clipboard holds one.
    QByteArray bmp = "BM" + le32(54 + 16) + le32(0) + le32(54) + le32(40) + le32(2) + le32(2);
    bmp += QByteArray("\x01\x00\x18\x00", 4) + le32(0) + le32(16) + QByteArray(16, '\0');
    bmp += QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00", 8) + QByteArray("\x00\x00\xff\xff\xff\xff\x00\x00", 8);
    put(QStringLiteral("libimage"), QStringLiteral("picture.bmp"), bmp);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    out = QDir(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    VideoEncoderPngArchive::registerFormat();
    rawVideo(work);
    eventLog(work);
    editList();
    json();
    pipe();
    http();
    waypointFile(work);
    wav(work);
    avi();
    pngArchive(work);
    uploadRecord(work);
    libSettings();
    libImage(work);
    return 0;
}
