/*
 * Builds a virtual microphone from PulseAudio modules loaded through pactl and waits until Qt
 * lists it. The index of each loaded module is kept, also when a later one fails, so that the
 * destructor can unload it.
 */
#include "testsupport/ToneMicrophone.h"

#include "testsupport/TestSupport.h"

#include <QMediaDevices>
#include <QTest>

namespace TestSupport {

ToneMicrophone::~ToneMicrophone()
{
    // Newest first: the remapped source and the sine both hang on the sink, which therefore goes
    // last.
    for (auto module = modules.crbegin(); module != modules.crend(); ++module)
        runProgram(QStringLiteral("pactl"), {QStringLiteral("unload-module"), *module});
}

bool ToneMicrophone::load(const QStringList &arguments)
{
    QByteArray index;
    if (runProgram(QStringLiteral("pactl"), QStringList{QStringLiteral("load-module")} + arguments, &index) != 0)
        return false;
    modules << QString::fromLatin1(index.trimmed());
    return true;
}

bool ToneMicrophone::start()
{
    if (!load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=vidorra_tone_sink")})
        || !load({QStringLiteral("module-sine"), QStringLiteral("sink=vidorra_tone_sink"),
                  QStringLiteral("frequency=440")})
        || !load({QStringLiteral("module-remap-source"), QStringLiteral("master=vidorra_tone_sink.monitor"),
                  QStringLiteral("source_name=vidorra_tone"), QStringLiteral("channels=1")}))
        return false;
    // Qt hears of the new source some time after pactl has returned; this wait handles events
    // meanwhile, for 30 s at most.
    return QTest::qWaitFor(
        [this] {
            for (const QAudioDevice &device : QMediaDevices::audioInputs())
                if (device.id() == "vidorra_tone")
                    tone = device;
            return !tone.isNull();
        },
        30000);
}

} // namespace TestSupport
