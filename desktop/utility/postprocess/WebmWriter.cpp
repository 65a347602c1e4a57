#include "postprocess/WebmWriter.h"

#include <cstring>
#include <limits>

#include <vpx/vp8cx.h>

namespace {

constexpr int64_t maxOffset = std::numeric_limits<int32_t>::max();
constexpr uint64_t unknownSize = 0x01FFFFFFFFFFFFFFull;

// Bytes of a Cues element and of one CuePoint as the footer writes them; a
// block is accepted only when the footer still fits behind it.
constexpr int64_t cuesOverhead = 4 + 8;
constexpr int64_t cuePointBytes = 1 + 8 + (1 + 1 + 4) + 1 + 8 + 3 + (1 + 1 + 8);
// A new Cluster: ID, size and the largest Timecode element.
constexpr int64_t clusterOverhead = 4 + 8 + (1 + 1 + 4);
// SimpleBlock framing: ID, 4-byte size, track number, timecode, flags.
constexpr int64_t blockOverhead = 1 + 4 + 1 + 2 + 1;

bool fail(WebmWriterState &state)
{
    state.failed = true;
    return false;
}

bool putBytes(WebmWriterState &state, const void *data, size_t size)
{
    if (state.failed || !state.file)
        return fail(state);
    if (size && std::fwrite(data, 1, size, state.file) != size)
        return fail(state);
    return true;
}

bool putByte(WebmWriterState &state, uint8_t byte)
{
    if (state.failed || !state.file)
        return fail(state);
    if (std::fputc(byte, state.file) == EOF)
        return fail(state);
    return true;
}

bool putBigEndian(WebmWriterState &state, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        if (!putByte(state, uint8_t(value >> (8 * i))))
            return false;
    }
    return true;
}

// The current position, or -1 (and the state failed) when it cannot be told or
// no longer fits a signed 32-bit offset.
int64_t position(WebmWriterState &state)
{
    if (state.failed || !state.file)
        return -1;
    const off_t pos = ftello(state.file);
    if (pos < 0 || pos > maxOffset) {
        fail(state);
        return -1;
    }
    return pos;
}

bool seekTo(WebmWriterState &state, int64_t pos)
{
    if (state.failed || !state.file)
        return fail(state);
    if (fseeko(state.file, off_t(pos), SEEK_SET) != 0)
        return fail(state);
    return true;
}

int idBytes(uint32_t id)
{
    if (id >= 0x1000000)
        return 4;
    if (id >= 0x10000)
        return 3;
    if (id >= 0x100)
        return 2;
    return 1;
}

} // namespace

const char *webmApplicationName()
{
    return vpx_codec_iface_name(vpx_codec_vp8_cx());
}

bool writeEbmlId(WebmWriterState &state, uint32_t id)
{
    return putBigEndian(state, id, idBytes(id));
}

bool writeEbmlLength(WebmWriterState &state, uint32_t length)
{
    // Every string this writer emits is shorter than 127 bytes.
    return putByte(state, uint8_t(0x80 | (length & 0x7F)));
}

bool writeEbmlUnsigned(WebmWriterState &state, uint32_t id, uint32_t value)
{
    // The thresholds are 0x7F shifted by 7 bits per byte: 127 takes two bytes.
    int n = 4;
    if (value < 0x7F)
        n = 1;
    else if (value < 0x3F80)
        n = 2;
    else if (value < 0x1FC000)
        n = 3;
    return writeEbmlId(state, id) && putByte(state, uint8_t(0x80 | n)) && putBigEndian(state, value, n);
}

bool writeEbmlUnsigned32(WebmWriterState &state, uint32_t id, uint32_t value)
{
    return writeEbmlId(state, id) && putByte(state, 0x84) && putBigEndian(state, value, 4);
}

bool writeEbmlUnsigned64(WebmWriterState &state, uint32_t id, uint64_t value)
{
    return writeEbmlId(state, id) && putByte(state, 0x88) && putBigEndian(state, value, 8);
}

bool writeEbmlFloat(WebmWriterState &state, uint32_t id, double value)
{
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return writeEbmlId(state, id) && putByte(state, 0x88) && putBigEndian(state, bits, 8);
}

bool writeEbmlString(WebmWriterState &state, uint32_t id, const char *text)
{
    const size_t length = std::strlen(text);
    if (length >= 0x7F)
        return fail(state);
    return writeEbmlId(state, id) && writeEbmlLength(state, uint32_t(length)) && putBytes(state, text, length);
}

bool startWebmElement(WebmWriterState &state, uint32_t id, int32_t &sizePos)
{
    if (!writeEbmlId(state, id))
        return false;
    const int64_t pos = position(state);
    if (pos < 0)
        return false;
    sizePos = int32_t(pos);
    return putBigEndian(state, unknownSize, 8);
}

