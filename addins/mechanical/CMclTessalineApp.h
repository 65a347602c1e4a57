#pragma once

// The module's application object, one per process: the library is
// initialised when the module loads (before the host creates the add-in
// server) and cleaned up when it unloads. Host's user-interface thread.
class CMclTessalineApp
{
public:
    bool InitInstance();
    int ExitInstance();

    static CMclTessalineApp &instance();
};
