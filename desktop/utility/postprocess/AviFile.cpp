/*
 * Indexes the video frames of an AVI file so that they can be read one by one by number. Opening
 * walks the RIFF parts, takes the first video stream's header and format from the header list, and
 * notes where the movie lists lie. Those lists are scanned afterwards, and the place and size of
 * each chunk belonging to that stream are stored. Reading a frame is then one seek and one read.
 * The helpers share the file's position, so each header read seeks explicitly, and closing resets
 * everything gathered.
 */
#include "postprocess/AviFile.h"

#include <QtEndian>

namespace {

constexpr quint32 fourCC(const char (&text)[5])
{
    // The first letter lands in the lowest byte, just as a little-endian read of the same four
    // bytes from the file does, so the two compare as plain numbers.
    return quint32(uchar(text[0])) | quint32(uchar(text[1])) << 8 | quint32(uchar(text[2])) << 16
           | quint32(uchar(text[3])) << 24;
}

constexpr quint32 Riff = fourCC("RIFF");
constexpr quint32 List = fourCC("LIST");
constexpr quint32 Avi = fourCC("AVI ");
constexpr quint32 Avix = fourCC("AVIX");
constexpr quint32 HeaderList = fourCC("hdrl");
constexpr quint32 StreamList = fourCC("strl");
constexpr quint32 StreamHeader = fourCC("strh");
constexpr quint32 StreamFormat = fourCC("strf");
constexpr quint32 MovieList = fourCC("movi");
constexpr quint32 RecordList = fourCC("rec ");
constexpr quint32 VideoStreamType = fourCC("vids");
constexpr int StreamHeaderBytes = 48; // up to and including dwSampleSize
// A stream format larger than this is not a video frame format.
constexpr qint64 MaxStreamFormatBytes = 1 << 20;
// How deeply "rec " lists inside a "movi" list are followed.
constexpr int MaxRecordListDepth = 4;

qint64 padded(qint64 size)
{
    // RIFF chunks start at even offsets; a chunk of 5 bytes is followed by one filler byte that
    // its size does not count.
    return size + (size & 1);
}

} // namespace

