#include "ui/preview/QtAudioPlayer.h"

#include <QMediaDevices>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The output reports its played position in steps of 20 to 60 ms; between
// two reports the position runs on with the wall clock, never further
// than this.
constexpr qint64 MaxRunOnUs = 50000;
// The server's buffer as asked for (the server grants less, about 270 ms).
// Its length delays nothing: a start fills it at once, a pause or a jump
// drops it.
constexpr qint64 OutputBufferUs = 500000;
// How far ahead of the output the GUI thread keeps the sound read: the
// longest the GUI thread may be held up (a slow frame, a busy machine)
// without the sound stopping, beside the server's own buffer. A start reads
// all of it before the output begins, so that this holds from the first
// moment of a play and of a restart after the output ran dry.
constexpr qint64 ReadAheadUs = 2000000;
// At most this much is read in one turn of the event loop while playing.
constexpr qint64 MaxReadUs = 500000;
constexpr int FeedIntervalMs = 20;

} // namespace

QtAudioPlayer::QtAudioPlayer(EditedAudioStream::TrackSource track, const RawVideoEditList *edits, uint32_t fps,
                             QObject *parent)
    : AudioPlayer(parent)
    , stream(std::move(track), edits, fps)
    , frameUs(1000000 / qint64(std::max<uint32_t>(fps, 1)))
{
    stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    applyTimer = new QTimer(this);
    applyTimer->setSingleShot(true);
    applyTimer->setInterval(0);
    connect(applyTimer, &QTimer::timeout, this, &QtAudioPlayer::applyRequest);
    feedTimer = new QTimer(this);
    feedTimer->setInterval(FeedIntervalMs);
    connect(feedTimer, &QTimer::timeout, this, &QtAudioPlayer::feed);

    outputThread.setObjectName(QStringLiteral("SoundOutput"));
    output = new SoundOutput(&buffer);
    output->moveToThread(&outputThread);
    connect(&outputThread, &QThread::finished, output, &QObject::deleteLater);
    connect(output, &SoundOutput::changed, this, &QtAudioPlayer::sinkStateChanged);
    outputThread.start();
}

QtAudioPlayer::~QtAudioPlayer()
{
    applyTimer->stop();
    feedTimer->stop();
    output->disconnect(this);
    // The sink ends on its own thread; destroying it runs that thread's
    // event loop, never this one.
    onOutput([this] { output->shutdown(); });
    outputThread.quit();
    outputThread.wait();
}

template <typename Call>
void QtAudioPlayer::onOutput(Call &&call)
{
    QMetaObject::invokeMethod(output, std::forward<Call>(call), Qt::BlockingQueuedConnection);
}

void QtAudioPlayer::playFrom(const TimeUtils::TimeCode &editedTime)
{
    const qint64 us = editedTime.toPrecisionTimeStamp().toMicroseconds();
    requestedUs = pausedAtUs >= us && pausedAtUs < us + frameUs ? pausedAtUs : us;
    pausedAtUs = -1;
    wanted = true;
    request(Request::Play);
}

void QtAudioPlayer::pause()
{
    if (!wanted)
        return;
    pausedAtUs = soundPhase() == Phase::Sounding ? heardMicroseconds() : requestedUs;
    wanted = false;
    request(Request::Pause);
}

void QtAudioPlayer::stop()
{
    wanted = false;
    pausedAtUs = -1;
    request(Request::Stop);
}

void QtAudioPlayer::request(Request next)
{
    pending = next;
    applyTimer->start();
}

void QtAudioPlayer::applyRequest()
{
    switch (std::exchange(pending, Request::None)) {
    case Request::None:
        break;
    case Request::Play:
        startOutput();
        break;
    case Request::Pause:
        stopOutput();
        if (current == Playing)
            moveTo(Paused);
        break;
    case Request::Stop:
        stopOutput();
        if (current == Playing || current == Paused)
            moveTo(Stopped);
        break;
    }
}

