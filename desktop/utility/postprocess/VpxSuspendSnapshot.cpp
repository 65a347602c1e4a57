/*
 * Turns the state of a suspended encoding run into a fixed-size little-endian byte block and back,
 * and judges whether a block read back can belong to a real run. On the way out, capture() copies
 * the writer and encoder settings and toBytes() lays them out; the cue list travels separately
 * through cuesToBytes(). On the way in, fromBytes() tests nothing but the length, so
 * implausibility() and cueImplausibility() have to pass before restoreWriter() and restoreConfig()
 * put the values to use. Both checks return an empty string for acceptance and otherwise name what
 * was wrong.
 */
#include "postprocess/VpxSuspendSnapshot.h"

#include <QtEndian>

#include <cstring>

namespace {

// Writer fields are addressed relative to this offset and begin 8 bytes after it, so lastBlockTime
// sits at byte 16 of the block. Bytes 4 to 15 are not assigned and stay zero.
constexpr int writerOffset = 8;
// The 59 configuration words run from here to byte 88 + 4 * 59 = 324.
constexpr int configOffset = 88;
// Fixed parts of the header the writer lays out: the EBML header is 43 bytes,
// a SeekHead 96, Tracks and TrackEntry starts 12 and 9, TrackNumber 3.
constexpr int32_t segmentSizePosExpected = 47;
constexpr int32_t seekHeadBytes = 96;
constexpr int32_t trackUidAfterTracks = 12 + 9 + 3;

// Indices of the stored configuration words.
enum ConfigWord {
    // The order is part of the stored format: inserting or moving an entry shifts the words after
    // it, and snapshots already on disk would be misread. The layer arrays take several slots
    // each: five bit rates from index 32, five decimators from 37, the periodicity at 42 and
    // sixteen layer ids from 43.
    Usage = 0, Threads, Profile, Width, Height, TimebaseNum, TimebaseDen, ErrorResilient, Pass,
    LagInFrames, DropframeThresh, ResizeAllowed, ResizeUpThresh, ResizeDownThresh, EndUsage,
    StatsBuffer, StatsSize, TargetBitrate, MinQuantizer, MaxQuantizer, UndershootPct,
    OvershootPct, BufSize, BufInitialSize, BufOptimalSize, VbrBiasPct, VbrMinsectionPct,
    VbrMaxsectionPct, KfMode, KfMinDist, KfMaxDist, TsNumberLayers, TsTargetBitrate,
    TsRateDecimator = TsTargetBitrate + 5, TsPeriodicity = TsRateDecimator + 5, TsLayerId,
    WordCount = TsLayerId + 16,
};
static_assert(WordCount == VpxSuspendSnapshot::configWordCount);
// The copy loops below index five layers and sixteen ids, so libvpx's own arrays must be at least
// that long.
static_assert(VPX_TS_MAX_LAYERS >= 5 && VPX_TS_MAX_PERIODICITY >= 16);

// Does no bounds check: the array must already reach offset + 4. The explicit byte order keeps the
// block the same on every host.
void put32(QByteArray &bytes, int offset, uint32_t value)
{
    qToLittleEndian<quint32>(value, bytes.data() + offset);
}

void put64(QByteArray &bytes, int offset, uint64_t value)
{
    qToLittleEndian<quint64>(value, bytes.data() + offset);
}

uint32_t get32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

uint64_t get64(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint64>(bytes.constData() + offset);
}

// Length of the header part between infoPos and tracksPos. The application name counts twice, each
// time with three bytes in front: a 10-character name gives 12 + 7 + 11 + 2 * 13 = 56. Because the
// current name is used, a snapshot written under a name of another length fails the header check.
int32_t infoBytes()
{
    const int32_t nameLength = int32_t(std::strlen(webmApplicationName()));
    return 12 + 7 + 11 + 2 * (3 + nameLength);
}

} // namespace

