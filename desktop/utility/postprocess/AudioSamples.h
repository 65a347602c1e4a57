#pragma once

#include "core/AudioFormat.h"

#include <QByteArray>

class QIODevice;

// The PCM sample kinds the audio code handles (mono; 16-bit little-endian),
// their silence values and magnitudes, and the silence writers the audio
// track uses. Plain functions; any thread.
namespace SampleKind {
enum : int {
    None = 0,
    Signed16 = 1,
    Signed8 = 2,
    Unsigned8 = 3,
};
}

// 16-bit samples are signed 16-bit; 8-bit ones signed or unsigned by the
// format's sample type; any other size is None.
int sampleKind(const AudioFormat &format);

// Distance from silence, with the most negative value counted as the largest
// positive one (and unsigned 0 as 127), so it never exceeds fullScaleMagnitude.
int sampleMagnitude(int kind, int sample);
int fullScaleMagnitude(int kind);

// Writes count silent samples at the device's position; false when a write
// fails. Nothing for kind None.
bool writeSilenceSamples(const AudioFormat &format, QIODevice *device, quint64 count);

// Overwrites buffer with silence from sample index fromSample to its end.
void fillSilence(QByteArray &buffer, int fromSample, const AudioFormat &format);

// The largest magnitude among the first maxSamples samples read from device,
// read in blocks of 8192 bytes; 0 when nothing can be read.
int peakMagnitude(QIODevice *device, int maxSamples, int kind);
