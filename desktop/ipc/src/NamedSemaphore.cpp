#include "ipc/NamedSemaphore.h"

#include "ipc/IpcNames.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// How often a waiting acquire looks again: the lock gives no signal when it
// is dropped, and a start behind another one waits seconds, not moments.
constexpr auto retryInterval = std::chrono::milliseconds(10);

} // namespace

NamedSemaphore::NamedSemaphore(std::string_view name)
{
    path = IpcNames::semaphoreLockPath(name, &error);
}

NamedSemaphore::~NamedSemaphore()
{
    if (fd >= 0)
        close(fd); // drops the lock with it
}

NamedSemaphore::Result NamedSemaphore::acquire(int timeoutMs)
{
    if (held)
        return Result::Acquired;
    if (!isValid())
        return Result::Failed;
    if (fd < 0) {
        // O_NOFOLLOW: a link planted under the lock's name is never followed.
        // O_CLOEXEC: a program this process starts must not keep the lock.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return Result::Failed;
        }
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held = true;
            return Result::Acquired;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            error = "cannot lock " + path + ": " + std::strerror(errno);
            return Result::Failed;
        }
        const auto now = Clock::now();
        if (timeoutMs >= 0 && now >= deadline)
            return Result::TimedOut;
        std::this_thread::sleep_for(timeoutMs < 0 ? retryInterval : std::min<Clock::duration>(retryInterval, deadline - now));
    }
}

void NamedSemaphore::release()
{
    if (!held)
        return;
    flock(fd, LOCK_UN);
    held = false;
}