bool endWebmElement(WebmWriterState &state, int32_t sizePos)
{
    const int64_t end = position(state);
    if (end < 0)
        return false;
    const uint64_t size = uint64_t(end - sizePos - 8);
    return seekTo(state, sizePos) && putBigEndian(state, size | 0x0100000000000000ull, 8) && seekTo(state, end);
}

bool writeWebmSeekElement(WebmWriterState &state, uint32_t targetId, int32_t targetPos)
{
    int32_t seekSizePos = 0;
    const int k = idBytes(targetId);
    const int64_t relative = int64_t(targetPos) - state.segmentDataStart;
    return startWebmElement(state, WebmIds::Seek, seekSizePos)
        && writeEbmlId(state, WebmIds::SeekId) && putByte(state, uint8_t(0x80 | k))
        && writeEbmlId(state, targetId)
        && writeEbmlUnsigned64(state, WebmIds::SeekPosition, uint64_t(relative))
        && endWebmElement(state, seekSizePos);
}

bool writeWebmSeekInfo(WebmWriterState &state)
{
    if (state.seekHeadPos != 0) {
        if (!seekTo(state, state.seekHeadPos))
            return false;
    } else {
        const int64_t pos = position(state);
        if (pos < 0)
            return false;
        state.seekHeadPos = int32_t(pos);
    }

    int32_t seekHeadSizePos = 0;
    if (!startWebmElement(state, WebmIds::SeekHead, seekHeadSizePos)
        || !writeWebmSeekElement(state, WebmIds::Tracks, state.tracksPos)
        || !writeWebmSeekElement(state, WebmIds::Cues, state.cuesPos)
        || !writeWebmSeekElement(state, WebmIds::Info, state.infoPos)
        || !endWebmElement(state, seekHeadSizePos))
        return false;

    const int64_t frameTime = state.frameRateNum
        ? int64_t(1000) * state.frameRateDen / state.frameRateNum : 0;
    const int64_t infoPos = position(state);
    if (infoPos < 0)
        return false;
    state.infoPos = int32_t(infoPos);
    int32_t infoSizePos = 0;
    const char *name = webmApplicationName();
    return startWebmElement(state, WebmIds::Info, infoSizePos)
        && writeEbmlUnsigned(state, WebmIds::TimecodeScale, 1000000)
        && writeEbmlFloat(state, WebmIds::Duration, double(state.lastBlockTime + frameTime))
        && writeEbmlString(state, WebmIds::MuxingApp, name)
        && writeEbmlString(state, WebmIds::WritingApp, name)
        && endWebmElement(state, infoSizePos);
}

bool writeWebmFileHeader(WebmWriterState &state, const vpx_codec_enc_cfg_t &config,
                         const vpx_rational &frameRate)
{
    int32_t ebmlSizePos = 0;
    if (!startWebmElement(state, WebmIds::Ebml, ebmlSizePos)
        || !writeEbmlUnsigned(state, WebmIds::EbmlVersion, 1)
        || !writeEbmlUnsigned(state, WebmIds::EbmlReadVersion, 1)
        || !writeEbmlUnsigned(state, WebmIds::EbmlMaxIdLength, 4)
        || !writeEbmlUnsigned(state, WebmIds::EbmlMaxSizeLength, 8)
        || !writeEbmlString(state, WebmIds::DocType, "webm")
        || !writeEbmlUnsigned(state, WebmIds::DocTypeVersion, 2)
        || !writeEbmlUnsigned(state, WebmIds::DocTypeReadVersion, 2)
        || !endWebmElement(state, ebmlSizePos))
        return false;

    if (!startWebmElement(state, WebmIds::Segment, state.segmentSizePos))
        return false;
    state.segmentDataStart = state.segmentSizePos + 8;
    state.frameRateNum = uint32_t(frameRate.num);
    state.frameRateDen = uint32_t(frameRate.den);
    if (!writeWebmSeekInfo(state))
        return false;

    const int64_t tracksPos = position(state);
    if (tracksPos < 0)
        return false;
    state.tracksPos = int32_t(tracksPos);
    int32_t tracksSizePos = 0, entrySizePos = 0, videoSizePos = 0;
    if (!startWebmElement(state, WebmIds::Tracks, tracksSizePos)
        || !startWebmElement(state, WebmIds::TrackEntry, entrySizePos)
        || !writeEbmlUnsigned(state, WebmIds::TrackNumber, 1))
        return false;
    const int64_t trackUidPos = position(state);
    if (trackUidPos < 0)
        return false;
    state.trackUidPos = int32_t(trackUidPos);
    const float rate = frameRate.den ? float(frameRate.num) / float(frameRate.den) : 0.0f;
    return writeEbmlUnsigned32(state, WebmIds::TrackUid, 0)
        && writeEbmlUnsigned(state, WebmIds::TrackType, 1)
        && writeEbmlString(state, WebmIds::CodecId, "V_VP8")
        && startWebmElement(state, WebmIds::Video, videoSizePos)
        && writeEbmlUnsigned(state, WebmIds::PixelWidth, config.g_w)
        && writeEbmlUnsigned(state, WebmIds::PixelHeight, config.g_h)
        && writeEbmlFloat(state, WebmIds::FrameRate, double(rate))
        && endWebmElement(state, videoSizePos)
        && endWebmElement(state, entrySizePos)
        && endWebmElement(state, tracksSizePos);
}

