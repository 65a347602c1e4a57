#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>

// The sound on its way from the GUI thread, which reads it ahead from the
// edited timeline, to the output, which pulls it on a thread of its own: a
// queue of PCM bytes. The GUI thread keeps it filled well ahead, so that a
// GUI thread held up for a while does not leave the output without sound. A
// read that finds it empty while sound was wanted marks it starved: the
// output has run dry. Any thread.
class SoundBuffer : public QIODevice
{
    Q_OBJECT

public:
    explicit SoundBuffer(QObject *parent = nullptr);

    // Empties it and forgets what was taken and a starving.
    void clear();
    // Queues the bytes after those queued before and tells the reader.
    void append(const QByteArray &bytes);
    qint64 queuedBytes() const;
    // The bytes the output took since the last clear.
    qint64 takenBytes() const;
    // Whether the output asked for sound and found none since the last clear.
    bool starved() const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    mutable QMutex mutex;
    QByteArray queue;
    // Where the unread bytes of queue begin.
    qsizetype head = 0;
    qint64 taken = 0;
    bool hungry = false;
};
