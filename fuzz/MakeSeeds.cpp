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
#include "postprocess/AudioEncoder.h"
#include "postprocess/VideoEncoderVPX.h"
#include "postprocess/VideoEncoderPngArchive.h"
#include "upload/UploadPackage.h"
#include "upload/UploadService.h"
#include "waypoints/Client.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include "FuzzServer.h"
#include "FuzzSupport.h"
#include "FuzzWeb.h"
#include "UploadServer.h"

#include <qvwebservices/WebServicesManager.h>

#include "tessaline/Image.h"
#include "tessaline/String.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include "ipc/IpcNames.h"

#include <cmath>
#include <cstdio>

namespace {

// The root all seeds are written under. main sets it from the argument before the first writer
// runs, and put resolves every target folder against it.
QDir out;

// Makes the target's folder if it isn't there and replaces a file of the same name, so a second
// run renews the corpus in place. A failed or short write is only reported on stderr; the run goes
// on with the next seed.
void put(const QString &target, const QString &name, const QByteArray &bytes)
{
    out.mkpath(target);
    QFile file(out.filePath(target + QLatin1Char('/') + name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}

// A file that can't be opened gives empty bytes, the same as an empty file, so a writer that made
// nothing shows up as an empty seed and not as an error.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Draws the same picture for the same arguments, and one that differs from its neighbours in two
// ways: the red of the ground grows by 20 per index, and a white 3x2 mark moves right by one
// pixel, wrapping at the width. Index 3 at width 6 gives red 60 and the mark at x = 3.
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
    // The per-frame details go in through appendFrame of the concrete type, so the factory's
    // result has to be that type. If it is another, the pointer is null, the loop adds nothing and
    // only finish() runs.
    auto *writer = dynamic_cast<VideoEncoderRleDiff *>(encoder.get());
    for (int i = 0; writer && i < 5; ++i) {
        FrameInfo info;
        info.interval = TimeUtils::PrecisionTimeStamp(100000);
        // Only the fourth frame asks for a key frame, so the forced one has ordinary frames on
        // both sides of it.
        info.forceKey = i == 3;
        info.cursorX = i;
        info.cursorY = 2 * i;
        info.region = QRect(0, 0, 16, 8);
        writer->appendFrame(frame(16, 8, i), info);
    }
    // The encoder object is still alive when the file is read back below, so it is finish(), not
    // the destructor, that has to complete the file.
    encoder->finish();
    put(QStringLiteral("rawvideo"), QStringLiteral("five-frames.rle"), readAll(path));
}

void eventLog(const QTemporaryDir &work)
{
    const QString path = work.filePath(QStringLiteral("events.log"));
    InputEventLog log;
    log.openForWriting(path);
    // Event times are in ticks, so they are derived from the tick rate: 0.1, 0.2, 0.5 and 1
    // second, in rising order.
    const int64_t second = TimeUtils::ticksPerSecond();
    log.appendMouseEvent(InputEventRecord::LeftButtonDown, second / 10, 5, 6);
    log.appendMouseEvent(InputEventRecord::LeftButtonUp, second / 5, 5, 6);
    KeyboardHookRecord key;
    key.vkCode = 0x41;
    key.scanCode = 30;
    log.appendKeyEvent(InputEventRecord::KeyDown, second / 2, key, QStringLiteral("us"));
    log.appendMouseEvent(InputEventRecord::RightButtonDown, second, 100, 80);
    // Closed before the file is read back, so that the seed holds all the events appended above.
    log.close();
    put(QStringLiteral("eventlog"), QStringLiteral("clicks-and-a-key.log"), readAll(path));
}

// The edit list as it saves itself.
QByteArray savedText(const RawVideoEditList &edits)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    edits.save(&buffer);
    // QBuffer writes straight into its byte array, so the text is complete here without closing
    // the buffer.
    return buffer.data();
}

void editList()
{
    RawVideoEditList edits;
    using TimeUtils::TimeCode;
    // One edit of each of four kinds, in rising order and with gaps between them: 0 to 0.5 s, 2 to
    // 3 s, 4 to 5 s and 6 to 6.5 s. No edit touches another, so each stands in the text on its
    // own.
    edits.addSnip(TimeCode::fromMilliseconds(0, 10), TimeCode::fromMilliseconds(500, 10));
    edits.addPause(TimeCode::fromMilliseconds(2000, 10), TimeCode::fromMilliseconds(3000, 10));
    edits.addTake(TimeCode::fromMilliseconds(4000, 10), TimeCode::fromMilliseconds(5000, 10), QStringLiteral("take-1.wav"));
    edits.addSilence(TimeCode::fromMilliseconds(6000, 10), TimeCode::fromMilliseconds(6500, 10),
                     QStringLiteral("silence-1.wav"));
    put(QStringLiteral("editlist"), QStringLiteral("every-kind.txt"), savedText(edits));
}

void json()
{
    // Chosen to pass through many branches of a JSON reader at once: nested objects, an array,
    // whole and fractional numbers, a boolean, a null (the invalid QVariant), and a string with a
    // quote, a line break and a letter outside ASCII.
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
    // One waypoint with a plain text attribute and one that carries its image inline. Both the
    // pipe seed and the waypoint file are made from it, so a change here alters the seeds of
    // several targets.
    return QByteArrayLiteral(
        "<waypoint category=\"Tools\" timestamp=\"1000\" duration=\"20\">"
        "<attributes><attribute name=\"CommandName\" value=\"Line\"/>"
        "<attribute name=\"Picture\" type=\"image\"><image content-encoding=\"base64\" content-type=\"image/png\">"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPgPAAEDAQAIicLsAAAAAElFTkSuQmCC"
        "</image></attribute></attributes></waypoint>");
}

void pipe()
{
    // The id of this very process, so the seed names a process that was alive when it was written,
    // and its bytes differ from run to run.
    const QByteArray pid = QByteArray::number(qint64(getpid()));
    // Each message is a command line, header lines, an empty line, an optional body and a NUL. The
    // NULs are added as single characters because one inside a string literal would end its
    // conversion to a QByteArray and drop what follows.
    put(QStringLiteral("pipe"), QStringLiteral("connect-report-disconnect.bin"),
        "CONNECT\nreceipt:1\nprocess-id:" + pid + "\n\n" + '\0'
            + "SEND\nreport:waypoint\nreceipt:2\n\n" + waypointXml() + '\0'
            + "SEND\naction:pause-recording\nquery:recording-state\nreceipt:3\n\n" + '\0' + "DISCONNECT\n\n" + '\0');
}

void http()
{
    const QByteArray body = R"({"appid":"demo","waypoint":{"category":"Tools","timestamp":1234,"duration":5,)"
                            R"("attributes":{"CommandName":"Line","Icon~image":"data:image/png;base64,iVBORw0KGgo="}}})";
    // The first byte: over the web port (odd) or handed over (even), in
    // pieces of (byte / 2 + 1) bytes.
    put(QStringLiteral("http"), QStringLiteral("get-jsonp.txt"),
        "\x0f" "GET /record/state?callback=app.cb&appid=demo&waypoint[attributes][a]=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Origin: https://vidorra.quorvane.com\r\n\r\n");
    // 0x20 is 32: even, so the request is handed over, in pieces of 32 / 2 + 1 = 17 bytes. The
    // length header is counted from the body, so the body can be edited without the two falling
    // out of step.
    put(QStringLiteral("http"), QStringLiteral("post-submit.txt"),
        "\x20" "POST /submit HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // 0x01 is odd and gives pieces of 1 / 2 + 1 = 1 byte, so the end of the first request and the
    // start of the second arrive byte by byte over the web port. Only the second asks for the
    // connection to be closed.
    put(QStringLiteral("http"), QStringLiteral("pipelined.txt"),
        "\x01" "GET /connect?appid=a HTTP/1.1\r\n\r\nGET /hide?appid=a HTTP/1.1\r\nConnection: close\r\n\r\n");
}

void waypointFile(const QTemporaryDir &work)
{
    Waypoints store;
    quint64 now = 1000;
    // The store reads its time from this variable, so time passes only where it is assigned and
    // the recorded times don't depend on how fast the run is. The recording lasts from 1000 to
    // 3000, with a report at 1500 and a pause from 2000 to 2500.
    store.setTickClock([&now] { return now; });
    const QString folder = work.filePath(QStringLiteral("session"));
    QDir().mkpath(folder);
    store.setDirectoryPath(folder);
    // There is no socket behind this client, so its connected state and ids are set by hand before
    // the store is told of it.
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
    // The path is asked for while the store still holds the recording, but the file is read only
    // after completing and finalizing, so the seed is the file as those two steps leave it.
    const QString path = store.rawWaypointsPath();
    store.recordingCompleted();
    store.recordingFinalized(folder);
    put(QStringLiteral("waypointxml"), QStringLiteral("waypoints_capture.xml"), readAll(path));
    // The same with the preview's edit list beside it: a cut before the
    // waypoint, a pause and a take after it.
    RawVideoEditList edits;
    using TimeUtils::TimeCode;
    // Counted from the recording's start at 1000, the waypoint was reported at 500: after the
    // cut's end at 200 and before the pause at 1000.
    edits.addSnip(TimeCode::fromMilliseconds(0, 10), TimeCode::fromMilliseconds(200, 10));
    edits.addPause(TimeCode::fromMilliseconds(1000, 10), TimeCode::fromMilliseconds(1300, 10));
    edits.addTake(TimeCode::fromMilliseconds(1500, 10), TimeCode::fromMilliseconds(1800, 10), QStringLiteral("take-1.wav"));
    put(QStringLiteral("waypointxml"), QStringLiteral("with-edit-list.txt"),
        FuzzSupport::joinParts({readAll(path), savedText(edits)}));
}

// Makes a mono 16-bit sine at 22050 samples a second, so 2205 samples are 0.1 s. Every call
// truncates and reuses the same working file, which is why the bytes are returned and not the
// path.
QByteArray toneWav(const QTemporaryDir &work, double frequency, int samplesCount)
{
    const AudioFormat format(22050, 1, 16, AudioFormat::SignedInt);
    QFile file(work.filePath(QStringLiteral("tone.wav")));
    file.open(QIODevice::ReadWrite | QIODevice::Truncate);
    // This first header takes its place ahead of the samples. It is written again after them, once
    // the amount of data is known.
    writeWavHeader(&file, format, false);
    // Two bytes per sample. The sine's peak of 8000 is well within the 16-bit range, so the
    // conversion below can't overflow.
    QByteArray samples(2 * samplesCount, '\0');
    for (int i = 0; i < samplesCount; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(i * 2 * M_PI * frequency / 22050)), samples.data() + 2 * i);
    file.write(samples);
    writeWavHeader(&file, format, true);
    file.close();
    return readAll(file.fileName());
}

void wav(const QTemporaryDir &work)
{
    put(QStringLiteral("wav"), QStringLiteral("tone-0.1s.wav"), toneWav(work, 440, 2205));
    // Half a second with the preview's edit list: a cut, a take and a silence
    // over the recording, the take another tone.
    RawVideoEditList edits;
    using TimeUtils::TimeCode;
    // The three edits adjoin each other within the first 400 ms of the 500 ms recording. The take
    // covers 200 ms, which is 22050 * 0.2 = 4410 samples, the length of the 660 Hz tone joined
    // below; change one and the other has to follow.
    edits.addSnip(TimeCode::fromMilliseconds(0, 10), TimeCode::fromMilliseconds(100, 10));
    edits.addTake(TimeCode::fromMilliseconds(100, 10), TimeCode::fromMilliseconds(300, 10), QStringLiteral("take-1.wav"));
    edits.addSilence(TimeCode::fromMilliseconds(300, 10), TimeCode::fromMilliseconds(400, 10),
                     QStringLiteral("silence-1.wav"));
    // The parts are the recording, the edit list and the take's sound, in that order.
    put(QStringLiteral("wav"), QStringLiteral("with-take-and-silence.txt"),
        FuzzSupport::joinParts({toneWav(work, 440, 11025), savedText(edits), toneWav(work, 660, 4410)}));
}

// Builds one RIFF chunk: id, little-endian payload size, payload, and a pad byte after an odd
// payload that the size doesn't count. A payload of 5 bytes gives the size 5 and 4 + 4 + 5 + 1 =
// 14 bytes in all. Lists are made by the same call, with their four-letter type at the front of
// the payload, so they nest.
QByteArray chunk(const QByteArray &id, const QByteArray &payload)
{
    QByteArray bytes = id;
    // The id must be four bytes long: the resize then adds exactly the four bytes that the size
    // fills next.
    bytes.resize(8);
    qToLittleEndian<quint32>(quint32(payload.size()), bytes.data() + 4);
    bytes += payload;
    if (payload.size() & 1)
        bytes += '\0';
    return bytes;
}

// Four bytes, lowest first, on any machine: 40 becomes 28 00 00 00. The AVI and BMP headers are
// put together from these field by field.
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
    // A bitmap info header, whose first field is its own length. The fields must add up to it:
    // three of 4 bytes, 4 for planes and bit depth, 4 for the compression, 4 for the image size
    // and 16 zero bytes make 40.
    QByteArray strf = le32(40) + le32(4) + le32(2);
    strf += QByteArray("\x01\x00\x18\x00", 4) + le32(0) + le32(24) + QByteArray(16, '\0');
    // The main header has its full 56 bytes but they are all zero, so the picture size and the
    // rate stand only in the stream's own headers.
    const QByteArray hdrl = "hdrl" + chunk("avih", QByteArray(56, '\0'))
        + chunk("LIST", "strl" + chunk("strh", strh) + chunk("strf", strf));
    // A row is 4 pixels of 3 bytes, 12 in all and already a multiple of four, so it needs no
    // padding; two rows make 24 bytes.
    QByteArray pixels(24, '\x40');
    // The first frame lies directly in the movie list and the second one level deeper, so a reader
    // has to handle both places. No index chunk follows.
    const QByteArray movi = "movi" + chunk("00db", pixels) + chunk("LIST", "rec " + chunk("00db", QByteArray(24, '\x7f')));
    put(QStringLiteral("avi"), QStringLiteral("two-frames.avi"), chunk("RIFF", "AVI " + chunk("LIST", hdrl) + chunk("LIST", movi)));
}

