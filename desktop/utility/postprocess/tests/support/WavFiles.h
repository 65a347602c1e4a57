#pragma once

#include "core/AudioFormat.h"

#include <QByteArray>
#include <QString>

namespace WavFiles {

inline const AudioFormat mono16(22050, 1, 16, AudioFormat::SignedInt);

// n 16-bit samples all of one value.
QByteArray constant16(int n, qint16 value);
// n 16-bit samples counting up from first (wrapping at 30000).
QByteArray ramp16(int n, int first = 0);
// The 16-bit sample at index i of bytes.
qint16 sample16(const QByteArray &bytes, int i);

// A WAV file with the project's header and the given data; false on failure.
bool write(const QString &path, const AudioFormat &format, const QByteArray &data);

// Samples sox counts in a WAV file, or -1.
qint64 soxSampleCount(const QString &path);

} // namespace WavFiles
