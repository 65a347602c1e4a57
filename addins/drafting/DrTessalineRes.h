#pragma once

#include <string>

// The module's resource library DrTessalineRes: one handle loaded by name
// from the module's folder (the module cannot work without it) and one
// located there or in the module's bundle, for the commands' local names.
// Host's main thread.
class DrTessalineRes
{
public:
    static constexpr const char *FileName = "DrTessalineRes.so";

    // Loads the library by name; false when it is missing.
    static bool attach();
    static void detach();
    static bool attached();

    // The string resource of the bundle library (located when not yet);
    // empty when there is none.
    static std::wstring string(int id);
    static void freeBundle();
};
