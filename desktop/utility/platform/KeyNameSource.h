#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// Names the character keys of the current keyboard layout: the character a
// key types without modifiers, in upper case ("A", ";", "Ü"). Keys that type
// no printable character have no name here.
//
// One process-wide source serves every thread; implementations are safe to
// call from any thread.
class KeyNameSource
{
public:
    virtual ~KeyNameSource();

    // The name of the key with this hardware scan code (the X key code
    // minus 8), or an empty text.
    virtual QString characterKeyName(uint32_t scanCode) = 0;

    // The source in use: the one installed last, else the X display's.
    static KeyNameSource *current();

    // Replaces the source in use (tests install a fixed one); null brings
    // back the X display's. The previous source is destroyed, so callers must
    // not keep pointers from current() across this call.
    static void install(std::unique_ptr<KeyNameSource> source);
};
