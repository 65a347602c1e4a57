#include "PostProcessRun.h"

#include "SessionFixture.h"

#include "postprocess/PostProcessThread.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <memory>

namespace PostProcessRun {

namespace {

Result drive(PostProcessThread &thread, const Options &options)
{
    Result result;
    QEventLoop loop;
    auto done = [&] { loop.quit(); };
    QObject::connect(&thread, &PostProcessThread::processingReady, &loop,
                     [&](const QString &video, const QString &audio) {
                         result.ready = true;
                         result.readyVideo = video;
                         result.readyAudio = audio;
                         if (options.cancelAfterReports == 0)
                             thread.cancelProcessing();
                         else if (options.suspendAfterReports == 0)
                             thread.suspendProcessing();
                         else
                             thread.startProcessing();
                     });
    QObject::connect(&thread, &PostProcessThread::processingProgress, &loop, [&](int percent) {
        result.progress.append(percent);
        if (options.cancelAfterReports == result.progress.size())
            thread.cancelProcessing();
        if (options.suspendAfterReports == result.progress.size())
            thread.suspendProcessing();
    });
    QObject::connect(&thread, &PostProcessThread::processingComplete, &loop,
                     [&](const QString &video, QSize size, TimeUtils::TimeCode duration, const QString &audio,
                         const QString &editList) {
                         result.completed = true;
                         result.video = video;
                         result.size = size;
                         result.duration = duration;
                         result.audio = audio;
                         result.editList = editList;
                         done();
                     });
    QObject::connect(&thread, &PostProcessThread::processingSuspended, &loop,
                     [&](const QMap<QString, QVariant> &state, int percent) {
                         result.suspended = true;
                         result.state = state;
                         result.suspendedPercent = percent;
                         done();
                     });
    QObject::connect(&thread, &PostProcessThread::processingErrorOccurred, &loop,
                     [&](ErrorCodes::ErrorCode code) {
                         result.errors.append(code);
                         done();
                     });
    QObject::connect(&thread, &QThread::finished, &loop, done, Qt::QueuedConnection);
    // Only a run that has hung is given up, before CTest's limit for the
    // whole test: a recording processed by the sanitizer build on a busy
    // machine took over two minutes.
    QTimer::singleShot(240000, &loop, done);
    thread.start(QThread::LowPriority);
    loop.exec();
    thread.quit();
    thread.wait();
    // Anything still queued for this thread (a late signal) is delivered.
    QCoreApplication::processEvents();
    return result;
}

} // namespace

Result run(const QString &rawVideo, const QString &audio, const QString &eventLog, const Options &options)
{
    PostProcessThread thread(rawVideo, audio, eventLog, TimeUtils::PrecisionTimeStamp(SessionFixture::startTimeUs));
    return drive(thread, options);
}

Result resume(const QString &rawVideo, const QString &audio, const QString &outputVideo, const QString &outputAudio,
              const QString &eventLog, const QMap<QString, QVariant> &state, const Options &options)
{
    PostProcessThread thread(rawVideo, audio, outputVideo, outputAudio, eventLog, state);
    return drive(thread, options);
}

std::vector<QByteArray> decodeOggStreams(const QString &file, const QString &workFolder)
{
    // Chained streams follow one another page by page; each is cut out and
    // decoded alone, since oggdec writes only one stream per output.
    const QByteArray bytes = TestSupport::readFile(file);
    std::vector<QByteArray> streams;
    qsizetype pos = 0;
    quint32 serial = 0;
    while (pos + 27 <= bytes.size() && bytes.mid(pos, 4) == "OggS") {
        const int segments = uchar(bytes[pos + 26]);
        if (pos + 27 + segments > bytes.size())
            break;
        qsizetype body = 0;
        for (int i = 0; i < segments; ++i)
            body += uchar(bytes[pos + 27 + i]);
        const qsizetype size = 27 + segments + body;
        const quint32 pageSerial = qFromLittleEndian<quint32>(bytes.constData() + pos + 14);
        if (streams.empty() || pageSerial != serial)
            streams.emplace_back();
        serial = pageSerial;
        streams.back() += bytes.mid(pos, size);
        pos += size;
    }
    std::vector<QByteArray> decoded;
    for (size_t i = 0; i < streams.size(); ++i) {
        const QString ogg = QDir(workFolder).filePath(QStringLiteral("stream%1.ogg").arg(i));
        const QString wav = QDir(workFolder).filePath(QStringLiteral("stream%1.wav").arg(i));
        QByteArray samples;
        if (TestSupport::writeFile(ogg, streams[i])
            && TestSupport::runProgram("oggdec", {"-Q", "-b", "16", "-o", wav, ogg}) == 0) {
            const QByteArray data = TestSupport::readFile(wav);
            if (data.size() >= 44)
                samples = data.mid(44);
        }
        decoded.push_back(samples);
    }
    return decoded;
}

double rms(const QByteArray &samples, int from, int count)
{
    double sum = 0;
    int n = 0;
    for (int i = from; i < from + count && 2 * i + 1 < samples.size(); ++i, ++n) {
        const double v = qFromLittleEndian<qint16>(samples.constData() + 2 * i);
        sum += v * v;
    }
    return n ? std::sqrt(sum / n) : 0.0;
}

} // namespace PostProcessRun