bool AviFile::open(const QString &fileName)
{
    // Drops the results of an earlier file, so a failed open leaves the object empty.
    close();
    file.setFileName(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 fileSize = file.size();
    quint32 id = 0;
    qint64 size = 0;
    if (!readChunkHeader(0, &id, &size) || id != Riff || readFourCC(8) != Avi) {
        close();
        return false;
    }
    // The first part, then any OpenDML continuation parts behind it. A part
    // whose size was never written (an unfinished file) runs to the end.
    qint64 offset = 0;
    bool first = true;
    while (readChunkHeader(offset, &id, &size) && id == Riff) {
        const quint32 form = readFourCC(offset + 8);
        if (form != (first ? Avi : Avix))
            break;
        // The size does not count the 8 bytes of id and size themselves: a part at offset 0 with
        // size 1000 ends at 1008.
        const qint64 end = (size == 0 || offset + 8 + size > fileSize) ? fileSize : offset + 8 + size;
        // The chunks begin 12 bytes in, behind the id, the size and the form type.
        for (qint64 pos = offset + 12; pos + 8 <= end && readChunkHeader(pos, &id, &size);
             pos += 8 + padded(size)) {
            // A list cut short by the end of the file still counts up to there.
            const qint64 chunkEnd = qMin(pos + 8 + size, end);
            if (id == List && size >= 4) {
                const quint32 listType = readFourCC(pos + 8);
                if (listType == HeaderList && first)
                    readHeaderList({pos + 12, chunkEnd});
                else if (listType == MovieList)
                    movieLists.push_back({pos + 12, chunkEnd});
            }
            if (pos + 8 + size >= end)
                break;
        }
        first = false;
        // The end lies at least 8 bytes behind the offset, since the part's header could be read,
        // so the loop moves on even when the part is damaged.
        offset = end + (end & 1);
    }
    if (videoStream < 0) {
        close();
        return false;
    }
    // Frames are collected only now because recognising them takes the video stream's number,
    // which the header list supplies.
    for (const Range &range : movieLists)
        collectSamples(range);
    return true;
}

void AviFile::close()
{
    file.close();
    info = StreamInfo();
    streamFormat.clear();
    videoStream = -1;
    movieLists.clear();
    samples.clear();
    largestSample = 0;
}

qint64 AviFile::readSample(qint64 index, char *buffer, qint64 capacity)
{
    if (index < 0 || index >= sampleCount())
        return NoSuchSample;
    const Chunk &chunk = samples[size_t(index)];
    // Checked before anything is read, so the buffer is untouched in this case. A stored chunk of
    // size 0 is a valid sample and returns 0.
    if (chunk.size > capacity)
        return BufferTooSmall;
    if (!file.seek(chunk.offset) || file.read(buffer, chunk.size) != chunk.size)
        return ReadFailed;
    return chunk.size;
}

// On success the file stands at the chunk's first data byte, and readStreamList reads on from
// there without a seek of its own.
bool AviFile::readChunkHeader(qint64 offset, quint32 *id, qint64 *size)
{
    uchar header[8];
    if (!file.seek(offset) || file.read(reinterpret_cast<char *>(header), 8) != 8)
        return false;
    *id = qFromLittleEndian<quint32>(header);
    *size = qFromLittleEndian<quint32>(header + 4);
    return true;
}

quint32 AviFile::readFourCC(qint64 offset)
{
    uchar bytes[4];
    if (!file.seek(offset) || file.read(reinterpret_cast<char *>(bytes), 4) != 4)
        return 0;
    return qFromLittleEndian<quint32>(bytes);
}

void AviFile::readHeaderList(Range range)
{
    int streamNumber = 0;
    quint32 id = 0;
    qint64 size = 0;
    for (qint64 pos = range.begin; readChunkHeader(pos, &id, &size) && pos + 8 + size <= range.end;
         pos += 8 + padded(size)) {
        if (id == List && size >= 4 && readFourCC(pos + 8) == StreamList) {
            if (videoStream < 0)
                readStreamList({pos + 12, pos + 8 + size}, streamNumber);
            // Streams of other types count too, because chunk ids use a stream's place among all
            // of them. With sound first and video second the number is 1, and the frames are named
            // "01dc" or "01db".
            ++streamNumber;
        }
    }
}

void AviFile::readStreamList(Range range, int streamNumber)
{
    StreamInfo header;
    bool haveHeader = false;
    QByteArray format;
    quint32 id = 0;
    qint64 size = 0;
    for (qint64 pos = range.begin; readChunkHeader(pos, &id, &size) && pos + 8 + size <= range.end;
         pos += 8 + padded(size)) {
        if (id == StreamHeader && size >= StreamHeaderBytes) {
            // Reads only the fields needed; a longer header is skipped by the loop, which seeks by
            // the chunk's stated size.
            const QByteArray bytes = file.read(StreamHeaderBytes);
            if (bytes.size() != StreamHeaderBytes)
                return;
            const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
            header.fccType = qFromLittleEndian<quint32>(p);
            header.fccHandler = qFromLittleEndian<quint32>(p + 4);
            header.flags = qFromLittleEndian<quint32>(p + 8);
            // p + 12: priority and language, not used
            header.initialFrames = qFromLittleEndian<quint32>(p + 16);
            header.scale = qFromLittleEndian<quint32>(p + 20);
            header.rate = qFromLittleEndian<quint32>(p + 24);
            header.start = qFromLittleEndian<quint32>(p + 28);
            header.length = qFromLittleEndian<quint32>(p + 32);
            header.suggestedBufferSize = qFromLittleEndian<quint32>(p + 36);
            header.quality = qFromLittleEndian<quint32>(p + 40);
            header.sampleSize = qFromLittleEndian<quint32>(p + 44);
            haveHeader = true;
        } else if (id == StreamFormat && size <= MaxStreamFormatBytes) {
            format = file.read(size);
        }
    }
    // The members are set only after the whole list is read, so the header and the format may come
    // in either order and another stream type leaves no trace.
    if (haveHeader && header.fccType == VideoStreamType) {
        videoStream = streamNumber;
        info = header;
        streamFormat = format;
    }
}

bool AviFile::isOwnFrameChunk(quint32 id) const
{
    // "NNdb" (uncompressed) or "NNdc" (compressed), NN the stream number.
    const char c0 = char(id & 0xFF), c1 = char((id >> 8) & 0xFF);
    const char t0 = char((id >> 16) & 0xFF), t1 = char((id >> 24) & 0xFF);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9' || t0 != 'd' || (t1 != 'b' && t1 != 'c'))
        return false;
    // The digits are decimal: '1' and '2' give stream 12.
    return (c0 - '0') * 10 + (c1 - '0') == videoStream;
}

void AviFile::collectSamples(Range range, int depth)
{
    quint32 id = 0;
    qint64 size = 0;
    for (qint64 pos = range.begin; readChunkHeader(pos, &id, &size); pos += 8 + padded(size)) {
        // Sizes are 32-bit values held in 64 bits, so this sum does not wrap for a huge stated
        // size.
        if (pos + 8 + size > range.end)
            break; // cut short: the file ends inside this chunk
        if (id == List && size >= 4 && readFourCC(pos + 8) == RecordList) {
            // "rec " lists group a frame with its sound; they never nest
            // deeply, and a file that nests them without end must not
            // exhaust the stack.
            if (depth < MaxRecordListDepth)
                collectSamples({pos + 12, pos + 8 + size}, depth + 1);
        } else if (isOwnFrameChunk(id)) {
            // Only the position behind the chunk header and the size are kept, not the picture.
            // The order of the chunks in the file becomes the sample numbering.
            samples.push_back({pos + 8, size});
            largestSample = qMax(largestSample, size);
        }
    }
}
