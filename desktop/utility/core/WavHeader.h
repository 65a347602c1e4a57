#pragma once

#include "core/AudioFormat.h"

class QIODevice;

// The canonical 44-byte header of a PCM WAV file. Any thread, one device at a time.

constexpr int WavHeaderBytes = 44;
// What a read header may hold: the range of real sound devices.
constexpr int MinWavSampleRate = 1000;
constexpr int MaxWavSampleRate = 768000;
constexpr int MaxWavChannels = 32;

// Writes the header at offset 0 and leaves the device at offset 44. A final
// header takes its two sizes from the device's current size; a provisional
// one holds 36 and 0. Returns whether the last of the writes succeeded.
bool writeWavHeader(QIODevice *device, const AudioFormat &format, bool final);

// Reads the header at offset 0 and leaves the device after it. "RIFF" means
// little-endian, "RIFX" big-endian samples (and fields); 8-bit samples are
// unsigned, 16-bit signed. Anything else (also a rate or channel count out of
// the ranges above), or a short file, gives an invalid format.
AudioFormat readWavHeader(QIODevice *device);

// channels x sample size x sample rate, in bits per second.
int audioBitRate(const AudioFormat &format);
