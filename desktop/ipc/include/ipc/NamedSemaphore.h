#pragma once

// A named semaphore with a count of one, shared by the processes of one user
// session: it is held while an exclusive lock is held on its lock file
// (IpcNames::semaphoreLockPath). The system drops the lock when its holder
// ends, even by a crash, so nobody ever waits for a process that has gone.
// One object belongs to one thread; objects of one name exclude each other,
// in one process as in several.

#include <string>
#include <string_view>

class NamedSemaphore
{
public:
    enum class Result {
        Acquired,
        TimedOut, // another holder kept it for the whole wait
        Failed,   // the lock file cannot be used: errorText() says why
    };

    // Maps the name; an unusable name or folder leaves the object invalid
    // and every acquire then fails.
    explicit NamedSemaphore(std::string_view name);
    // Releases the semaphore when it is held.
    ~NamedSemaphore();

    NamedSemaphore(const NamedSemaphore &) = delete;
    NamedSemaphore &operator=(const NamedSemaphore &) = delete;

    bool isValid() const { return !path.empty(); }
    const std::string &lockPath() const { return path; }
    const std::string &errorText() const { return error; }

    // Waits until the semaphore is this object's: at most timeoutMs, or
    // without limit when timeoutMs is negative. Acquiring it while this
    // object holds it changes nothing.
    Result acquire(int timeoutMs);
    void release();
    bool isHeld() const { return held; }

private:
    std::string error; // before path: the mapping fills it
    std::string path;
    int fd = -1;
    bool held = false;
};
