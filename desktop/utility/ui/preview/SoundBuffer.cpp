/*
 * Hands PCM bytes from the thread that appends them to the thread that reads the device, through
 * one byte array with a read offset, all under one mutex. A read only advances the offset; append
 * later drops the part already read.
 */
#include "ui/preview/SoundBuffer.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

SoundBuffer::SoundBuffer(QObject *parent)
    : QIODevice(parent)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void SoundBuffer::clear()
{
    const QMutexLocker lock(&mutex);
    queue.clear();
    head = 0;
    taken = 0;
    hungry = false;
}

void SoundBuffer::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    {
        const QMutexLocker lock(&mutex);
        // What was read goes once it is most of the queue, so that appending
        // stays cheap.
        if (head > 0 && head >= queue.size() / 2) {
            queue.remove(0, head);
            head = 0;
        }
        queue.append(bytes);
    }
    // Emitted once the lock is released: the mutex is not recursive, so a directly connected slot
    // that reads here would otherwise deadlock.
    emit readyRead();
}

qint64 SoundBuffer::queuedBytes() const
{
    const QMutexLocker lock(&mutex);
    return queue.size() - head;
}

qint64 SoundBuffer::takenBytes() const
{
    const QMutexLocker lock(&mutex);
    return taken;
}

bool SoundBuffer::starved() const
{
    const QMutexLocker lock(&mutex);
    return hungry;
}

qint64 SoundBuffer::bytesAvailable() const
{
    return queuedBytes() + QIODevice::bytesAvailable();
}

qint64 SoundBuffer::readData(char *data, qint64 maxSize)
{
    const QMutexLocker lock(&mutex);
    const qint64 count = std::min<qint64>(maxSize, queue.size() - head);
    if (count <= 0) {
        if (maxSize > 0)
            hungry = true;
        // An empty queue gives 0 and not -1: it is no error or end, since more sound may be
        // appended later.
        return 0;
    }
    std::memcpy(data, queue.constData() + head, size_t(count));
    head += qsizetype(count);
    taken += count;
    return count;
}

qint64 SoundBuffer::writeData(const char *, qint64)
{
    return -1;
}
