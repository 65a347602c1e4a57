#include "postprocess/AudioEncoder.h"

#include "core/UserOnlyFiles.h"
#include "core/ErrorLog.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

struct AudioEncoderState
{
    ogg_stream_state stream{};
    vorbis_info info{};
    vorbis_dsp_state dsp{};
    vorbis_comment comment{};
    vorbis_block block{};
    AudioFormat format;
    QFile file;
    // What has been initialised, so that close clears exactly that.
    bool streamReady = false, infoReady = false, dspReady = false, commentReady = false, blockReady = false;

    ~AudioEncoderState()
    {
        if (blockReady)
            vorbis_block_clear(&block);
        if (commentReady)
            vorbis_comment_clear(&comment);
        if (dspReady)
            vorbis_dsp_clear(&dsp);
        if (infoReady)
            vorbis_info_clear(&info);
        if (streamReady)
            ogg_stream_clear(&stream);
        file.close();
    }
};

AudioEncoder::AudioEncoder(const AudioFormat &format, const QString &fileName)
{
    open(format, fileName);
}

AudioEncoder::~AudioEncoder()
{
    if (state)
        finalize();
}

bool AudioEncoder::isFormatSupported(const AudioFormat &format)
{
    if (format.channelCount != 1 || format.byteOrder != AudioFormat::LittleEndian || format.sampleRate <= 0)
        return false;
    return (format.sampleSize == 8 && format.sampleType == AudioFormat::UnSignedInt)
        || (format.sampleSize == 16 && format.sampleType == AudioFormat::SignedInt)
        || (format.sampleSize == 32 && format.sampleType == AudioFormat::Float);
}

int AudioEncoder::toFloatSamples(const QByteArray &samples, const AudioFormat &format, float *out)
{
    const int bps = format.bytesPerSample();
    if (bps <= 0)
        return 0;
    const int n = int(samples.size() / bps);
    const auto *bytes = reinterpret_cast<const uchar *>(samples.constData());
    for (int i = 0; i < n; ++i) {
        if (bps == 1) {
            out[i] = float(int(bytes[i]) - 128) / 128.0f;
        } else if (bps == 2) {
            out[i] = float(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32768.0f;
        } else {
            const quint32 bits = qFromLittleEndian<quint32>(bytes + 4 * i);
            std::memcpy(&out[i], &bits, sizeof(float));
        }
    }
    return n;
}

bool AudioEncoder::fail(const QString &message)
{
    reportError(QStringLiteral("%1: %2").arg(message, outputFile), false);
    ok = false;
    state.reset();
    return false;
}

bool AudioEncoder::open(const AudioFormat &format, const QString &fileName)
{
    trace(QStringLiteral("initializing audio encoder for %1").arg(fileName));
    close();
    outputFile = fileName;
    ok = false;
    if (!isFormatSupported(format)) {
        reportError(QStringLiteral("Unsupported audio format for %1: %2 channels, %3 bits at %4 Hz")
                        .arg(fileName).arg(format.channelCount).arg(format.sampleSize).arg(format.sampleRate),
                    false);
        return false;
    }
    state = std::make_unique<AudioEncoderState>();
    state->format = format;

    // The encoder is set up before the file is touched, so a format libvorbis
    // refuses creates no file.
    vorbis_info_init(&state->info);
    state->infoReady = true;
    if (vorbis_encode_init_vbr(&state->info, format.channelCount, format.sampleRate, 0.5f) != 0)
        return fail(QStringLiteral("Vorbis encoder refused the audio format"));
    if (vorbis_analysis_init(&state->dsp, &state->info) != 0)
        return fail(QStringLiteral("Vorbis analysis could not start"));
    state->dspReady = true;
    vorbis_comment_init(&state->comment);
    state->commentReady = true;

    const QFileInfo info(fileName);
    const bool append = info.exists();
    const qint64 sizeBefore = append ? info.size() : 0;
    const int serial = int(sizeBefore + 1);
    trace(QStringLiteral("assigning serial #%1 to ogg stream").arg(serial));
    if (ogg_stream_init(&state->stream, serial) != 0)
        return fail(QStringLiteral("Ogg stream could not start"));
    state->streamReady = true;

    ogg_packet identification, comment, setup;
    if (vorbis_analysis_headerout(&state->dsp, &state->comment, &identification, &comment, &setup) != 0)
        return fail(QStringLiteral("Vorbis headers could not be made"));
    if (ogg_stream_packetin(&state->stream, &identification) != 0
        || ogg_stream_packetin(&state->stream, &comment) != 0
        || ogg_stream_packetin(&state->stream, &setup) != 0)
        return fail(QStringLiteral("Ogg stream refused the Vorbis headers"));

    // Unbuffered, so that a failing write shows at once and not at close.
    state->file.setFileName(fileName);
    const QIODevice::OpenMode mode = append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!UserOnlyFiles::open(state->file, mode | QIODevice::Unbuffered))
        return fail(QStringLiteral("Failed to open audio file for write"));
    ok = true;
    if (!writePages(true))
        return false;

    if (vorbis_block_init(&state->dsp, &state->block) != 0)
        return fail(QStringLiteral("Vorbis block could not start"));
    state->blockReady = true;
    return true;
}

