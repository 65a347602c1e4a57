#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

// Reads the first video stream of a RIFF AVI file, OpenDML continuation parts
// ("AVIX") included: its stream header, its frame format and where each of
// its frame chunks lies. Frames are handed out as stored; nothing is decoded
// here. Chunk positions come from walking the "movi" lists, so a missing or
// damaged index does not matter; a chunk that runs past the end of its list
// or of the file ends the walk. Used by one thread at a time.
class AviFile
{
public:
    // The stream header ("strh") of the video stream.
    struct StreamInfo
    {
        quint32 fccType = 0;
        quint32 fccHandler = 0;
        quint32 flags = 0;
        quint32 initialFrames = 0;
        quint32 scale = 0;
        quint32 rate = 0;
        quint32 start = 0;
        quint32 length = 0;
        quint32 suggestedBufferSize = 0;
        quint32 quality = 0;
        quint32 sampleSize = 0;
    };

    // readSample's failures.
    enum ReadError : qint64 {
        NoSuchSample = -1,
        BufferTooSmall = -2,
        ReadFailed = -3,
    };

    // False when the file cannot be opened, is not RIFF AVI or holds no video
    // stream.
    bool open(const QString &fileName);
    void close();
    bool isOpen() const { return file.isOpen(); }

    const StreamInfo &streamInfo() const { return info; }
    // The stream format ("strf") as stored.
    QByteArray format() const { return streamFormat; }
    // Frame chunks found; may differ from the header's length.
    qint64 sampleCount() const { return qint64(samples.size()); }
    qint64 largestSampleBytes() const { return largestSample; }

    // Copies frame chunk `index` into the buffer; its size in bytes, or a
    // ReadError.
    qint64 readSample(qint64 index, char *buffer, qint64 capacity);

private:
    struct Chunk
    {
        qint64 offset;
        qint64 size;
    };
    struct Range
    {
        qint64 begin;
        qint64 end;
    };

    bool readChunkHeader(qint64 offset, quint32 *id, qint64 *size);
    quint32 readFourCC(qint64 offset);
    void readHeaderList(Range range);
    void readStreamList(Range range, int streamNumber);
    void collectSamples(Range range, int depth = 0);
    bool isOwnFrameChunk(quint32 id) const;

    QFile file;
    StreamInfo info;
    QByteArray streamFormat;
    int videoStream = -1;
    std::vector<Range> movieLists;
    std::vector<Chunk> samples;
    qint64 largestSample = 0;
};