bool writeWebmBlock(WebmWriterState &state, const vpx_codec_enc_cfg_t &config,
                    const vpx_codec_cx_pkt_t &packet)
{
    if (state.failed || config.g_timebase.den == 0)
        return fail(state);
    const auto &frame = packet.data.frame;
    // The SimpleBlock's size field holds 28 bits.
    if (frame.sz + 4 >= 0x0FFFFFFF)
        return fail(state);

    int64_t blockTimeMs = int64_t(frame.pts) * config.g_timebase.num * 1000 / config.g_timebase.den;
    if (blockTimeMs <= state.lastBlockTime)
        blockTimeMs = state.lastBlockTime + 1;
    const bool keyFrame = (frame.flags & VPX_FRAME_IS_KEY) != 0;
    const int64_t delta = blockTimeMs - int64_t(state.clusterTime);
    const bool newCluster = !state.clusterOpen || keyFrame || delta > 32767 || delta < 0;

    // Refuse before writing anything when the block, and the footer behind it,
    // would pass the offsets the state can hold.
    const int64_t pos = position(state);
    if (pos < 0)
        return false;
    const int64_t cueCount = int64_t(state.cues.size()) + (newCluster && keyFrame ? 1 : 0);
    const int64_t needed = (newCluster ? clusterOverhead : 0) + blockOverhead + int64_t(frame.sz)
        + cuesOverhead + cueCount * cuePointBytes;
    if (pos + needed > maxOffset) {
        state.full = true;
        return false;
    }

    state.lastBlockTime = blockTimeMs;
    uint16_t relative = uint16_t(delta & 0xFFFF);
    if (newCluster) {
        if (state.clusterOpen && !endWebmElement(state, state.clusterSizePos))
            return false;
        relative = 0;
        state.clusterOpen = 1;
        state.clusterTime = uint32_t(blockTimeMs);
        state.clusterPos = int32_t(pos);
        if (!startWebmElement(state, WebmIds::Cluster, state.clusterSizePos)
            || !writeEbmlUnsigned(state, WebmIds::Timecode, state.clusterTime))
            return false;
        if (keyFrame)
            state.cues.push_back({state.clusterTime, state.clusterPos});
    }

    uint8_t flags = keyFrame ? 0x80 : 0x00;
    if (frame.flags & VPX_FRAME_IS_INVISIBLE)
        flags |= 0x08;
    return putByte(state, uint8_t(WebmIds::SimpleBlock))
        && putBigEndian(state, uint32_t(frame.sz + 4) | 0x10000000u, 4)
        && putByte(state, 0x81)
        && putBigEndian(state, relative, 2)
        && putByte(state, flags)
        && putBytes(state, frame.buf, frame.sz);
}

bool writeWebmFileFooter(WebmWriterState &state, uint32_t trackUid)
{
    if (state.clusterOpen) {
        if (!endWebmElement(state, state.clusterSizePos))
            return false;
        state.clusterOpen = 0;
    }

    const int64_t cuesPos = position(state);
    if (cuesPos < 0)
        return false;
    state.cuesPos = int32_t(cuesPos);
    int32_t cuesSizePos = 0;
    if (!startWebmElement(state, WebmIds::Cues, cuesSizePos))
        return false;
    for (const WebmCueEntry &cue : state.cues) {
        int32_t pointSizePos = 0, positionsSizePos = 0;
        if (!startWebmElement(state, WebmIds::CuePoint, pointSizePos)
            || !writeEbmlUnsigned(state, WebmIds::CueTime, cue.time)
            || !startWebmElement(state, WebmIds::CueTrackPositions, positionsSizePos)
            || !writeEbmlUnsigned(state, WebmIds::CueTrack, 1)
            || !writeEbmlUnsigned64(state, WebmIds::CueClusterPosition,
                                    uint64_t(cue.position - state.segmentDataStart))
            || !endWebmElement(state, positionsSizePos)
            || !endWebmElement(state, pointSizePos))
            return false;
    }
    if (!endWebmElement(state, cuesSizePos) || !endWebmElement(state, state.segmentSizePos))
        return false;

    const int64_t end = position(state);
    if (end < 0 || !writeWebmSeekInfo(state))
        return false;
    return seekTo(state, state.trackUidPos)
        && writeEbmlUnsigned32(state, WebmIds::TrackUid, trackUid)
        && seekTo(state, end)
        && (std::fflush(state.file) == 0 || fail(state));
}
