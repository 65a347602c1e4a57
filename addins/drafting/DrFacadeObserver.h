#pragma once

#include <tessaline/FacadeObserver.h>

// Passes the recorder's state changes on as requests to the reactor's idle
// handler. Runs on the library's reader thread and touches nothing else.
class DrFacadeObserver : public Tessaline::FacadeObserver
{
public:
    void captureStarted() override;
    void capturePaused() override;
    void captureResumed() override;
    void captureStopped() override;

    static DrFacadeObserver &instance();
};
