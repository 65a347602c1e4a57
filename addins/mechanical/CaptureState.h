#pragma once

#include <cstdint>

namespace Tessaline {
class Waypoint;
}

// The process-wide capture-state word: 1 idle, 2 capturing, 4 paused. The
// library's reader thread writes it (MclFacadeObserver) while the host's
// user-interface thread reads it, so every access is atomic.
enum CaptureStateFlags : std::int16_t {
    CaptureIdle = 1,
    CaptureCapturing = 2,
    CapturePaused = 4,
};

std::int16_t GetCaptureState();
void SetCaptureState(std::int16_t state);
void ClearCaptureStateFlags(std::int16_t flags);
bool HasCaptureStateFlags(std::int16_t flags);
// Counts the writes of SetCaptureState.
std::uint32_t CaptureStateWrites();
// Sets the state read from the library when the observer was registered,
// unless an observer call wrote the word since writesBefore was read (that
// call's state is the newer one).
void SeedCaptureState(std::int16_t state, std::uint32_t writesBefore);

// Counts the starts of capturing, so that the user-interface thread can tell
// that a new recording began since it last looked.
std::uint32_t CaptureStartCount();
void CountCaptureStart();

// Passes a non-null waypoint to the library (which takes it); true when the
// library accepted it.
bool SendWaypoint(Tessaline::Waypoint *waypoint);
