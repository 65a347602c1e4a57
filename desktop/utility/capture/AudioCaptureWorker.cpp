#include "capture/AudioCaptureWorker.h"

#include "core/UserOnlyFiles.h"
#include "core/ErrorLog.h"
#include "core/RawVideoEditList.h"
#include "core/TimeUtils.h"
#include "core/WavHeader.h"

#include <QAudioSource>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

// How often the session statistics go out while capturing.
constexpr int NotifyIntervalMs = 1000;

QByteArray silence(const AudioFormat &format, quint64 bytes)
{
    const bool unsigned8 = format.sampleType == AudioFormat::UnSignedInt && format.sampleSize == 8;
    return QByteArray(qsizetype(bytes), unsigned8 ? char(0x80) : char(0));
}

} // namespace

AudioCaptureWorker::AudioCaptureWorker(QObject *parent)
    : QObject(parent),
      log(ErrorLog::instance()),
      flushProbe(QStringLiteral("audio flush buffer"))
{
    flushProbe.setAlarmThreshold(int64_t(double(TimeUtils::ticksPerSecond()) * 1000.0 / 1000000.0));
    notifyTimer = new QTimer(this);
    notifyTimer->setInterval(NotifyIntervalMs);
    connect(notifyTimer, &QTimer::timeout, this, &AudioCaptureWorker::_audioNotify);
    drainTimer = new QTimer(this);
    drainTimer->setSingleShot(true);
    drainTimer->setInterval(MaxDrainMs);
    connect(drainTimer, &QTimer::timeout, this, &AudioCaptureWorker::completeEnd);
}

AudioCaptureWorker::~AudioCaptureWorker()
{
    if (file) {
        if (input)
            input->stop();
        // An end still waiting for the stream closes the file as it stands.
        ending = false;
        finishFile();
    }
    if (buffer)
        buffer->close();
    delete buffer;
    delete input;
}

AudioFormat AudioCaptureWorker::defaultAudioFormat()
{
    AudioFormat format(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian);
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull() || !device.isFormatSupported(format.toQAudioFormat())) {
        format.sampleSize = 8;
        format.sampleType = AudioFormat::UnSignedInt;
    }
    return format;
}

QString AudioCaptureWorker::uniqueAudioFilePath(const QDir &folder)
{
    const QString base = QStringLiteral("tessaline_capture_audio");
    const QString extension = QStringLiteral("wav");
    QString path = folder.absoluteFilePath(QStringLiteral("%1.%2").arg(base, extension));
    for (int n = 1; QFile::exists(path); ++n)
        path = folder.absoluteFilePath(QStringLiteral("%1_%2.%3").arg(base).arg(n).arg(extension));
    return path;
}

