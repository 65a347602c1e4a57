#include "platform/ChildReaper.h"

#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace Tessaline {

bool ChildReaper::adopt(pid_t child)
{
    if (child <= 0)
        return false;
    try {
        std::thread([child] {
            // ECHILD: the host reaped it itself, or ignores SIGCHLD.
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

} // namespace Tessaline
