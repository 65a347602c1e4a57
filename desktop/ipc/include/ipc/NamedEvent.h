#pragma once

// A named manual-reset event shared by the processes of one user: it is set
// while its marker file (IpcNames::eventMarkerPath) exists. Setting creates
// the marker, resetting removes it, waiting watches the runtime folder with
// inotify. One object belongs to one thread; several objects (in one process
// or in several) may name the same event.

#include <string>
#include <string_view>

class NamedEvent
{
public:
    // Maps the name; an unusable name or runtime folder leaves the object
    // invalid and every operation then fails.
    explicit NamedEvent(std::string_view name);
    ~NamedEvent();

    NamedEvent(const NamedEvent &) = delete;
    NamedEvent &operator=(const NamedEvent &) = delete;

    bool isValid() const { return !marker.empty(); }
    const std::string &markerPath() const { return marker; }
    // Why the object is invalid.
    const std::string &errorText() const { return error; }

    bool set();
    bool reset();
    bool isSet() const;

    // Waits until the event is set: at most timeoutMs, or without limit when
    // timeoutMs is negative. True when it is set.
    bool wait(int timeoutMs);

    // A descriptor that becomes readable whenever an entry of the runtime
    // folder appears or disappears, for callers that wait on several things
    // at once; after it fires, call drainWatch() and look at isSet(). -1 when
    // no watch can be made.
    int watchDescriptor();
    void drainWatch();

private:
    std::string error; // before marker: the mapping fills it
    std::string marker;
    int watchFd = -1;
};