// The file handle, the failed flag and the cues are left out on purpose of the copy: only the
// number of cues is recorded, to be compared with the separately stored list later.
VpxSuspendSnapshot VpxSuspendSnapshot::capture(uint32_t frameCount, const WebmWriterState &state,
                                               const vpx_codec_enc_cfg_t &config)
{
    VpxSuspendSnapshot snapshot;
    snapshot.frameCount = frameCount;
    WebmWriterState &w = snapshot.writer;
    w.lastBlockTime = state.lastBlockTime;
    w.frameRateNum = state.frameRateNum;
    w.frameRateDen = state.frameRateDen;
    w.segmentDataStart = state.segmentDataStart;
    w.seekHeadPos = state.seekHeadPos;
    w.infoPos = state.infoPos;
    w.tracksPos = state.tracksPos;
    w.cuesPos = state.cuesPos;
    w.clusterPos = state.clusterPos;
    w.trackUidPos = state.trackUidPos;
    w.segmentSizePos = state.segmentSizePos;
    w.clusterSizePos = state.clusterSizePos;
    w.clusterTime = state.clusterTime;
    w.clusterOpen = state.clusterOpen;
    snapshot.cueCount = uint32_t(state.cues.size());
    snapshot.configWords = configToWords(config);
    return snapshot;
}

QByteArray VpxSuspendSnapshot::toBytes() const
{
    QByteArray bytes(byteSize, '\0');
    put32(bytes, 0, frameCount);
    const int o = writerOffset;
    const WebmWriterState &w = writer;
    // Signed values pass through unsigned ones bit for bit, so the -1 that stands for "no block
    // yet" comes back as -1.
    put64(bytes, o + 8, uint64_t(w.lastBlockTime));
    put32(bytes, o + 16, w.frameRateNum);
    put32(bytes, o + 20, w.frameRateDen);
    put32(bytes, o + 24, uint32_t(w.segmentDataStart));
    put32(bytes, o + 28, uint32_t(w.seekHeadPos));
    put32(bytes, o + 32, uint32_t(w.infoPos));
    put32(bytes, o + 36, uint32_t(w.tracksPos));
    put32(bytes, o + 40, uint32_t(w.cuesPos));
    put32(bytes, o + 44, uint32_t(w.clusterPos));
    put32(bytes, o + 48, uint32_t(w.trackUidPos));
    put32(bytes, o + 52, uint32_t(w.segmentSizePos));
    put32(bytes, o + 56, uint32_t(w.clusterSizePos));
    put32(bytes, o + 60, w.clusterTime);
    put32(bytes, o + 64, w.clusterOpen);
    put32(bytes, cueCountOffset, cueCount);
    for (int i = 0; i < configWordCount; ++i)
        put32(bytes, configOffset + 4 * i, configWords[size_t(i)]);
    return bytes;
}

// On a wrong length nothing is changed. On success the fields hold whatever the bytes said, still
// unchecked.
bool VpxSuspendSnapshot::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() != byteSize)
        return false;
    frameCount = get32(bytes, 0);
    const int o = writerOffset;
    WebmWriterState &w = writer;
    w.lastBlockTime = int64_t(get64(bytes, o + 8));
    w.frameRateNum = get32(bytes, o + 16);
    w.frameRateDen = get32(bytes, o + 20);
    w.segmentDataStart = int32_t(get32(bytes, o + 24));
    w.seekHeadPos = int32_t(get32(bytes, o + 28));
    w.infoPos = int32_t(get32(bytes, o + 32));
    w.tracksPos = int32_t(get32(bytes, o + 36));
    w.cuesPos = int32_t(get32(bytes, o + 40));
    w.clusterPos = int32_t(get32(bytes, o + 44));
    w.trackUidPos = int32_t(get32(bytes, o + 48));
    w.segmentSizePos = int32_t(get32(bytes, o + 52));
    w.clusterSizePos = int32_t(get32(bytes, o + 56));
    w.clusterTime = get32(bytes, o + 60);
    w.clusterOpen = get32(bytes, o + 64);
    cueCount = get32(bytes, cueCountOffset);
    for (int i = 0; i < configWordCount; ++i)
        configWords[size_t(i)] = get32(bytes, configOffset + 4 * i);
    return true;
}

