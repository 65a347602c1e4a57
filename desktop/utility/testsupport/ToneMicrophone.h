#pragma once

#include <QAudioDevice>
#include <QStringList>

namespace TestSupport {

// A microphone that hears a steady 440 Hz tone, made in the test
// environment's PulseAudio: a sine generator plays into a private null sink
// whose monitor is remapped into an ordinary mono source "vidorra_tone". The
// environment's own "sine" source hands its samples over in blocks of about
// two seconds, too coarse for captures of a second or two. The modules are
// unloaded again when the object goes. GUI thread.
class ToneMicrophone
{
public:
    ToneMicrophone() = default;
    ~ToneMicrophone();
    ToneMicrophone(const ToneMicrophone &) = delete;
    ToneMicrophone &operator=(const ToneMicrophone &) = delete;

    // Loads the modules and waits until Qt lists the source; false on failure.
    bool start();
    QAudioDevice device() const { return tone; }

private:
    bool load(const QStringList &arguments);

    QStringList modules;
    QAudioDevice tone;
};

} // namespace TestSupport