void pngArchive(const QTemporaryDir &work)
{
    const QString path = work.filePath(QStringLiteral("frames.zip"));
    {
        // The block destroys the encoder before the archive is read back.
        VideoEncoderPngArchive archive(path, 10);
        for (int i = 0; i < 3; ++i)
            archive.addFrame(frame(8, 6, i));
        archive.finish();
    }
    put(QStringLiteral("pngarchive"), QStringLiteral("three-frames.zip"), readAll(path));
}

// Three packages as the upload manager keeps them: one suspended in its
// post-processing, one processed, one half uploaded; their folders lie under
// the marker the queue's targets replace by their own recordings.
void uploadRecord(const QTemporaryDir &work)
{
    const QString path = work.filePath(QStringLiteral("Vidorra.conf"));
    const QString recordings = QString::fromLatin1(FuzzSupport::recordingsMarker);
    // Puts a file's name under the marker and checks it against the list of files that the
    // recordings have. A name that isn't in the list gets a message on stderr, but its path is
    // still returned and ends up in the seed.
    const auto file = [&recordings](const QString &name) {
        if (!FuzzSupport::recordingFiles().contains(name))
            std::fprintf(stderr, "%s is not among the recordings' files\n", qPrintable(name));
        return recordings + QLatin1Char('/') + name;
    };
    {
        // The settings live in a block of their own because the destructor writes pending changes
        // to disk; without it the file read below could lack them.
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("1.0"));
        settings.setValue(QStringLiteral("Packages/nextUntitled"), 4);
        settings.setValue(QStringLiteral("Packages/uploadingPaused"), false);
        settings.beginWriteArray(QStringLiteral("Packages/List"));
        // QSettings counts array entries from one in the file, so index 0 is stored under
        // Packages/List/1.
        settings.setArrayIndex(0);
        {
            // The suspended package: it names its raw recording files and carries a restore state
            // whose values mix time codes as text with signed and unsigned 64-bit numbers, so that
            // reading back more than one type is covered.
            UploadPackage package;
            package.setDirectoryPath(recordings + QStringLiteral("/session"));
            package.setTitle(QStringLiteral("Untitled 1"));
            package.setDatetime(QDateTime(QDate(2026, 12, 15), QTime(3, 41, 7), Qt::UTC));
            package.setRawStartTime(5000000);
            package.setRawVideoPath(file(QStringLiteral("session/tessaline_capture.rle")));
            package.setRawEventLogPath(file(QStringLiteral("session/tessaline_capture.evt")));
            package.setRawWaypointsPath(file(QStringLiteral("session/waypoints_capture.xml")));
            package.setPostProcessVideoPath(file(QStringLiteral("session/post-processed.webm")));
            package.setState(UploadPackage::processing);
            package.setRestoreState({{QStringLiteral("audio last time stamp"), QStringLiteral("0:00:12+03@10")},
                                     {QStringLiteral("audio file offset"), QVariant::fromValue<qulonglong>(542474)},
                                     {QStringLiteral("event log time"), QVariant::fromValue<qlonglong>(12300000)},
                                     {QStringLiteral("previous expanded time code"), QStringLiteral("0:00:14+00@10")},
                                     {QStringLiteral("final video processed"), QStringLiteral("0:00:12+04@10")}});
            package.save(settings);
        }
        settings.setArrayIndex(1);
        {
            // The processed package has its final files and no raw ones. The image is given by its
            // bare name, without the marker and the check that the other paths get.
            UploadPackage package;
            package.setDirectoryPath(recordings + QStringLiteral("/processed"));
            package.setTitle(QStringLiteral("Untitled 2"));
            package.setVideoPath(file(QStringLiteral("processed/post-processed.webm")), QSize(640, 400));
            package.setAudioPath(file(QStringLiteral("processed/post-processed-audio.ogg")));
            package.setWaypointsPath(file(QStringLiteral("processed/waypoints.xml")));
            package.setProcessedInputLogPath(file(QStringLiteral("processed/input.log")));
            package.setImageFilePaths({QStringLiteral("image-1.png")});
            package.setState(UploadPackage::processingComplete);
            package.save(settings);
        }
        settings.setArrayIndex(2);
        {
            // The size, chunk size and count have to agree for this to be half uploaded: 1048576 /
            // 262144 = 4 chunks, of which 2, or 524288 bytes, are sent.
            UploadPackage package;
            package.setDirectoryPath(recordings + QStringLiteral("/uploading"));
            package.setTitle(QStringLiteral("A lesson"));
            package.setDescription(QStringLiteral("Drawing a line"));
            package.setSharingOption(UploadPackage::unlisted);
            package.setPackagePath(file(QStringLiteral("uploading/package.zip")));
            package.setPackageSize(1048576);
            package.setUploadUrl(QUrl(QStringLiteral("https://127.0.0.1:8443/upload/42")));
            package.setUploadId(QStringLiteral("42"));
            package.setUploadToken(QStringLiteral("token-42"));
            package.setUploadChunkSize(262144);
            package.setUploadChunksSent(2);
            package.setTessalineUrl(QUrl(QStringLiteral("https://127.0.0.1:8443/v/42")));
            package.setUserName(QStringLiteral("demo"));
            package.setState(UploadPackage::uploading);
            package.save(settings);
        }
        // The array was begun without a size, so ending it is what stores the count, here 3. Array
        // and group are closed in the reverse order of their opening.
        settings.endArray();
        settings.endGroup();
    }
    // One record serves two targets, so the same bytes go into both corpora.
    put(QStringLiteral("uploadrecord"), QStringLiteral("three-packages.conf"), readAll(path));
    put(QStringLiteral("uploadqueue"), QStringLiteral("three-packages.conf"), readAll(path));
}