float AudioCaptureWorker::peakLevel(const QByteArray &chunk, int sampleSize, bool *supported)
{
    float peak = 0.0f;
    if (supported)
        *supported = sampleSize == 16 || sampleSize == 8;
    if (sampleSize == 16) {
        const qsizetype count = chunk.size() / 2;
        const uchar *bytes = reinterpret_cast<const uchar *>(chunk.constData());
        for (qsizetype i = 0; i < count; ++i) {
            const float value = std::fabs(float(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32768.0f);
            if (value > peak)
                peak = value;
        }
    } else if (sampleSize == 8) {
        for (const char c : chunk) {
            const float value = std::fabs((float(uchar(c)) - 128.0f) / 128.0f);
            if (value > peak)
                peak = value;
        }
    }
    return peak;
}

qint64 AudioCaptureWorker::microsecondsToTicks(qint64 microseconds)
{
    return TimeUtils::ticksPerSecond() * microseconds / 1000000;
}

AudioFormat AudioCaptureWorker::format() const
{
    return input ? inputFormat : AudioFormat();
}

qint64 AudioCaptureWorker::monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

qint64 AudioCaptureWorker::recordedMicroseconds() const
{
    const qint64 running = runningSinceNs >= 0 ? std::max<qint64>(monotonicNanoseconds() - runningSinceNs, 0) : 0;
    return (recordedBeforeNs + running) / 1000;
}

double AudioCaptureWorker::recordedSeconds() const
{
    return double(recordedMicroseconds()) / 1000000.0;
}

quint64 AudioCaptureWorker::streamPosition(qint64 atNs) const
{
    const qint64 sinceStart = std::max<qint64>(atNs - streamStartNs, 0);
    const quint64 frames = quint64(sinceStart) / 1000u * quint64(std::max(inputFormat.sampleRate, 0)) / 1000000u;
    return frames * quint64(std::max(inputFormat.bytesPerFrame(), 1));
}

void AudioCaptureWorker::switchAt(quint64 position)
{
    // Switches stay in order. The file lags the stream by LateRequestMs, so
    // a request that reaches this thread late still cuts where it was made;
    // one later still takes effect at once.
    if (!switches.isEmpty())
        position = std::max(position, switches.last());
    switches.append(std::max(position, committedBytes));
}

quint64 AudioCaptureWorker::streamBytesPerSecond() const
{
    return quint64(std::max(inputFormat.sampleRate, 0)) * quint64(std::max(inputFormat.bytesPerFrame(), 1));
}

double AudioCaptureWorker::writtenSeconds() const
{
    const quint64 bytesPerSecond = streamBytesPerSecond();
    return bytesPerSecond ? double(bytesWritten) / double(bytesPerSecond) : 0.0;
}

void AudioCaptureWorker::alignStartTo(qint64 originNs)
{
    if (!file || anchored || streamBytes != 0 || !switches.isEmpty())
        return;
    // The file's stream counts from the origin; where the device's audio
    // falls in it is settled when its first audio arrives.
    streamStartNs = originNs;
    recordedBeforeNs = 0;
    runningSinceNs = originNs;
    pausesOnEditGrid = true;
}

// The device's stream is placed at STARTNS, the moment its first sample was
// captured: silence stands for what the device had not delivered when the
// recording began (or, after a pause that let the device go, since the
// pause), and audio from before the recording's start is left out. A device
// starts capturing some time after it is asked to (a sound server starts a
// stream on its next block, a resting device wakes up first: a few to some
// hundreds of milliseconds, different every time), so the moment it was
// asked says nothing of where its audio lies; its blocks' arrivals do (see
// writeDeviceChunk). A held capture places its stream by its own arrivals
// (writeChunk) and takes the device's audio as it comes.
void AudioCaptureWorker::anchorDeviceStream(qint64 startNs)
{
    anchored = true;
    const bool takenBack = std::exchange(deviceTakenBack, false);
    deviceStartNs = startNs;
    // After a pause that let the device go, the stream already holds what
    // came before: the device's audio goes on from where its start lies.
    if (deviceStartNs >= streamStartNs) {
        const quint64 start = streamPosition(deviceStartNs);
        if (takenBack && start > streamBytes)
            skipStreamTo(start);
        if (start > streamBytes)
            writeChunk(silence(inputFormat, start - streamBytes));
        else
            skipDeviceBytes = streamBytes - start;
    } else {
        const qint64 before = streamStartNs - deviceStartNs;
        const quint64 frames = quint64(before) / 1000u * quint64(std::max(inputFormat.sampleRate, 0)) / 1000000u;
        skipDeviceBytes = streamBytes + frames * quint64(std::max(inputFormat.bytesPerFrame(), 1));
    }
}

double AudioCaptureWorker::processedSeconds() const
{
    return input ? double(input->processedUSecs()) / 1000000.0 : 0.0;
}

void AudioCaptureWorker::initCapture(const QAudioDevice &device, const AudioFormat &format)
{
    if (buffer) {
        buffer->close();
        delete buffer;
        buffer = nullptr;
    }
    delete input;
    input = nullptr;

    buffer = new QBuffer();
    buffer->open(QIODevice::ReadWrite);
    connect(buffer, &QBuffer::bytesWritten, this, qOverload<qint64>(&AudioCaptureWorker::_flushBuffer));

    inputFormat = format;
    input = new QAudioSource(device, format.toQAudioFormat(), this);
    if (inputBufferMs > 0)
        input->setBufferSize(format.toQAudioFormat().bytesForDuration(qint64(inputBufferMs) * 1000));
    connect(input, &QAudioSource::stateChanged, this, &AudioCaptureWorker::_audioStateChanged);
    if (monitoring)
        input->start(buffer);
}

void AudioCaptureWorker::beginCapture(const QDir &folder)
{
    if (file || !input)
        return;
    const QString path = uniqueAudioFilePath(folder);
    file = new QFile(path);
    if (!UserOnlyFiles::open(*file, QIODevice::WriteOnly)) {
        reportError(tr("Unable to create audio capture file: %1 (%2)").arg(path, file->errorString()), false);
        delete file;
        file = nullptr;
        fileName.clear();
        return;
    }
    fileName = file->fileName();
    writeWavHeader(file, inputFormat, false);

    durationSeconds = 0.0;
    bytesWritten = 0;
    writeFailureReported = false;
    capturing = true;
    ending = false;
    switches.clear();
    writingHead = true;
    streamBytes = 0;
    committedBytes = 0;
    pending.clear();
    pendingFront = 0;
    anchored = false;
    unplaced.clear();
    unplacedBytes = 0;
    inputLetGo = deviceTakenBack = false;
    skipDeviceBytes = 0;
    pausesOnEditGrid = false;
    input->start(buffer);
    notifyTimer->start();
    streamStartNs = deviceStartNs = monotonicNanoseconds();
    recordedBeforeNs = 0;
    runningSinceNs = streamStartNs;

    if (log)
        log->write(tr("Starting audio capture using format %1Hz @ %2-bits, to file %3")
                       .arg(inputFormat.sampleRate)
                       .arg(inputFormat.sampleSize)
                       .arg(fileName));
}

void AudioCaptureWorker::_flushBuffer(qint64)
{
    _flushBuffer();
}

void AudioCaptureWorker::_flushBuffer()
{
    const int64_t started = TimeUtils::performanceCounter();
    if (file && buffer) {
        writeDeviceChunk(buffer->data());
        if (ending && streamBytes >= endPosition)
            QMetaObject::invokeMethod(this, &AudioCaptureWorker::completeEnd, Qt::QueuedConnection);
        else if (ending && !buffer->data().isEmpty())
            drainTimer->start(); // still coming: the wait counts from here
    }
    if (buffer) {
        bool supported = true;
        const float peak = peakLevel(buffer->data(), inputFormat.sampleSize, &supported);
        if (!supported)
            reportError(tr("Unable to display audio level: unsupported audio format, %1-bit sample size")
                            .arg(inputFormat.sampleSize),
                        false);
        emit updatePeakLevel(peak);
        buffer->buffer().clear();
        if (buffer->isOpen())
            buffer->seek(0);
    }
    // Not from inside the input's own delivery, which stopping it would end.
    if (mayLetGo())
        QMetaObject::invokeMethod(this, &AudioCaptureWorker::letGoWhilePaused, Qt::QueuedConnection);
    flushProbe.addSample(TimeUtils::performanceCounter() - started);
}

// A paused recording needs nothing of the microphone once the stream has
// passed the pause by LateRequestMs: a resume made before then, even one
// that reaches this thread late, still finds its sound in the stream. So a
// waiting recorder neither wakes for the sound server nor holds the device.
bool AudioCaptureWorker::mayLetGo() const
{
    // The file has taken the stream up to the pause and skips it since: the
    // stream reaches the file LateRequestMs behind.
    return file && input && !capturing && !ending && !held && !monitoring && !inputLetGo && anchored
        && switches.isEmpty() && !writingHead;
}

void AudioCaptureWorker::letGoWhilePaused()
{
    if (!mayLetGo())
        return;
    input->stop();
    inputLetGo = true;
    buffer->buffer().clear();
    buffer->seek(0);
}

void AudioCaptureWorker::takeBackInput()
{
    if (!inputLetGo)
        return;
    inputLetGo = false;
    input->start(buffer);
    // Placed by its audio's arrivals, as the first start was.
    deviceStartNs = monotonicNanoseconds();
    anchored = false;
    unplaced.clear();
    unplacedBytes = 0;
    deviceTakenBack = true;
}

void AudioCaptureWorker::skipStreamTo(quint64 position)
{
    commitStream(streamBytes);
    while (!switches.isEmpty() && switches.first() <= committedBytes) {
        writingHead = !writingHead;
        switches.removeFirst();
    }
    if (writingHead)
        return;
    const quint64 to = switches.isEmpty() ? position : std::min(position, switches.first());
    if (to > streamBytes)
        streamBytes = committedBytes = to;
}

void AudioCaptureWorker::writeDeviceChunk(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    if (!anchored) {
        // No sample arrives before it was captured: the device's first
        // sample was captured before this block's arrival by at least the
        // audio up to its end.
        const quint64 bytesPerSecond = streamBytesPerSecond();
        const qint64 now = monotonicNanoseconds();
        // The earliest bound over the first second of blocks lies closest,
        // whichever block the sound server or a busy machine held back. The
        // file takes the stream seconds behind (LateRequestMs), so placing
        // it a second late costs nothing. A take is placed so too: the
        // microphone asked for as the user prepares a take may deliver its
        // first sound only after Begin Recording, and that sound belongs
        // where it was heard, with silence before it.
        unplaced.append(chunk);
        unplacedBytes += quint64(chunk.size());
        const qint64 bound = now - (bytesPerSecond ? qint64(double(unplacedBytes) * 1e9 / double(bytesPerSecond)) : 0);
        if (unplaced.size() == 1)
            firstArrivalNs = now;
        earliestStartNs = unplaced.size() == 1 ? bound : std::min(earliestStartNs, bound);
        if (ending || unplacedBytes >= bytesPerSecond * SettleMs / 1000u)
            settleDeviceStream();
        return;
    }
    writeDeviceAudio(chunk);
}

void AudioCaptureWorker::settleDeviceStream()
{
    if (anchored)
        return;
    // For a reader of the log: where the stream went, and by what, since an
    // offset of the sound from its picture is settled here.
    if (log) {
        const auto sinceOrigin = [&](qint64 ns) { return QString::number(double(ns - streamStartNs) / 1e6, 'f', 1); };
        const QString when = deviceTakenBack ? tr("taken back after a pause") : tr("opened");
        if (unplaced.isEmpty())
            log->write(tr("Microphone %1: asked at %2 ms, no audio; placed when asked")
                           .arg(when, sinceOrigin(deviceStartNs)));
        else
            log->write(tr("Microphone %1: asked at %2 ms, first block at %3 ms (%4 bytes), placed at %5 ms by %6 bytes "
                          "in %7 blocks; the file's stream at %8 bytes")
                           .arg(when, sinceOrigin(deviceStartNs), sinceOrigin(firstArrivalNs))
                           .arg(unplaced.first().size())
                           .arg(sinceOrigin(earliestStartNs))
                           .arg(unplacedBytes)
                           .arg(unplaced.size())
                           .arg(streamBytes));
    }
    // Without any audio the device is taken to have started when asked.
    anchorDeviceStream(unplaced.isEmpty() ? deviceStartNs : earliestStartNs);
    const QList<QByteArray> blocks = std::exchange(unplaced, {});
    unplacedBytes = 0;
    for (const QByteArray &block : blocks)
        writeDeviceAudio(block);
}

void AudioCaptureWorker::writeDeviceAudio(const QByteArray &chunk)
{
    if (skipDeviceBytes >= quint64(chunk.size())) {
        skipDeviceBytes -= quint64(chunk.size());
        return;
    }
    const qsizetype skipped = qsizetype(skipDeviceBytes);
    skipDeviceBytes = 0;
    writeChunk(skipped ? chunk.mid(skipped) : chunk);
}

void AudioCaptureWorker::writeChunk(const QByteArray &chunk)
{
    if (held) {
        heldStream += chunk;
        streamBytes += quint64(chunk.size());
        // Where the stream's first byte lies in time: no byte arrives before
        // it was captured, so the earliest "arrival less the stream so far"
        // is the closest bound. The device may start well after it was
        // asked to, and its first blocks may come late.
        const quint64 bytesPerSecond = streamBytesPerSecond();
        if (bytesPerSecond) {
            const qint64 epoch =
                monotonicNanoseconds() - qint64(double(streamBytes) * 1e9 / double(bytesPerSecond));
            heldEpochNs = heldEpochKnown ? std::min(heldEpochNs, epoch) : epoch;
            heldEpochKnown = true;
        }
        // A capture may be held for long (the user prepares a take and
        // waits): only the last MaxHeldMs of it can still be asked for.
        const quint64 bytesPerFrame = quint64(std::max(inputFormat.bytesPerFrame(), 1));
        const quint64 keep = quint64(std::max(inputFormat.sampleRate, 0)) * MaxHeldMs / 1000u * bytesPerFrame;
        if (quint64(heldStream.size()) > 2 * keep)
            heldStream.remove(0, heldStream.size() - qsizetype(keep));
        return;
    }
    pending.append(chunk);
    streamBytes += quint64(chunk.size());
    const quint64 bytesPerFrame = quint64(std::max(inputFormat.bytesPerFrame(), 1));
    const quint64 lag = quint64(std::max(inputFormat.sampleRate, 0)) * LateRequestMs / 1000u * bytesPerFrame;
    if (streamBytes > committedBytes + lag)
        commitStream(streamBytes - lag);
}

// Writes the stream up to END (a stream position) to the file, cut by the
// switches: the bytes before the first queued switch go to the file while
// writingHead holds.
void AudioCaptureWorker::commitStream(quint64 end)
{
    end = std::min(end, streamBytes);
    while (committedBytes < end && !pending.isEmpty()) {
        while (!switches.isEmpty() && switches.first() <= committedBytes) {
            writingHead = !writingHead;
            switches.removeFirst();
        }
        const quint64 partEnd = switches.isEmpty() ? end : std::min(end, switches.first());
        const QByteArray &block = pending.first();
        const qint64 wanted = qint64(std::min<quint64>(partEnd - committedBytes, quint64(block.size() - pendingFront)));
        if (writingHead) {
            const qint64 written = file->write(block.constData() + pendingFront, wanted);
            if (written > 0)
                bytesWritten += quint64(written);
            if (written != wanted && !writeFailureReported) {
                writeFailureReported = true;
                reportError(tr("Unable to write audio data to %1: %2").arg(fileName, file->errorString()), false);
            }
        }
        committedBytes += quint64(wanted);
        pendingFront += qsizetype(wanted);
        if (pendingFront == block.size()) {
            pending.removeFirst();
            pendingFront = 0;
        }
    }
}

// What the file holds and will take of the stream it has not written yet.
quint64 AudioCaptureWorker::bytesRecorded() const
{
    quint64 bytes = bytesWritten;
    bool head = writingHead;
    quint64 at = committedBytes;
    for (const quint64 position : switches) {
        if (position >= streamBytes)
            break;
        if (head && position > at)
            bytes += position - at;
        at = std::max(at, position);
        head = !head;
    }
    if (head && streamBytes > at)
        bytes += streamBytes - at;
    return bytes;
}

void AudioCaptureWorker::holdCapture()
{
    if (!file || ending || streamBytes > 0)
        return;
    held = true;
    heldStream.clear();
    heldEpochKnown = false;
}

void AudioCaptureWorker::releaseCaptureAt(qint64 atNs)
{
    if (!held)
        return;
    held = false;
    // The stream's positions count from its first byte's moment, as closely
    // as its arrivals tell it.
    if (heldEpochKnown)
        streamStartNs = heldEpochNs;
    heldEpochKnown = false;
    const quint64 position = streamPosition(atNs);
    runningSinceNs = std::max(atNs, streamStartNs);
    if (position < streamBytes) {
        // The stream has already passed that moment: the file takes the
        // rest of what was kept.
        writingHead = true;
        committedBytes = streamBytes;
        const quint64 heldFrom = streamBytes - quint64(heldStream.size());
        const QByteArray rest = heldStream.mid(qsizetype(std::max(position, heldFrom) - heldFrom));
        const qint64 written = file->write(rest);
        if (written > 0)
            bytesWritten += quint64(written);
        if (written != rest.size() && !writeFailureReported) {
            writeFailureReported = true;
            reportError(tr("Unable to write audio data to %1: %2").arg(fileName, file->errorString()), false);
        }
    } else {
        // The file takes the stream once it reaches that moment.
        writingHead = false;
        committedBytes = streamBytes;
        switches.append(position);
    }
    heldStream.clear();
    heldStream.squeeze();
}

void AudioCaptureWorker::_audioNotify()
{
    // The recorded time: paused spans are not in the file and do not count.
    if (capturing)
        emit updateSessionStats(bytesRecorded(), float(file ? recordedSeconds() : processedSeconds()));
}

void AudioCaptureWorker::_audioStateChanged(QAudio::State state)
{
    if (state == QAudio::StoppedState && input && input->error() != QAudio::NoError)
        reportError(tr("Audio error encountered: %1").arg(int(input->error())), false);
}

void AudioCaptureWorker::pauseCapture()
{
    pauseCaptureAt(monotonicNanoseconds());
}

void AudioCaptureWorker::resumeCapture()
{
    resumeCaptureAt(monotonicNanoseconds());
}

void AudioCaptureWorker::endCapture()
{
    endCaptureAt(monotonicNanoseconds());
}

qint64 AudioCaptureWorker::pauseEdge(qint64 atNs) const
{
    return pausesOnEditGrid ? RawVideoEditList::storedPauseEdge(streamStartNs, atNs) : atNs;
}

void AudioCaptureWorker::pauseCaptureAt(qint64 atNs)
{
    if (ending)
        return;
    atNs = pauseEdge(atNs);
    // With a file the input keeps running for a while, so that stream
    // positions keep following the clock; its audio is skipped until the
    // resume (letGoWhilePaused).
    if (file && capturing) {
        if (runningSinceNs >= 0)
            recordedBeforeNs += std::max<qint64>(atNs - runningSinceNs, 0);
        runningSinceNs = -1;
        switchAt(streamPosition(atNs));
    }
    capturing = false;
    // Paused, the recorded time stands still: nothing to report.
    notifyTimer->stop();
    if (!file && !monitoring && input)
        input->suspend();
}

void AudioCaptureWorker::resumeCaptureAt(qint64 atNs)
{
    if (ending)
        return;
    atNs = pauseEdge(atNs);
    if (file && !capturing) {
        runningSinceNs = std::max(atNs, streamStartNs);
        switchAt(streamPosition(atNs));
        takeBackInput();
    }
    capturing = true;
    notifyTimer->start();
    if (!file && !monitoring && input)
        input->resume();
}

void AudioCaptureWorker::endCaptureAt(qint64 atNs)
{
    if (!input || ending)
        return;
    // The sound server hands over its samples in blocks, so at a stop it may
    // still hold part of the recorded span: the input keeps running until
    // the stream has reached the end of the span (or stalled for MaxDrainMs),
    // then the file closes.
    if (file) {
        if (capturing) {
            if (runningSinceNs >= 0)
                recordedBeforeNs += std::max<qint64>(atNs - runningSinceNs, 0);
            runningSinceNs = -1;
            switchAt(streamPosition(atNs));
        }
        endPosition = switches.isEmpty() ? streamBytes : switches.last();
        ending = true;
        _flushBuffer();
        // The device's blocks so far are all there is to place it by.
        if (!unplaced.isEmpty())
            settleDeviceStream();
        if (streamBytes < endPosition) {
            drainTimer->start();
            return;
        }
    }
    finishEnd();
}

void AudioCaptureWorker::completeEnd()
{
    if (ending)
        finishEnd();
}

void AudioCaptureWorker::finishEnd()
{
    if (!monitoring)
        input->stop();
    trace(flushProbe.toString());
    if (file)
        finishFile();
    // After the last read of the buffer, which restarts the wait while the
    // stream is still short.
    drainTimer->stop();
    notifyTimer->stop();
    ending = false;
    capturing = false;
    inputLetGo = false;
    runningSinceNs = -1;
    switches.clear();
    held = false;
    heldStream.clear();
    // The audio the file holds, not the time the input ran (which includes
    // the pauses).
    durationSeconds = writtenSeconds();
    emit captureComplete({fileName, durationSeconds, bytesWritten});
}

// The stream stalled before it reached the end of the recorded span (or never
// started): silence stands for the rest, so that the file keeps the
// recording's length and the sound before stays with its picture.
void AudioCaptureWorker::fillToEnd()
{
    if (held || streamBytes >= endPosition)
        return;
    const quint64 missing = endPosition - streamBytes;
    const quint64 bytesPerSecond = streamBytesPerSecond();
    if (log)
        log->write(tr("No audio came from the microphone for the last %1 ms of the recording; the audio file "
                      "holds silence there")
                       .arg(bytesPerSecond ? missing * 1000u / bytesPerSecond : 0));
    writeChunk(silence(inputFormat, missing));
}

// Appends what is still buffered, then writes the final header.
void AudioCaptureWorker::finishFile()
{
    _flushBuffer();
    // No audio came at all: the file still spans the recording, silent.
    settleDeviceStream();
    if (ending)
        fillToEnd();
    commitStream(streamBytes);
    pending.clear();
    pendingFront = 0;
    if (!writeWavHeader(file, inputFormat, true))
        reportError(tr("Unable to finalize audio capture file: %1").arg(fileName), false);
    file->close();
    delete file;
    file = nullptr;
}

void AudioCaptureWorker::startMonitor()
{
    monitoring = true;
    if (inputLetGo)
        takeBackInput();
    else if (input && (input->state() == QAudio::SuspendedState || input->state() == QAudio::StoppedState))
        input->start(buffer);
}

void AudioCaptureWorker::stopMonitor()
{
    monitoring = false;
    if (!input || capturing || file)
        return;
    if (input->state() == QAudio::ActiveState || input->state() == QAudio::IdleState)
        input->stop();
}
