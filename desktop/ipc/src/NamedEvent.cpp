/*
 * Keeps an event as a marker file: the event is set while the file exists, so objects of one name
 * share its state through the folder. set() creates the file, reset() removes it and isSet() looks
 * for it. wait() pairs that look with an inotify watch on the folder, opened on first use and kept
 * until the destructor.
 */
#include "ipc/NamedEvent.h"

#include "ipc/IpcNames.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

NamedEvent::NamedEvent(std::string_view name)
{
    marker = IpcNames::eventMarkerPath(name, &error);
}

NamedEvent::~NamedEvent()
{
    if (watchFd >= 0)
        close(watchFd);
}

bool NamedEvent::set()
{
    if (!isValid())
        return false;
    // O_NOFOLLOW: a link planted under the marker's name is never followed.
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool NamedEvent::reset()
{
    if (!isValid())
        return false;
    // A marker that is already gone is the state asked for, so ENOENT counts as success.
    return unlink(marker.c_str()) == 0 || errno == ENOENT;
}

bool NamedEvent::isSet() const
{
    struct stat info {};
    return isValid() && lstat(marker.c_str(), &info) == 0;
}

int NamedEvent::watchDescriptor()
{
    if (watchFd >= 0 || !isValid())
        return watchFd;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    const std::string folder = marker.substr(0, marker.rfind('/'));
    // The folder is watched because the marker may not exist yet. Changes to its other entries
    // wake the descriptor too, so a wake-up alone does not mean the event is set.
    if (inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0) {
        close(fd);
        return -1;
    }
    watchFd = fd;
    return watchFd;
}

void NamedEvent::drainWatch()
{
    if (watchFd < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    while (read(watchFd, buffer, sizeof buffer) > 0) {
    }
}

bool NamedEvent::wait(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const int fd = watchDescriptor();
    if (fd < 0)
        return isSet();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // The watch exists before the first look, so a marker created in between
    // still wakes the poll.
    while (!isSet()) {
        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            waitMs = static_cast<int>(left.count());
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, waitMs);
        if (ready < 0 && errno != EINTR)
            return isSet();
        // Emptied before the next isSet(): left unread, old changes would make each later poll
        // return at once.
        drainWatch();
    }
    return true;
}