void libSettings()
{
    // Backslashes are escaped twice, once for C++ and once for the settings format: eight in the
    // source are four in the file and two in the value, which reads \\.\pipe\custom.
    put(QStringLiteral("libsettings"), QStringLiteral("ipc.conf"),
        "[IPC]\nPipeName=\"\\\\\\\\.\\\\pipe\\\\custom\"\nPort=43481\n\n[Other]\nx=1\n");
    // Beside an ordinary section this has a comment line, an entry ahead of any section whose key
    // is itself a path, and a value in the @Variant form that QSettings uses for serialized data.
    put(QStringLiteral("libsettings"), QStringLiteral("nivo.conf"),
        "# product identification\n/opt/host/nivoconfig.xml=/opt/nivo/libnivo.so\n[General]\n"
        "Library=\"/opt/nivo/libnivo.so\"\nnumber=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n");
}

void libImage(const QTemporaryDir &work)
{
    // Qt only makes the source picture; the PNG and JPEG seeds are what the library under test
    // writes after loading it.
    QImage source = frame(6, 4, 3);
    source.save(work.filePath(QStringLiteral("source.png")));
    Tessaline::Image image;
    // load answers 0 on success; otherwise both saved seeds are left out and only the BMP below is
    // written. The wide string is a temporary that lasts to the end of the condition, so the
    // pointer into it stays valid during the call.
    if (image.load(Tessaline::String(reinterpret_cast<const wchar_t *>(
            work.filePath(QStringLiteral("source.png")).toStdWString().c_str())))
        == 0) {
        // The two saves differ only in the file name's extension.
        for (const char *name : {"picture.png", "picture.jpg"}) {
            const QString path = work.filePath(QString::fromLatin1(name));
            image.save(Tessaline::String(reinterpret_cast<const wchar_t *>(path.toStdWString().c_str())));
            put(QStringLiteral("libimage"), QString::fromLatin1(name), readAll(path));
        }
    }
    // A bottom-up 24-bit BMP of 2x2, as a host's clipboard holds one.
    QByteArray bmp = "BM" + le32(54 + 16) + le32(0) + le32(54) + le32(40) + le32(2) + le32(2);
    // This completes the 40-byte info header. With the 14 bytes of the file header before it the
    // pixels start at 54, the offset given above, and the whole file is 54 + 16 = 70 bytes.
    bmp += QByteArray("\x01\x00\x18\x00", 4) + le32(0) + le32(16) + QByteArray(16, '\0');
    // A row of two pixels is 6 bytes and is padded to 8, so two rows make the 16 bytes that the
    // header states. The lengths are passed explicitly because the bytes contain NULs.
    bmp += QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00", 8) + QByteArray("\x00\x00\xff\xff\xff\xff\x00\x00", 8);
    put(QStringLiteral("libimage"), QStringLiteral("picture.bmp"), bmp);
}

