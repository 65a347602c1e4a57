#include "capture/AudioCaptureWorker.h"

#include "core/UserOnlyFiles.h"
#include "core/ErrorLog.h"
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

namespace {

// How often the session statistics go out while capturing.
constexpr int NotifyIntervalMs = 1000;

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
    // Switches stay in order; one in the past takes effect at once.
    if (!switches.isEmpty())
        position = std::max(position, switches.last());
    switches.append(std::max(position, streamBytes));
}

double AudioCaptureWorker::writtenSeconds() const
{
    const quint64 bytesPerSecond = quint64(std::max(inputFormat.sampleRate, 0)) * quint64(std::max(inputFormat.bytesPerFrame(), 1));
    return bytesPerSecond ? double(bytesWritten) / double(bytesPerSecond) : 0.0;
}

void AudioCaptureWorker::alignStartTo(qint64 originNs)
{
    if (!file || streamBytes != 0 || !switches.isEmpty() || !writingHead)
        return;
    recordedBeforeNs = 0;
    runningSinceNs = originNs;
    if (originNs >= streamStartNs) {
        // The stream is taken from the origin on.
        writingHead = false;
        switches.append(streamPosition(originNs));
        return;
    }
    // The device started after the recording: silence stands for what it
    // could not deliver, so that the file keeps the recording's time. The
    // stream counts from the origin; the silence goes in ahead of the first
    // audio, cut like it by the requests made meanwhile.
    const qint64 deviceStartNs = streamStartNs;
    streamStartNs = originNs;
    pendingLeadBytes = streamPosition(deviceStartNs);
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
    connect(input, &QAudioSource::stateChanged, this, &AudioCaptureWorker::_audioStateChanged);
    notifyTimer->start();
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
    pendingLeadBytes = 0;
    input->start(buffer);
    streamStartNs = monotonicNanoseconds();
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
        writeChunk(buffer->data());
        if (ending && streamBytes >= endPosition)
            QMetaObject::invokeMethod(this, &AudioCaptureWorker::completeEnd, Qt::QueuedConnection);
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
    flushProbe.addSample(TimeUtils::performanceCounter() - started);
}

void AudioCaptureWorker::writeChunk(const QByteArray &chunk)
{
    if (pendingLeadBytes) {
        const bool unsigned8 = inputFormat.sampleType == AudioFormat::UnSignedInt && inputFormat.sampleSize == 8;
        const QByteArray lead(qsizetype(pendingLeadBytes), unsigned8 ? char(0x80) : char(0));
        pendingLeadBytes = 0;
        writeChunk(lead);
    }
    const quint64 chunkEnd = streamBytes + quint64(chunk.size());
    while (streamBytes < chunkEnd) {
        while (!switches.isEmpty() && switches.first() <= streamBytes) {
            writingHead = !writingHead;
            switches.removeFirst();
        }
        const quint64 partEnd = switches.isEmpty() ? chunkEnd : std::min(chunkEnd, switches.first());
        const qint64 wanted = qint64(partEnd - streamBytes);
        if (writingHead) {
            const qint64 offset = qint64(chunk.size()) - qint64(chunkEnd - streamBytes);
            const qint64 written = file->write(chunk.constData() + offset, wanted);
            if (written > 0)
                bytesWritten += quint64(written);
            if (written != wanted && !writeFailureReported) {
                writeFailureReported = true;
                reportError(tr("Unable to write audio data to %1: %2").arg(fileName, file->errorString()), false);
            }
        }
        streamBytes = partEnd;
    }
}

void AudioCaptureWorker::_audioNotify()
{
    // The recorded time: paused spans are not in the file and do not count.
    if (capturing)
        emit updateSessionStats(bytesWritten, float(file ? recordedSeconds() : processedSeconds()));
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

void AudioCaptureWorker::pauseCaptureAt(qint64 atNs)
{
    if (ending)
        return;
    // With a file the input keeps running, so that stream positions keep
    // following the clock; its audio is skipped until the resume.
    if (file && capturing) {
        if (runningSinceNs >= 0)
            recordedBeforeNs += std::max<qint64>(atNs - runningSinceNs, 0);
        runningSinceNs = -1;
        switchAt(streamPosition(atNs));
    }
    capturing = false;
    if (!file && !monitoring && input)
        input->suspend();
}

void AudioCaptureWorker::resumeCaptureAt(qint64 atNs)
{
    if (ending)
        return;
    if (file && !capturing) {
        runningSinceNs = std::max(atNs, streamStartNs);
        switchAt(streamPosition(atNs));
    }
    capturing = true;
    if (!file && !monitoring && input)
        input->resume();
}

void AudioCaptureWorker::endCaptureAt(qint64 atNs)
{
    if (!input || ending)
        return;
    // The sound server hands over its samples in blocks, so at a stop it may
    // still hold part of the recorded span: the input keeps running until
    // the stream has reached the end of the span (or MaxDrainMs passed), then
    // the file closes.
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
    drainTimer->stop();
    if (ending && streamBytes < endPosition)
        trace(QStringLiteral("audio capture ended %1 bytes short of the recorded span").arg(endPosition - streamBytes));
    if (!monitoring)
        input->stop();
    trace(flushProbe.toString());
    if (file)
        finishFile();
    ending = false;
    capturing = false;
    runningSinceNs = -1;
    switches.clear();
    // The audio the file holds, not the time the input ran (which includes
    // the pauses).
    durationSeconds = writtenSeconds();
    emit captureComplete({fileName, durationSeconds, bytesWritten});
}

// Appends what is still buffered, then writes the final header.
void AudioCaptureWorker::finishFile()
{
    _flushBuffer();
    if (!writeWavHeader(file, inputFormat, true))
        reportError(tr("Unable to finalize audio capture file: %1").arg(fileName), false);
    file->close();
    delete file;
    file = nullptr;
}

void AudioCaptureWorker::startMonitor()
{
    monitoring = true;
    if (input && (input->state() == QAudio::SuspendedState || input->state() == QAudio::StoppedState))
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