// Overwrites the writer's state but keeps the caller's open file and cue list, neither of which
// the snapshot carries. They must be taken out before the assignment, which would replace both.
void VpxSuspendSnapshot::restoreWriter(WebmWriterState &state) const
{
    FILE *file = state.file;
    std::vector<WebmCueEntry> cues = std::move(state.cues);
    state = writer;
    state.file = file;
    state.cues = std::move(cues);
    state.failed = false;
}

std::array<uint32_t, VpxSuspendSnapshot::configWordCount>
VpxSuspendSnapshot::configToWords(const vpx_codec_enc_cfg_t &c)
{
    std::array<uint32_t, configWordCount> w{};
    w[Usage] = c.g_usage;
    w[Threads] = c.g_threads;
    w[Profile] = c.g_profile;
    w[Width] = c.g_w;
    w[Height] = c.g_h;
    w[TimebaseNum] = uint32_t(c.g_timebase.num);
    w[TimebaseDen] = uint32_t(c.g_timebase.den);
    w[ErrorResilient] = c.g_error_resilient;
    w[Pass] = uint32_t(c.g_pass);
    w[LagInFrames] = c.g_lag_in_frames;
    w[DropframeThresh] = c.rc_dropframe_thresh;
    w[ResizeAllowed] = c.rc_resize_allowed;
    w[ResizeUpThresh] = c.rc_resize_up_thresh;
    w[ResizeDownThresh] = c.rc_resize_down_thresh;
    w[EndUsage] = uint32_t(c.rc_end_usage);
    // A pointer has no meaning in a later process, so the statistics buffer is stored as zero and
    // restored as null.
    w[StatsBuffer] = 0;
    w[StatsSize] = 0;
    w[TargetBitrate] = c.rc_target_bitrate;
    w[MinQuantizer] = c.rc_min_quantizer;
    w[MaxQuantizer] = c.rc_max_quantizer;
    w[UndershootPct] = c.rc_undershoot_pct;
    w[OvershootPct] = c.rc_overshoot_pct;
    w[BufSize] = c.rc_buf_sz;
    w[BufInitialSize] = c.rc_buf_initial_sz;
    w[BufOptimalSize] = c.rc_buf_optimal_sz;
    w[VbrBiasPct] = c.rc_2pass_vbr_bias_pct;
    w[VbrMinsectionPct] = c.rc_2pass_vbr_minsection_pct;
    w[VbrMaxsectionPct] = c.rc_2pass_vbr_maxsection_pct;
    w[KfMode] = uint32_t(c.kf_mode);
    w[KfMinDist] = c.kf_min_dist;
    w[KfMaxDist] = c.kf_max_dist;
    w[TsNumberLayers] = c.ts_number_layers;
    for (int i = 0; i < 5; ++i) {
        w[size_t(TsTargetBitrate + i)] = c.ts_target_bitrate[i];
        w[size_t(TsRateDecimator + i)] = c.ts_rate_decimator[i];
    }
    w[TsPeriodicity] = c.ts_periodicity;
    for (int i = 0; i < 16; ++i)
        w[size_t(TsLayerId + i)] = c.ts_layer_id[i];
    return w;
}

