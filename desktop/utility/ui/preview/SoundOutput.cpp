#include "ui/preview/SoundOutput.h"

#include "ui/preview/SoundBuffer.h"

#include <QAudioSink>
#include <QMutexLocker>
#include <QSignalBlocker>

SoundOutput::SoundOutput(SoundBuffer *buffer)
    : buffer(buffer)
{
}

SoundOutput::~SoundOutput() = default;

void SoundOutput::start(const QAudioDevice &device, const QAudioFormat &format, qint64 bufferBytes)
{
    {
        const QMutexLocker lock(&mutex);
        // A stream left from before ends here with whatever the server still
        // held of it. Each stream has a sink of its own: a sink stopped and
        // started again (after a jump, a pause) took a little of the new
        // stream and then, once its stream had run dry, nothing more, so the
        // sound stopped for good and the picture waited for it at every play.
        if (sink) {
            sink->disconnect(this);
            sink->stop();
            // Destroying a sink runs the event loop: not from inside this call.
            sink.release()->deleteLater();
        }
        sink = std::make_unique<QAudioSink>(device, format);
        sink->setBufferSize(bufferBytes);
        connect(sink.get(), &QAudioSink::stateChanged, this, [this] {
            sample();
            emit changed();
        });
        // The new stream begins with what the buffer holds now.
        const QSignalBlocker quiet(sink.get());
        sink->start(buffer);
    }
    sample();
}

void SoundOutput::stop()
{
    {
        const QMutexLocker lock(&mutex);
        if (sink) {
            const QSignalBlocker quiet(sink.get());
            sink->stop();
        }
    }
    sample();
}

void SoundOutput::shutdown()
{
    std::unique_ptr<QAudioSink> ended;
    {
        const QMutexLocker lock(&mutex);
        if (sink) {
            sink->disconnect(this);
            sink->stop();
        }
        ended = std::move(sink);
        current = Report();
    }
    // Its destruction runs this thread's event loop: without the lock held.
    ended.reset();
}

SoundOutput::Report SoundOutput::report() const
{
    const QMutexLocker lock(&mutex);
    return current;
}

qint64 SoundOutput::playedUs() const
{
    const QMutexLocker lock(&mutex);
    return sink && sink->state() != QAudio::StoppedState ? sink->processedUSecs() : 0;
}

void SoundOutput::sample()
{
    const QMutexLocker lock(&mutex);
    if (!sink)
        return;
    current.state = sink->state();
    current.error = sink->error();
}