void productInfo()
{
    // The stand-in library's package record as the library answers it (UTF-16)
    // and as the helper prints it (UTF-8), both keeping the declaration.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<NIVO>\n    <ProductLine value=\"Vidorra Stand-in \u00e4\"/>\n"
        "    <Release value=\"2026\"/>\n    <Master value=\"1\"/>\n    <Build value=\"1.0.0.1\"/>\n</NIVO>\n"
        "<nivovalue type=\"product\"><level name=\"productline\" id=\"PL\"/><level name=\"build\" id=\"7\"/></nivovalue>\n");
    // The first byte tells the forms apart: 0 for the helper's, 1 for the library's. The text
    // holds two top-level elements one after the other, so it isn't a single well-formed XML
    // document.
    put(QStringLiteral("productinfo"), QStringLiteral("helper-output.xml"), QByteArray(1, '\0') + xml.toUtf8());
    // QString keeps 16-bit units, so the byte count is twice its size. The bytes are in the
    // machine's own order and have no byte order mark.
    put(QStringLiteral("productinfo"), QStringLiteral("library-answer.xml"),
        QByteArray(1, '\1') + QByteArray(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2));
}

void oggStream(const QTemporaryDir &work)
{
    const AudioFormat format(22050, 1, 16, AudioFormat::SignedInt);
    const QString path = work.filePath(QStringLiteral("sound.ogg"));
    {
        AudioEncoder encoder(format, path);
        // The same 0.1 s tone as toneWav makes for 2205 samples, but as bare samples: the encoder
        // is told the format separately and gets no WAV header.
        QByteArray samples(2 * 2205, '\0');
        for (int i = 0; i < 2205; ++i)
            qToLittleEndian<qint16>(qint16(8000 * std::sin(i * 2 * M_PI * 440 / 22050)), samples.data() + 2 * i);
        encoder.encode(samples);
        // The stream is ended before the file is closed, so that the first seed below is a
        // finished one.
        encoder.finalize();
        encoder.close();
    }
    const QByteArray finished = readAll(path);
    put(QStringLiteral("oggstreamcheck"), QStringLiteral("finished.ogg"), finished);
    // Without its last 100 bytes the stream's final page is cut or gone, while the beginning stays
    // as it was. chopped() requires that at least that many bytes are there.
    put(QStringLiteral("oggstreamcheck"), QStringLiteral("cut-short.ogg"), finished.chopped(100));
}