// Sets just the fields that have a stored word; any other field of c keeps its value, so c should
// already hold a valid configuration.
void VpxSuspendSnapshot::restoreConfig(vpx_codec_enc_cfg_t &c) const
{
    const auto &w = configWords;
    c.g_usage = w[Usage];
    c.g_threads = w[Threads];
    c.g_profile = w[Profile];
    c.g_w = w[Width];
    c.g_h = w[Height];
    c.g_timebase.num = int(w[TimebaseNum]);
    c.g_timebase.den = int(w[TimebaseDen]);
    c.g_error_resilient = w[ErrorResilient];
    c.g_pass = vpx_enc_pass(w[Pass]);
    c.g_lag_in_frames = w[LagInFrames];
    c.rc_dropframe_thresh = w[DropframeThresh];
    c.rc_resize_allowed = w[ResizeAllowed];
    c.rc_resize_up_thresh = w[ResizeUpThresh];
    c.rc_resize_down_thresh = w[ResizeDownThresh];
    c.rc_end_usage = vpx_rc_mode(w[EndUsage]);
    c.rc_twopass_stats_in = {nullptr, 0};
    c.rc_target_bitrate = w[TargetBitrate];
    c.rc_min_quantizer = w[MinQuantizer];
    c.rc_max_quantizer = w[MaxQuantizer];
    c.rc_undershoot_pct = w[UndershootPct];
    c.rc_overshoot_pct = w[OvershootPct];
    c.rc_buf_sz = w[BufSize];
    c.rc_buf_initial_sz = w[BufInitialSize];
    c.rc_buf_optimal_sz = w[BufOptimalSize];
    c.rc_2pass_vbr_bias_pct = w[VbrBiasPct];
    c.rc_2pass_vbr_minsection_pct = w[VbrMinsectionPct];
    c.rc_2pass_vbr_maxsection_pct = w[VbrMaxsectionPct];
    c.kf_mode = vpx_kf_mode(w[KfMode]);
    c.kf_min_dist = w[KfMinDist];
    c.kf_max_dist = w[KfMaxDist];
    c.ts_number_layers = w[TsNumberLayers];
    for (int i = 0; i < 5; ++i) {
        c.ts_target_bitrate[i] = w[size_t(TsTargetBitrate + i)];
        c.ts_rate_decimator[i] = w[size_t(TsRateDecimator + i)];
    }
    c.ts_periodicity = w[TsPeriodicity];
    for (int i = 0; i < 16; ++i)
        c.ts_layer_id[i] = w[size_t(TsLayerId + i)];
}

// snapshotPos is the file position the stored offsets must lie before. The checks build on each
// other: later ones compare against values that earlier ones have accepted.
QString VpxSuspendSnapshot::implausibility(int64_t snapshotPos) const
{
    const auto &c = configWords;
    // I420 stores colour at half width and height, hence the even sizes: 1280x720 passes, 1279x720
    // does not.
    if (c[Width] < 2 || c[Width] > 16384 || c[Width] % 2 || c[Height] < 2 || c[Height] > 16384
        || c[Height] % 2)
        return QStringLiteral("frame size %1x%2").arg(c[Width]).arg(c[Height]);
    // One tick is one frame, so the denominator is the frame rate, here 1 to 1000.
    if (c[TimebaseNum] != 1 || c[TimebaseDen] < 1 || c[TimebaseDen] > 1000)
        return QStringLiteral("time base %1/%2").arg(c[TimebaseNum]).arg(c[TimebaseDen]);
    if (c[Threads] < 1 || c[Threads] > 64 || c[Pass] != VPX_RC_ONE_PASS || c[LagInFrames] > 25
        || c[StatsBuffer] || c[StatsSize] || c[TsNumberLayers] != 1 || c[EndUsage] > VPX_Q)
        return QStringLiteral("encoder configuration");
    if (c[TargetBitrate] < 1 || c[TargetBitrate] > 1000000)
        return QStringLiteral("bit rate %1").arg(c[TargetBitrate]);
    if (c[MinQuantizer] > c[MaxQuantizer] || c[MaxQuantizer] > 63 || c[KfMode] > VPX_KF_AUTO
        || c[KfMinDist] > c[KfMaxDist])
        return QStringLiteral("quantisers or key-frame distance");

    const WebmWriterState &w = writer;
    // Writer positions are kept in 32 bits, so a larger file could not be described by them.
    if (snapshotPos <= 0 || snapshotPos > INT32_MAX)
        return QStringLiteral("file size");
    // The rate is stored twice and must agree: a time base of 1/25 needs a writer rate of 25/1.
    if (w.frameRateNum != c[TimebaseDen] || w.frameRateDen != 1)
        return QStringLiteral("frame rate %1/%2").arg(w.frameRateNum).arg(w.frameRateDen);
    // The header has a fixed layout, so each position follows from the one before: size field at
    // 47, data and SeekHead at 55, Info at 55 + 96 = 151. Short-circuiting means each sum starts
    // from a value already confirmed. The cue position must still be 0, since cues are not yet
    // written in an unfinished file.
    if (w.segmentSizePos != segmentSizePosExpected || w.segmentDataStart != w.segmentSizePos + 8
        || w.seekHeadPos != w.segmentDataStart || w.infoPos != w.seekHeadPos + seekHeadBytes
        || w.tracksPos != w.infoPos + infoBytes() || w.trackUidPos != w.tracksPos + trackUidAfterTracks
        || w.cuesPos != 0 || w.trackUidPos >= snapshotPos)
        return QStringLiteral("header positions");
    if (frameCount > uint32_t(INT32_MAX) || cueCount > frameCount)
        return QStringLiteral("frame count %1, cue count %2").arg(frameCount).arg(cueCount);
    // Without frames no block or open cluster may exist. The cue count is then 0 too, as it was
    // just limited by the frame count.
    if (frameCount == 0) {
        if (w.lastBlockTime != -1 || w.clusterOpen != 0)
            return QStringLiteral("blocks without frames");
        return {};
    }
    // Once there are frames, a cluster must be open. Its size field follows the 4-byte element ID
    // and takes 8 bytes, which must end at or before snapshotPos; the cluster cannot start later
    // than its last block.
    if (w.lastBlockTime < 0 || w.clusterOpen != 1 || w.clusterPos <= w.trackUidPos
        || w.clusterSizePos != w.clusterPos + 4 || w.clusterSizePos + 8 > snapshotPos
        || int64_t(w.clusterTime) > w.lastBlockTime)
        return QStringLiteral("cluster position or time");
    return {};
}

