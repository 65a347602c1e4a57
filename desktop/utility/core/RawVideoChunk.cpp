/*
 * Turns the chunk header and the frame records into bytes and back, through plain offsets into a
 * buffer the caller supplies. Each read mirrors its write, so an offset or width changed in one
 * must change in the other. Nothing here checks lengths: the buffer must hold Size bytes of the
 * type concerned.
 */
#include "core/RawVideoChunk.h"

#include <QtEndian>

void ChunkHeader::write(uchar *out) const
{
    qToLittleEndian<quint16>(tag, out);
    // Bytes 2 and 3 lie between tag and size. They are written as zero so that the buffer's old
    // content doesn't end up in the output, and read skips them.
    qToLittleEndian<quint16>(0, out + 2);
    qToLittleEndian<quint32>(size, out + 4);
}

// Hands back whatever the bytes hold. The tag isn't compared with KeyTag or DifferenceTag here, so
// that is left to the caller.
ChunkHeader ChunkHeader::read(const uchar *in)
{
    ChunkHeader header;
    header.tag = qFromLittleEndian<quint16>(in);
    header.size = qFromLittleEndian<quint32>(in + 4);
    return header;
}

void FrameRecord::write(uchar *out) const
{
    qToLittleEndian<quint32>(payloadSize, out);
    qToLittleEndian<qint32>(intervalDelta, out + 4);
    qToLittleEndian<qint16>(cursorX, out + 8);
    qToLittleEndian<qint16>(cursorY, out + 10);
    qToLittleEndian<qint16>(regionLeft, out + 12);
    qToLittleEndian<qint16>(regionTop, out + 14);
    qToLittleEndian<qint16>(regionWidth, out + 16);
    qToLittleEndian<qint16>(regionHeight, out + 18);
    qToLittleEndian<quint16>(forceKey, out + 20);
    qToLittleEndian<quint16>(tag, out + 22);
}

FrameRecord FrameRecord::read(const uchar *in)
{
    FrameRecord record;
    record.payloadSize = qFromLittleEndian<quint32>(in);
    record.intervalDelta = qFromLittleEndian<qint32>(in + 4);
    record.cursorX = qFromLittleEndian<qint16>(in + 8);
    record.cursorY = qFromLittleEndian<qint16>(in + 10);
    record.regionLeft = qFromLittleEndian<qint16>(in + 12);
    record.regionTop = qFromLittleEndian<qint16>(in + 14);
    record.regionWidth = qFromLittleEndian<qint16>(in + 16);
    record.regionHeight = qFromLittleEndian<qint16>(in + 18);
    record.forceKey = qFromLittleEndian<quint16>(in + 20);
    record.tag = qFromLittleEndian<quint16>(in + 22);
    return record;
}

void KeyFrameRecord::write(uchar *out) const
{
    FrameRecord::write(out);
    qToLittleEndian<qint64>(syncTime, out + 24);
    qToLittleEndian<qint64>(syncTimeLessPauses, out + 32);
    qToLittleEndian<qint64>(frameIndex, out + 40);
    qToLittleEndian<qint32>(imageWidth, out + 48);
    // Offset 52 in the record is 8 + 52 = 60 from the start of the chunk, which is
    // NextKeyDistanceOffset; the two must move together.
    qToLittleEndian<quint32>(nextKeyDistance, out + 52);
}

KeyFrameRecord KeyFrameRecord::read(const uchar *in)
{
    KeyFrameRecord record;
    // The cast assigns the base part alone, and the qualified name picks the 24-byte read; a plain
    // read(in) would call this function again without end.
    static_cast<FrameRecord &>(record) = FrameRecord::read(in);
    record.syncTime = qFromLittleEndian<qint64>(in + 24);
    record.syncTimeLessPauses = qFromLittleEndian<qint64>(in + 32);
    record.frameIndex = qFromLittleEndian<qint64>(in + 40);
    record.imageWidth = qFromLittleEndian<qint32>(in + 48);
    record.nextKeyDistance = qFromLittleEndian<quint32>(in + 52);
    return record;
}