void vp8Resume(const QTemporaryDir &work)
{
    const QString path = work.filePath(QStringLiteral("post-processed.webm"));
    {
        // The first frame is passed here and then added again in the loop, so the encoder gets
        // four frames through addFrame.
        VideoEncoderVPX encoder(path, 10, frame(64, 48, 0));
        for (int i = 0; i < 4; ++i)
            encoder.addFrame(frame(64, 48, i));
        // Suspended and not finished, because the seed needs the state file that is read below
        // along with the partly written video.
        encoder.suspend();
    }
    const QByteArray side = readAll(VideoEncoderVPX::stateFileName(path));
    // Four bytes with the state's length, lowest first, tell a reader where the video starts. A
    // state of 300 bytes gives 2c 01 00 00, then the state at offsets 4 to 303 and the video from
    // 304 on.
    QByteArray seed(4, '\0');
    qToLittleEndian<quint32>(quint32(side.size()), seed.data());
    put(QStringLiteral("vp8resume"), QStringLiteral("suspended-after-four-frames.bin"), seed + side + readAll(path));
}

// What the recorder sends a library that subscribed: its receipts and the
// recording states, read by the library 64 bytes at a time.
void libFraming()
{
    // The endpoint's files lie in the folder the fuzzing endpoint makes.
    FuzzServer::server();
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(IpcNames::pipeSocketPath(IpcNames::controlPipeName)));
    // The server runs in this same process and needs the event loop to accept and answer, so the
    // waits here run the loop instead of blocking on the socket. A wait ends after two seconds
    // even if nothing came.
    FuzzWeb::processUntil([&socket] { return socket.state() == QLocalSocket::ConnectedState; });
    const QByteArray pid = QByteArray::number(qint64(getpid()));
    // Four messages, each asking for its own receipt. The subscription is among them, since the
    // recording states reported further down are meant for subscribers.
    socket.write("CONNECT\nreceipt:1\nprocess-id:" + pid + "\n" + '\0' + "SUBSCRIBE\nreceipt:2\n" + '\0'
                 + "SEND\nreceipt:3\nquery:recording-state\n" + '\0' + "SEND\nreceipt:4\naction:show-window\n" + '\0');
    QByteArray received;
    FuzzWeb::processUntil([&] {
        received += socket.readAll();
        // Every message ends with a NUL, so counting NULs counts messages. The four receipts are
        // awaited before the recording starts, so that the subscription has been handled by then.
        return received.count('\0') >= 4;
    });
    Server &server = FuzzServer::server();
    // One full recording, in the order in which a recorder passes through its states; each call is
    // expected to add one message to the four receipts.
    server.recordingStarted();
    server.recordingPaused();
    server.recordingResumed();
    server.recordingStopped();
    FuzzWeb::processUntil([&] {
        received += socket.readAll();
        // Four receipts and four states make eight. If fewer have come by the timeout, the seed
        // holds what did come.
        return received.count('\0') >= 8;
    });
    put(QStringLiteral("libframing"), QStringLiteral("receipts-and-states.bin"), QByteArray(1, char(63)) + received);
}

