// A WAV file in the session folder: the captured audio, a take or a
// silence, read as the audio track's first segment.
#include "FuzzSupport.h"

#include "postprocess/AudioReader.h"
#include "postprocess/AudioTrack.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir folder(FuzzSupport::freshFolderWithFile(QStringLiteral("audio.wav"), data, size));
    const TimeUtils::TimeCode duration = TimeUtils::TimeCode::fromMilliseconds(5000, 10);
    AudioTrack track(folder, QStringLiteral("audio.wav"), duration, AudioFormat(22050, 1, 16, AudioFormat::SignedInt),
                     nullptr);
    AudioReader reader(&track);
    QByteArray samples;
    for (double start : {0.0, 0.5, 2.0, 4.9})
        reader.readSamples(start, 0.25, samples);
    (void)reader.peakLevel(0.0, 1.0);
    return 0;
}
