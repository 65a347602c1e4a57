#pragma once

#include "postprocess/WebmWriter.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

#include <vpx/vpx_encoder.h>

// The 328-byte record with which a suspended VP8 encode is continued later:
// the frame count, the WebM writer's numbers and the encoder configuration as
// 59 little-endian 32-bit words. Appended to the unfinished video file and
// kept, with the cue list, in the ".state" side file. Written and read field
// by field; pointer fields are stored as 0. Plain value, no thread affinity.
class VpxSuspendSnapshot
{
public:
    static constexpr int byteSize = 328;
    static constexpr int cueCountOffset = 80;
    static constexpr int configWordCount = 59;
    static constexpr int cueEntrySize = 16;

    uint32_t frameCount = 0;
    WebmWriterState writer;  // numbers only: no file, no cues
    uint32_t cueCount = 0;   // 0 in the copy inside the video file
    std::array<uint32_t, configWordCount> configWords{};

    static VpxSuspendSnapshot capture(uint32_t frameCount, const WebmWriterState &state,
                                      const vpx_codec_enc_cfg_t &config);

    QByteArray toBytes() const;
    // Needs exactly byteSize bytes; anything else gives false.
    bool fromBytes(const QByteArray &bytes);

    // Copies the writer's numbers into state, keeping its file and cues.
    void restoreWriter(WebmWriterState &state) const;
    // Overlays the stored words on config (which should hold the defaults).
    void restoreConfig(vpx_codec_enc_cfg_t &config) const;

    static std::array<uint32_t, configWordCount> configToWords(const vpx_codec_enc_cfg_t &config);

    // Why the snapshot cannot describe a file whose snapshot begins at
    // snapshotPos, or an empty text when it can.
    QString implausibility(int64_t snapshotPos) const;
    // The same for a cue list read from the side file.
    QString cueImplausibility(const std::vector<WebmCueEntry> &cues) const;

    static QByteArray cuesToBytes(const std::vector<WebmCueEntry> &cues);
    static std::vector<WebmCueEntry> cuesFromBytes(const QByteArray &bytes);
};
