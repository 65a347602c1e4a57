#pragma once

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QMutex>
#include <QObject>

#include <memory>

class QAudioSink;
class SoundBuffer;

// The output device's sink on a thread of its own, pulling a SoundBuffer:
// the sound keeps flowing while the GUI thread is held up. start, stop and
// shutdown are called on the output's thread (the player does so with a
// blocking call, which runs no event loop on its side). The sink's state is
// kept for other threads at each change (report; changed is emitted on the
// output's thread then), and its played position is read on demand from any
// thread, fresh at the moment of asking: a copy taken on the output's thread
// would be as old as that thread's last turn on a busy machine.
class SoundOutput : public QObject
{
    Q_OBJECT

public:
    struct Report {
        QAudio::State state = QAudio::StoppedState;
        QAudio::Error error = QAudio::NoError;
    };

    explicit SoundOutput(SoundBuffer *buffer);
    ~SoundOutput() override;

    // Starts a new stream of the buffer's sound, on a sink of its own (the
    // sink of the stream before is ended).
    void start(const QAudioDevice &device, const QAudioFormat &format, qint64 bufferBytes);
    void stop();
    // Ends the sink; the output's thread ends after it.
    void shutdown();

    // Any thread.
    Report report() const;
    // What the sink has played of the running stream; 0 without one.
    qint64 playedUs() const;

signals:
    void changed();

private:
    void sample();

    SoundBuffer *const buffer;
    std::unique_ptr<QAudioSink> sink;
    // Held while the sink is made, started, stopped or ended, and while
    // another thread reads its position.
    mutable QMutex mutex;
    Report current;
};
