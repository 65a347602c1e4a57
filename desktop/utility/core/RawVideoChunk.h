#pragma once

#include <QtGlobal>

// The records of one frame chunk of the raw video file. Each is written and
// read field by field, little-endian, at fixed offsets.

// 8 bytes before every chunk.
struct ChunkHeader
{
    static constexpr int Size = 8;
    static constexpr quint16 KeyTag = 0xCEEF;
    static constexpr quint16 DifferenceTag = 0xFEED;

    quint16 tag = 0;
    // Bytes of the chunk after this header: record plus payload.
    quint32 size = 0;

    void write(uchar *out) const;
    static ChunkHeader read(const uchar *in);
};

// 24 bytes: the record of a difference frame and the start of a key frame's.
struct FrameRecord
{
    static constexpr int Size = 24;

    quint32 payloadSize = 0;
    // interval - nominal interval, microseconds.
    qint32 intervalDelta = 0;
    qint16 cursorX = 0;
    qint16 cursorY = 0;
    qint16 regionLeft = 0;
    qint16 regionTop = 0;
    qint16 regionWidth = 0;
    qint16 regionHeight = 0;
    quint16 forceKey = 0;
    quint16 tag = 0;

    void write(uchar *out) const;
    static FrameRecord read(const uchar *in);
};

// 56 bytes: a key frame's record.
struct KeyFrameRecord : FrameRecord
{
    static constexpr int Size = 56;
    // Where nextKeyDistance lies from the start of the chunk (header included).
    static constexpr int NextKeyDistanceOffset = ChunkHeader::Size + 52;

    qint64 syncTime = 0; // microseconds: the intervals of all earlier frames
    qint64 syncTimeLessPauses = 0;
    qint64 frameIndex = 0;
    qint32 imageWidth = 0;
    // Bytes from the start of this chunk to the next key chunk (or the end of
    // the file); 0 until the writer links it.
    quint32 nextKeyDistance = 0;

    void write(uchar *out) const;
    static KeyFrameRecord read(const uchar *in);
};
