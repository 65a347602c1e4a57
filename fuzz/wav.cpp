// A WAV file in the session folder: the captured audio, read as the audio
// track's first segment. When the input holds a second part, that is the
// preview's edit list beside it ("raw_video_edits.txt"), read as the
// post-processor reads the track: the takes and silences it lays over the
// recording come from the files it names, "take-1.wav" and "silence-1.wav"
// of the folder holding the third part (or the first, when there is none).
#include "FuzzSupport.h"

#include "core/RawVideoEditList.h"
#include "postprocess/AudioReader.h"
#include "postprocess/AudioTrack.h"

#include <QDir>
#include <QFile>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = FuzzSupport::parts(FuzzSupport::bytes(data, size));
    const QByteArray &audio = parts.first();
    const QDir folder(FuzzSupport::freshFolderWithFile(QStringLiteral("audio.wav"),
                                                       reinterpret_cast<const uint8_t *>(audio.constData()),
                                                       size_t(audio.size())));
    std::unique_ptr<RawVideoEditList> edits;
    if (parts.size() > 1) {
        const QString editsPath = folder.filePath(QStringLiteral("raw_video_edits.txt"));
        for (const auto &[name, bytes] : {std::pair{editsPath, parts[1]},
                                          std::pair{folder.filePath(QStringLiteral("take-1.wav")), parts.value(2, audio)},
                                          std::pair{folder.filePath(QStringLiteral("silence-1.wav")), parts.value(2, audio)}}) {
            QFile file(name);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        }
        edits = std::make_unique<RawVideoEditList>(editsPath);
    }
    const TimeUtils::TimeCode duration = TimeUtils::TimeCode::fromMilliseconds(5000, 10);
    AudioTrack track(folder, QStringLiteral("audio.wav"), duration, AudioFormat(22050, 1, 16, AudioFormat::SignedInt),
                     edits.get());
    AudioReader reader(&track);
    QByteArray samples;
    for (double start : {0.0, 0.5, 2.0, 4.9})
        reader.readSamples(start, 0.25, samples);
    (void)reader.peakLevel(0.0, 1.0);
    if (edits) {
        // Where the segments change, as the post-processor walks them.
        TimeUtils::TimeCode time(10), next(10);
        for (int step = 0; step < 16 && track.segmentAt(time, &next) && time < next; ++step)
            time = next;
    }
    return 0;
}
