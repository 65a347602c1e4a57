#pragma once

#include "core/AudioFormat.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct AudioEncoderState;

// Writes mono PCM as Vorbis (VBR quality 0.5) into an Ogg file. Opening a file
// that already exists appends a further logical stream (a chained Ogg file)
// whose serial number is the file's size before the append plus one, so a
// continued run never overwrites the part written before.
//
// Every libvorbis, libogg and file result is checked: a failure is reported,
// closes the writer and leaves isOk() false; nothing more is written.
// Used by one thread at a time (the post-process thread).
class AudioEncoder
{
public:
    AudioEncoder(const AudioFormat &format, const QString &fileName);
    ~AudioEncoder();

    AudioEncoder(const AudioEncoder &) = delete;
    AudioEncoder &operator=(const AudioEncoder &) = delete;

    // Sets up the encoder and writes the stream headers; false on failure.
    bool open(const AudioFormat &format, const QString &fileName);
    // The per-frame call: an empty buffer is skipped with a log line.
    void encode(const QByteArray &samples);
    // Encodes the samples and writes every finished page; an empty buffer ends
    // the stream and closes the writer.
    void encodeSamples(const QByteArray &samples);
    // Ends the stream and closes the writer.
    void finalize();
    // Releases the encoder state and the file without ending the stream.
    void close();

    // The last open succeeded and nothing has failed since.
    bool isOk() const { return ok; }
    bool isOpen() const { return state != nullptr; }
    QString fileName() const { return outputFile; }

    static QString fileExtension() { return QStringLiteral("ogg"); }
    // One channel, little-endian, and 8-bit unsigned, 16-bit signed or 32-bit float samples.
    static bool isFormatSupported(const AudioFormat &format);
    // Converts whole samples of a supported format to floats in -1..1
    // (8-bit: (b - 128) / 128, 16-bit: s / 32768, float as is); returns the count.
    static int toFloatSamples(const QByteArray &samples, const AudioFormat &format, float *out);

private:
    bool fail(const QString &message);
    bool writePages(bool flush);

    std::unique_ptr<AudioEncoderState> state;
    QString outputFile;
    bool ok = false;
};
