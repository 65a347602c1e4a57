#include "MclFacadeObserver.h"

#include "CaptureState.h"

void MclFacadeObserver::captureStarted()
{
    // Counted before the word changes, so that a handler that sees
    // "capturing" also sees the new recording.
    CountCaptureStart();
    SetCaptureState(CaptureCapturing);
}

void MclFacadeObserver::capturePaused()
{
    SetCaptureState(CapturePaused);
}

void MclFacadeObserver::captureResumed()
{
    SetCaptureState(CaptureCapturing);
}

void MclFacadeObserver::captureStopped()
{
    SetCaptureState(CaptureIdle);
}

MclFacadeObserver &MclFacadeObserver::instance()
{
    static MclFacadeObserver observer;
    return observer;
}