// Relies on writer positions that implausibility() has accepted. Cues must rise strictly in both
// position and time, from behind the track header up to the open cluster and the last block.
QString VpxSuspendSnapshot::cueImplausibility(const std::vector<WebmCueEntry> &cues) const
{
    if (cues.size() != cueCount)
        return QStringLiteral("cue count");
    int64_t previousPos = writer.trackUidPos;
    // Lets the first cue have time 0, while a second cue at time 0 is refused.
    int64_t previousTime = -1;
    for (const WebmCueEntry &cue : cues) {
        if (cue.position <= previousPos || cue.position > writer.clusterPos
            || int64_t(cue.time) <= previousTime || int64_t(cue.time) > writer.lastBlockTime)
            return QStringLiteral("cue entry");
        previousPos = cue.position;
        previousTime = cue.time;
    }
    return {};
}

QByteArray VpxSuspendSnapshot::cuesToBytes(const std::vector<WebmCueEntry> &cues)
{
    QByteArray bytes(qsizetype(cues.size()) * cueEntrySize, '\0');
    for (size_t i = 0; i < cues.size(); ++i) {
        const int o = int(i) * cueEntrySize;
        put32(bytes, o, cues[i].time);
        // The position starts 8 bytes into the entry; bytes 4 to 7 stay zero.
        put64(bytes, o + 8, uint64_t(cues[i].position));
    }
    return bytes;
}

std::vector<WebmCueEntry> VpxSuspendSnapshot::cuesFromBytes(const QByteArray &bytes)
{
    // The division drops an incomplete entry at the end. A list that comes out too short is caught
    // by the count comparison in cueImplausibility().
    std::vector<WebmCueEntry> cues(size_t(bytes.size() / cueEntrySize));
    for (size_t i = 0; i < cues.size(); ++i) {
        const int o = int(i) * cueEntrySize;
        cues[i].time = get32(bytes, o);
        cues[i].position = int64_t(get64(bytes, o + 8));
    }
    return cues;
}
