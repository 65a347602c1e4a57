/*
 * Keeps the capture state and two counters in atomics shared between threads, and hands waypoints
 * to the library.
 */
#include "CaptureState.h"

#include <tessaline/Facade.h>

#include <atomic>

namespace {

std::atomic<std::int16_t> captureState{CaptureIdle};
std::atomic<std::uint32_t> stateWrites{0};
std::atomic<std::uint32_t> captureStarts{0};

} // namespace

std::int16_t GetCaptureState()
{
    return captureState.load();
}

void SetCaptureState(std::int16_t state)
{
    ++stateWrites;
    captureState.store(state);
}

void ClearCaptureStateFlags(std::int16_t flags)
{
    // Clears the given bits in one atomic step: 6 without 4 leaves 2.
    captureState.fetch_and(std::int16_t(~flags));
}

bool HasCaptureStateFlags(std::int16_t flags)
{
    // All the given bits must be set: state 2 does not satisfy flags 6.
    return (captureState.load() & flags) == flags;
}

std::uint32_t CaptureStateWrites()
{
    return stateWrites.load();
}

void SeedCaptureState(std::int16_t state, std::uint32_t writesBefore)
{
    // If writesBefore was 3 and the count is now 4, the seed is dropped.
    if (stateWrites.load() == writesBefore)
        captureState.store(state);
}

std::uint32_t CaptureStartCount()
{
    return captureStarts.load();
}

void CountCaptureStart()
{
    ++captureStarts;
}

bool SendWaypoint(Tessaline::Waypoint *waypoint)
{
    return waypoint && Tessaline::Facade::waypointReached(waypoint) == Tessaline::NoError;
}