// Writes the pages libogg has completed (or, with flush, every pending page).
bool AudioEncoder::writePages(bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&state->stream, &page) : ogg_stream_pageout(&state->stream, &page)) {
        if (state->file.write(reinterpret_cast<const char *>(page.header), page.header_len) != page.header_len
            || state->file.write(reinterpret_cast<const char *>(page.body), page.body_len) != page.body_len)
            return fail(QStringLiteral("Failed to write audio file"));
    }
    return true;
}

void AudioEncoder::encode(const QByteArray &samples)
{
    if (samples.isEmpty()) {
        writeToLog(QStringLiteral("Ignored empty audio sample frame."));
        return;
    }
    encodeSamples(samples);
}

void AudioEncoder::encodeSamples(const QByteArray &samples)
{
    if (!state || !state->file.isWritable())
        return;
    const int bps = state->format.bytesPerSample();
    const int n = int(samples.size() / bps);
    trace(QStringLiteral("encoding %1 audio samples").arg(n));

    float **buffer = vorbis_analysis_buffer(&state->dsp, std::max(n, 1024));
    if (!buffer)
        return void(fail(QStringLiteral("Vorbis encoder has no input buffer")));
    toFloatSamples(samples, state->format, buffer[0]);
    // 0 samples tell libvorbis that the stream ends.
    if (vorbis_analysis_wrote(&state->dsp, n) != 0)
        return void(fail(QStringLiteral("Vorbis encoder refused the samples")));

    while (vorbis_analysis_blockout(&state->dsp, &state->block) == 1) {
        if (vorbis_analysis(&state->block, nullptr) != 0 || vorbis_bitrate_addblock(&state->block) != 0)
            return void(fail(QStringLiteral("Vorbis analysis failed")));
        ogg_packet packet;
        int more;
        while ((more = vorbis_bitrate_flushpacket(&state->dsp, &packet)) == 1) {
            if (ogg_stream_packetin(&state->stream, &packet) != 0)
                return void(fail(QStringLiteral("Ogg stream refused a packet")));
        }
        if (more < 0)
            return void(fail(QStringLiteral("Vorbis bit-rate management failed")));
    }
    if (!writePages(false))
        return;
    if (n == 0) {
        if (!writePages(true))
            return;
        close();
    }
}

void AudioEncoder::finalize()
{
    trace(QStringLiteral("finalizing compressed audio"));
    encodeSamples(QByteArray());
    close();
}

void AudioEncoder::close()
{
    if (state && !state->file.flush() && state->file.isOpen())
        fail(QStringLiteral("Failed to write audio file"));
    state.reset();
}