// Sends a request to the upload service stand-in on a connection of its own
// and returns its whole reply.
QByteArray exchange(const UploadServer &service, const QByteArray &request)
{
    const QUrl base(service.baseUrl());
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    // The service lives in this process too, so waiting has to keep the event loop running.
    FuzzWeb::processUntil([&socket] { return socket.state() == QAbstractSocket::ConnectedState; });
    socket.write(request);
    QByteArray reply;
    FuzzWeb::processUntil([&] {
        reply += socket.readAll();
        // Until the empty line after the headers has come, the body's length isn't known and the
        // reply can't be whole.
        const qsizetype end = reply.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Stays 0 for a reply without a length header, which then counts as whole at the end of
        // its headers.
        qint64 length = 0;
        for (const QByteArray &line : reply.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 is the empty line's own bytes: headers of 100 bytes and a body of 20 are whole at
        // 124. On a timeout the part that came is returned.
        return reply.size() >= end + 4 + length;
    });
    return reply;
}

// The recorder's requests to the upload service, as its client writes them,
// and the stand-in service's replies to them; the sign-in hand-off page's
// answer; an update document of the form the recorder reads.
void webExchanges(const QTemporaryDir &work)
{
    // The sign-in has to come first because the requests below are signed with its account. If it
    // fails, none of this function's seeds are written, but those of the earlier writers remain.
    if (!FuzzWeb::signIn()) {
        std::fprintf(stderr, "the scripted sign-in failed\n");
        return;
    }
    UploadServer::Options options;
    // The service gets the key, secret and account that the client signs with, so that it accepts
    // the client's requests.
    options.consumerKey = FuzzWeb::consumerKey();
    options.consumerSecret = FuzzWeb::consumerSecret();
    options.storageFolder = work.filePath(QStringLiteral("storage"));
    options.accounts = {QStringLiteral("fuzz")};
    UploadServer service(options);
    // Port 0 lets the system pick a free one, so the service's address is known only after this
    // call.
    service.listen(QStringLiteral("127.0.0.1"), 0);

    // The client writes to a replier that records each request; the token
    // the service hands out is then used in the later requests.
    FuzzWeb::Replier replier;
    // What the replier answers is of no use here; it only has to end each request. The replies
    // that become seeds come from the service, which gets the recorded request sent on.
    replier.setReply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    UploadService client;
    client.setUploadBaseUrl(replier.baseUrl());
    // This address and the token below are placeholders. They stay in use if the service's replies
    // don't bring real ones.
    QUrl uploadUrl = replier.baseUrl().resolved(QUrl(QStringLiteral("/upload/1")));
    QObject package;
    const QByteArray chunk(1000, 'z');
    QString token = QStringLiteral("token");
    const char *names[] = {"address", "token", "chunk", "status", "remove"};
    // The order matters: the first reply brings the address and the second the token, which the
    // chunk and status requests need, and the removal comes last because it ends the upload. The
    // index also picks the file name and becomes the first byte of the reply seeds.
    for (int kind = 0; kind < 5; ++kind) {
        // A grown count shows that a new request has come. This works because the replier keeps up
        // to 16 requests and only five are made here; at the limit the count would stop growing.
        const qsizetype before = replier.requests().size();
        switch (kind) {
        case 0: client.getUploadUrl(&package); break;
        case 1: client.getUploadToken(uploadUrl, QStringLiteral("A lesson"), QString(), 1000, 1, 1000, &package); break;
        // The sizes have to match the data: one chunk of 1000 bytes, as announced in the token
        // request.
        case 2: client.sendChunk(uploadUrl, token, 1000, 1, 1000, chunk, &package); break;
        case 3: client.getUploadStatus(uploadUrl, token, &package); break;
        default: client.removeUpload(uploadUrl, token, &package); break;
        }
        FuzzWeb::processUntil([&] { return replier.requests().size() > before; });
        // A request that didn't come in time leaves this kind without seeds, and the loop goes on
        // with the next.
        if (replier.requests().size() == before)
            continue;
        const QByteArray request = replier.requests().last();
        const QByteArray reply = exchange(service, request);
        // The address the service hands out and the token it gives for it
        // go into the later requests.
        for (const QByteArray &line : reply.split('\n')) {
            // The service hands out an address of its own, percent-encoded. Only its path is kept
            // and put on the replier's address; otherwise later requests would go straight to the
            // service and not be recorded. The 13 is the length of the header's name with its
            // colon.
            if (kind == 0 && line.toLower().startsWith("x-upload-url:"))
                uploadUrl = replier.baseUrl().resolved(
                    QUrl(QUrl::fromPercentEncoding(line.mid(13).trimmed())).path());
            if (kind == 1 && line.toLower().startsWith("x-upload-token:"))
                token = QUrl::fromPercentEncoding(line.mid(15).trimmed());
        }
        // The request is a seed for the service's side and the reply, after its kind byte, one for
        // the client's.
        put(QStringLiteral("uploadservice"), QString::fromLatin1(names[kind]) + QStringLiteral(".txt"), request);
        put(QStringLiteral("uploadreplies"), QString::fromLatin1(names[kind]) + QStringLiteral(".txt"),
            QByteArray(1, char(kind)) + reply);
        // Three of them on one kept connection: three chunks, say.
        put(QStringLiteral("uploadreplies"), QString::fromLatin1(names[kind]) + QStringLiteral("-kept-alive.txt"),
            QByteArray(1, char(kind)) + FuzzSupport::joinParts({reply, reply, reply}));
    }

    const QUrl handOff(service.baseUrl() + QStringLiteral("/Tessaline/ValidateAuthorizationHeader"));
    // Written by hand, as the client above has no call for it here. The Host line and the
    // signature are both made from the same URL, port included, so they name the same address.
    const QByteArray handOffRequest = "GET /Tessaline/ValidateAuthorizationHeader HTTP/1.1\r\nHost: "
        + handOff.authority().toLatin1() + "\r\nX-Login-Authorization: " + UploadService::signedAuthorization(handOff)
        + "\r\n\r\n";
    put(QStringLiteral("uploadservice"), QStringLiteral("sign-in-hand-off.txt"), handOffRequest);
    put(QStringLiteral("signin"), QStringLiteral("token.txt"), exchange(service, handOffRequest));

    // The web-services library's installation file and the login it stored
    // at the sign-in above, in the configuration folder of the moment.
    put(QStringLiteral("webservicesettings"), QStringLiteral("signed-in.conf"),
        FuzzSupport::joinParts(
            {readAll(QString::fromStdString(Quorvane::WebServices::installationConfigurationPath())),
             readAll(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Quorvane/QvWebServicesLogin.conf"))}));

    // Two platforms with different versions, and an installer and a message only for one, so a
    // reader has to pick the entry for its platform and not just the first or the highest.
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates>\n  <product name=\"Vidorra\">\n"
        "    <utility platform=\"linux\"><version major=\"9\" minor=\"0\" revision=\"0\" build=\"0\"/></utility>\n"
        "    <utility platform=\"win32\">\n      <version major=\"3\" minor=\"7\" revision=\"0\" build=\"0\"/>\n"
        "      <installer date=\"2026-11-02T10:00:00Z\" url=\"https://127.0.0.1/VidorraSetup.exe\"/>\n"
        "      <message>A note for the user</message>\n    </utility>\n  </product>\n</updates>\n";
    // The first byte: 1 the document with its length, 2 + 3k the document in
    // chunks of k + 1 bytes, 0 a whole reply as it stands.
    put(QStringLiteral("updatedocument"), QStringLiteral("newer-version.xml"), "\x01" + document);
    // 0x3e is 62 = 2 + 3 * 20, so k is 20 and the document goes out in chunks of 21 bytes.
    put(QStringLiteral("updatedocument"), QStringLiteral("chunked.txt"), "\x3e" + document);
    QByteArray chunked;
    // Chunked coding states each size in hexadecimal, so a full part of 100 bytes is announced as
    // 64. The last part is shorter, and each carries an extension that a reader has to skip.
    for (qsizetype at = 0; at < document.size(); at += 100) {
        const QByteArray part = document.mid(at, 100);
        chunked += QByteArray::number(part.size(), 16) + ";ext=1\r\n" + part + "\r\n";
    }
    // The leading 0 is built as a byte array because a literal beginning with NUL would convert to
    // nothing. The chunk of size 0 ends the body, and a trailer line follows before the closing
    // empty line.
    put(QStringLiteral("updatedocument"), QStringLiteral("whole-reply.txt"),
        QByteArray(1, '\0') + "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nTransfer-Encoding: chunked\r\n"
        "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n" + chunked + "0\r\nX-Trailer: 1\r\n\r\n");
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application object is made, since that is when Qt picks its platform. With it
    // the program needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after the application object is made because Qt removes the options it knows from
    // the arguments, so only the program's own are counted.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    out = QDir(QString::fromLocal8Bit(argv[1]));
    // Holds the writers' intermediate files and is deleted with them when main returns. The
    // writers share it, so each has to keep to file names of its own.
    QTemporaryDir work;
    // Moves the configuration folder into the working folder before anything signs in or stores a
    // login, so the user's own settings aren't used. webExchanges reads the stored login back
    // through this same variable.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    // Comes ahead of the writers because pngArchive makes an archive of this kind.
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
    productInfo();
    oggStream(work);
    vp8Resume(work);
    libFraming();
    webExchanges(work);
    // Reached even if single seeds failed, so the exit code says only that the run came to its
    // end; what went wrong is on stderr.
    return 0;
}
