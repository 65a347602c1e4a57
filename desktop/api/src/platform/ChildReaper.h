#pragma once

#include <sys/types.h>

namespace Tessaline {

// Collects the exit status of the processes this library starts (the
// recorder, the opener of a web address), so that none of them is left a
// zombie in the host, also when it ends long after the controller that
// started it has stopped. Each child gets a detached thread that waits for
// it. The library stays loaded once loaded (it is linked with -z nodelete),
// so such a thread never returns into code a host has unloaded.
// Any thread.
class ChildReaper {
public:
    // False when no thread could be started for the child.
    static bool adopt(pid_t child);
};

} // namespace Tessaline
