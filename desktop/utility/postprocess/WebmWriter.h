#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <vpx/vpx_encoder.h>

// A small EBML serialiser that lays VP8 packets into a WebM file with one
// video track. Master elements are written with an unknown 8-byte size and
// patched in place when they end; SeekHead and Info are written provisionally
// by the header and rewritten in place by the footer.
//
// The whole state is one flat record of numbers (plus the file handle and the
// cue list) so that the VP8 encoder can store it in its suspend snapshot and
// continue the file later. Every number in the file is big-endian.
//
// Errors: a failed write, seek or position query, or an offset that would no
// longer fit the record's signed 32-bit fields (2 GiB), sets `failed`; from
// then on nothing more is written and every function returns false. A block
// that would pass the limit is refused (and `full` set) before any of its bytes
// is written; room for the footer's cue index is always kept, so the file can
// still be finished.
// Owned and used by one thread at a time (the encoder's).

// One key frame's entry in the cue index.
struct WebmCueEntry
{
    uint32_t time = 0;     // cluster timecode in milliseconds
    int64_t position = 0;  // absolute file offset of the Cluster the key frame opened
};

struct WebmWriterState
{
    FILE *file = nullptr;
    int64_t lastBlockTime = -1;
    uint32_t frameRateNum = 0;
    uint32_t frameRateDen = 0;
    int32_t segmentDataStart = 0;
    int32_t seekHeadPos = 0;
    int32_t infoPos = 0;
    int32_t tracksPos = 0;
    int32_t cuesPos = 0;
    int32_t clusterPos = 0;
    int32_t trackUidPos = 0;
    int32_t segmentSizePos = 0;
    int32_t clusterSizePos = 0;
    uint32_t clusterTime = 0;
    uint32_t clusterOpen = 0;
    std::vector<WebmCueEntry> cues;
    bool failed = false;  // a write, seek or position error: nothing more is written
    bool full = false;    // a block was refused at the 2 GiB limit; the footer still fits
};

namespace WebmIds {
enum : uint32_t {
    Ebml = 0x1A45DFA3,
    EbmlVersion = 0x4286,
    EbmlReadVersion = 0x42F7,
    EbmlMaxIdLength = 0x42F2,
    EbmlMaxSizeLength = 0x42F3,
    DocType = 0x4282,
    DocTypeVersion = 0x4287,
    DocTypeReadVersion = 0x4285,
    Segment = 0x18538067,
    SeekHead = 0x114D9B74,
    Seek = 0x4DBB,
    SeekId = 0x53AB,
    SeekPosition = 0x53AC,
    Info = 0x1549A966,
    TimecodeScale = 0x2AD7B1,
    Duration = 0x4489,
    MuxingApp = 0x4D80,
    WritingApp = 0x5741,
    Tracks = 0x1654AE6B,
    TrackEntry = 0xAE,
    TrackNumber = 0xD7,
    TrackUid = 0x73C5,
    TrackType = 0x83,
    CodecId = 0x86,
    Video = 0xE0,
    PixelWidth = 0xB0,
    PixelHeight = 0xBA,
    FrameRate = 0x2383E3,
    Cluster = 0x1F43B675,
    Timecode = 0xE7,
    SimpleBlock = 0xA3,
    Cues = 0x1C53BB6B,
    CuePoint = 0xBB,
    CueTime = 0xB3,
    CueTrackPositions = 0xB7,
    CueTrack = 0xF7,
    CueClusterPosition = 0xF1,
};
}

// The name written as MuxingApp and WritingApp: the VP8 encoder interface's own name.
const char *webmApplicationName();

// EBML primitives. Each returns false (and writes nothing) once the state failed.
bool writeEbmlId(WebmWriterState &state, uint32_t id);
bool writeEbmlLength(WebmWriterState &state, uint32_t length);
bool writeEbmlUnsigned(WebmWriterState &state, uint32_t id, uint32_t value);
bool writeEbmlUnsigned32(WebmWriterState &state, uint32_t id, uint32_t value);
bool writeEbmlUnsigned64(WebmWriterState &state, uint32_t id, uint64_t value);
bool writeEbmlFloat(WebmWriterState &state, uint32_t id, double value);
bool writeEbmlString(WebmWriterState &state, uint32_t id, const char *text);
bool startWebmElement(WebmWriterState &state, uint32_t id, int32_t &sizePos);
bool endWebmElement(WebmWriterState &state, int32_t sizePos);

bool writeWebmSeekElement(WebmWriterState &state, uint32_t targetId, int32_t targetPos);
bool writeWebmSeekInfo(WebmWriterState &state);
bool writeWebmFileHeader(WebmWriterState &state, const vpx_codec_enc_cfg_t &config,
                         const vpx_rational &frameRate);
bool writeWebmBlock(WebmWriterState &state, const vpx_codec_enc_cfg_t &config,
                    const vpx_codec_cx_pkt_t &packet);
bool writeWebmFileFooter(WebmWriterState &state, uint32_t trackUid);
