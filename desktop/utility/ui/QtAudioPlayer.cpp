#include "ui/QtAudioPlayer.h"

#include "core/WavHeader.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

QtAudioPlayer::QtAudioPlayer(QObject *parent)
    : AudioPlayer(parent)
{
}

QtAudioPlayer::~QtAudioPlayer()
{
    if (sink) {
        sink->disconnect(this);
        sink->stop();
    }
}

void QtAudioPlayer::setCurrentSource(const QString &fileName)
{
    if (sink) {
        sink->disconnect(this);
        sink->stop();
        // Destroying a sound output runs the event loop, which must not
        // happen inside whatever handler changed the file (a click on the
        // timeline would lose its release): it goes from the event loop.
        sink.release()->deleteLater();
    }
    file.reset();
    source = fileName;
    error.clear();
    moveTo(Loading);
    const quint64 generation = ++loadGeneration;
    QTimer::singleShot(0, this, [this, generation] { finishLoading(generation); });
}

void QtAudioPlayer::finishLoading(quint64 generation)
{
    if (generation != loadGeneration || current != Loading)
        return; // a newer source replaced this one
    if (source.isEmpty()) {
        moveTo(Stopped);
        return;
    }
    auto opened = std::make_unique<QFile>(source);
    if (!opened->open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot open %1: %2").arg(source, opened->errorString()));
        return;
    }
    format = readWavHeader(opened.get());
    if (!format.isValid() || !format.toQAudioFormat().isValid()) {
        fail(QStringLiteral("%1 is no playable PCM WAV file").arg(source));
        return;
    }
    dataOffset = WavHeaderBytes;
    opened->seek(dataOffset);
    file = std::move(opened);
    moveTo(Stopped);
}

void QtAudioPlayer::play()
{
    if (!file || current == Loading || current == Error)
        return;
    if (sink && sink->state() == QAudio::SuspendedState) {
        sink->resume();
        return;
    }
    if (!sink) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            fail(QStringLiteral("no audio output device"));
            return;
        }
        sink = std::make_unique<QAudioSink>(device, format.toQAudioFormat());
        connect(sink.get(), &QAudioSink::stateChanged, this, &QtAudioPlayer::sinkStateChanged);
    }
    if (file->atEnd())
        file->seek(dataOffset);
    sink->start(file.get());
    sinkStateChanged();
}

void QtAudioPlayer::pause()
{
    if (sink && sink->state() == QAudio::ActiveState)
        sink->suspend();
    else if (current == Playing)
        moveTo(Paused);
}

void QtAudioPlayer::stop()
{
    if (sink)
        sink->stop();
    if (file)
        file->seek(dataOffset);
    if (current == Playing || current == Paused)
        moveTo(Stopped);
}

void QtAudioPlayer::seek(qint64 positionMs)
{
    if (!file || !format.isValid())
        return;
    const qint64 frameBytes = format.bytesPerFrame();
    const qint64 frames = qMax<qint64>(0, positionMs) * format.sampleRate / 1000;
    file->seek(qMin(file->size(), dataOffset + frames * frameBytes));
}

qint64 QtAudioPlayer::currentTime() const
{
    if (!file || !format.isValid() || format.bytesPerFrame() <= 0)
        return 0;
    return (file->pos() - dataOffset) / format.bytesPerFrame() * 1000 / format.sampleRate;
}

void QtAudioPlayer::sinkStateChanged()
{
    if (!sink)
        return;
    if (sink->error() != QAudio::NoError && sink->error() != QAudio::UnderrunError) {
        fail(QStringLiteral("audio output error %1").arg(int(sink->error())));
        return;
    }
    switch (sink->state()) {
    case QAudio::ActiveState:
        moveTo(Playing);
        break;
    case QAudio::SuspendedState:
        moveTo(Paused);
        break;
    case QAudio::IdleState: // the file has run out
    case QAudio::StoppedState:
        moveTo(Stopped);
        break;
    }
}

void QtAudioPlayer::fail(const QString &message)
{
    error = message;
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
