#include "ui/QtAudioPlayer.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The output reports its played position in steps of 20 to 60 ms; between
// two reports the position runs on with the wall clock, never further
// than this.
constexpr qint64 MaxRunOnUs = 50000;
// The output's buffer: the sound is pulled on the GUI thread, and a frame
// that takes long to decode must not leave the output without sound. Its
// length delays nothing: a start fills it at once, a pause or a jump drops it.
constexpr qint64 OutputBufferUs = 500000;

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
}

QtAudioPlayer::~QtAudioPlayer()
{
    applyTimer->stop();
    if (sink) {
        sink->disconnect(this);
        sink->stop();
    }
    // Destroying the output runs the event loop; nothing of this player is
    // left to be called from there.
    sink.reset();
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
    if (sink && !(format == sinkFormat)) {
        // A recording without sound got its track at the first re-recording.
        sink->disconnect(this);
        sink->stop();
        sink.release()->deleteLater();
    }
    if (!sink) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            fail(QStringLiteral("no audio output device"));
            return;
        }
        if (!format.toQAudioFormat().isValid()) {
            fail(QStringLiteral("the recording's sound has no playable format"));
            return;
        }
        sink = std::make_unique<QAudioSink>(device, format.toQAudioFormat());
        sink->setBufferSize(format.toQAudioFormat().bytesForDuration(OutputBufferUs));
        sinkFormat = format;
        connect(sink.get(), &QAudioSink::stateChanged, this, &QtAudioPlayer::sinkStateChanged);
    }
    {
        // A stream left from before ends here with whatever the server still
        // held of it; the new one begins at the asked time.
        const QSignalBlocker quiet(sink.get());
        sink->stop();
    }
    stream.setPosition(requestedUs);
    streamStartUs = stream.position();
    lastPlayedUs = 0;
    lastHeardUs = streamStartUs;
    sinceLastPlayed.invalidate();
    error.clear();
    if (current == Error)
        moveTo(Stopped);
    sink->start(&stream);
    sinkStateChanged();
}

void QtAudioPlayer::stopOutput()
{
    if (!sink)
        return;
    const QSignalBlocker quiet(sink.get());
    sink->stop();
}

void QtAudioPlayer::sinkStateChanged()
{
    if (!sink)
        return;
    const QAudio::Error failure = sink->error();
    if (failure == QAudio::OpenError || failure == QAudio::FatalError) {
        fail(QStringLiteral("audio output error %1").arg(int(failure)));
        return;
    }
    if (wanted && (sink->state() == QAudio::ActiveState || sink->state() == QAudio::IdleState))
        moveTo(Playing);
}

QtAudioPlayer::Phase QtAudioPlayer::soundPhase() const
{
    if (!wanted || current == Error)
        return Phase::Silent;
    if (pending == Request::Play || !sink || sink->state() == QAudio::StoppedState)
        return Phase::Starting;
    return playedMicroseconds() > 0 ? Phase::Sounding : Phase::Starting;
}

qint64 QtAudioPlayer::playedMicroseconds() const
{
    if (!sink)
        return 0;
    const qint64 played = sink->processedUSecs();
    if (played != lastPlayedUs) {
        lastPlayedUs = played;
        sinceLastPlayed.restart();
    }
    if (played <= 0)
        return 0;
    const qint64 runOn = sinceLastPlayed.isValid() && sink->state() == QAudio::ActiveState
        ? std::min(sinceLastPlayed.nsecsElapsed() / 1000, MaxRunOnUs)
        : 0;
    return played + runOn;
}

qint64 QtAudioPlayer::heardMicroseconds() const
{
    // Never backwards within one stream, though a report may fall short of
    // where the wall clock had run on to.
    lastHeardUs = std::max(lastHeardUs, streamStartUs + playedMicroseconds());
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