void QtAudioPlayer::startOutput()
{
    const AudioFormat format = stream.format();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        fail(QStringLiteral("no audio output device"));
        return;
    }
    const QAudioFormat deviceFormat = format.toQAudioFormat();
    if (!deviceFormat.isValid()) {
        fail(QStringLiteral("the recording's sound has no playable format"));
        return;
    }
    // A stream left from before ends here with whatever the server still
    // held of it; the new one begins at the asked time.
    stopOutput();
    buffer.clear();
    stream.setPosition(requestedUs);
    streamStartUs = stream.position();
    streamFormat = deviceFormat;
    lastPlayedUs = 0;
    sinceLastPlayed.invalidate();
    lastHeardUs = streamStartUs;
    fill(ReadAheadUs, ReadAheadUs);
    error.clear();
    if (current == Error)
        moveTo(Stopped);
    const qint64 outputBytes = deviceFormat.bytesForDuration(OutputBufferUs);
    onOutput([this, device, deviceFormat, outputBytes] { output->start(device, deviceFormat, outputBytes); });
    streaming = true;
    feedTimer->start();
    sinkStateChanged();
}

void QtAudioPlayer::stopOutput()
{
    feedTimer->stop();
    if (!streaming)
        return;
    streaming = false;
    onOutput([this] { output->stop(); });
}

void QtAudioPlayer::feed()
{
    if (!streaming || !wanted)
        return;
    if (buffer.starved()) {
        // The output ran dry: what it was given is all that can have been
        // heard. Its stream starts again from there, so that the sound is
        // neither skipped nor behind the clock.
        requestedUs = heardMicroseconds();
        startOutput();
        return;
    }
    fill(ReadAheadUs, MaxReadUs);
}

void QtAudioPlayer::fill(qint64 aheadUs, qint64 mostUs)
{
    const qint64 missing = streamFormat.bytesForDuration(aheadUs) - buffer.queuedBytes();
    const qint64 bytes = std::min(missing, qint64(streamFormat.bytesForDuration(mostUs)));
    if (bytes < streamFormat.bytesPerFrame())
        return;
    buffer.append(stream.read(bytes - bytes % streamFormat.bytesPerFrame()));
}

void QtAudioPlayer::sinkStateChanged()
{
    if (!streaming)
        return;
    const SoundOutput::Report report = output->report();
    if (report.error == QAudio::OpenError || report.error == QAudio::FatalError) {
        stopOutput();
        fail(QStringLiteral("audio output error %1").arg(int(report.error)));
        return;
    }
    if (wanted && (report.state == QAudio::ActiveState || report.state == QAudio::IdleState))
        moveTo(Playing);
}

QtAudioPlayer::Phase QtAudioPlayer::soundPhase() const
{
    if (!wanted || current == Error)
        return Phase::Silent;
    if (pending == Request::Play || !streaming || output->report().state == QAudio::StoppedState)
        return Phase::Starting;
    // An output that ran dry is started again on the next feed.
    if (buffer.starved())
        return Phase::Starting;
    return playedMicroseconds() > 0 ? Phase::Sounding : Phase::Starting;
}

qint64 QtAudioPlayer::playedMicroseconds() const
{
    if (!streaming)
        return 0;
    const qint64 played = output->playedUs();
    if (played != lastPlayedUs) {
        lastPlayedUs = played;
        sinceLastPlayed.restart();
    }
    if (played <= 0)
        return 0;
    const qint64 runOn = sinceLastPlayed.isValid() && output->report().state == QAudio::ActiveState
        ? std::min(sinceLastPlayed.nsecsElapsed() / 1000, MaxRunOnUs)
        : 0;
    return played + runOn;
}

qint64 QtAudioPlayer::takenUpToUs() const
{
    const int frameBytes = std::max(streamFormat.bytesPerFrame(), 1);
    const int rate = std::max(streamFormat.sampleRate(), 1);
    return streamStartUs + buffer.takenBytes() / frameBytes * 1000000 / rate;
}

qint64 QtAudioPlayer::heardMicroseconds() const
{
    // Never backwards within one stream, though a report may fall short of
    // where the wall clock had run on to; never past the sound the output
    // was given, which it cannot have played (its position runs on through
    // a silence where it ran dry).
    const qint64 heard = std::min(streamStartUs + playedMicroseconds(), takenUpToUs());
    lastHeardUs = std::max(lastHeardUs, heard);
    return lastHeardUs;
}

void QtAudioPlayer::fail(const QString &message)
{
    error = message;
    wanted = false;
    moveTo(Error);
}

void QtAudioPlayer::moveTo(State next)
{
    if (next == current)
        return;
    const State previous = current;
    current = next;
    emit stateChanged(next, previous);
}
