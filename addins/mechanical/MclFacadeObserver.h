#pragma once

#include <tessaline/FacadeObserver.h>

// Keeps the capture-state word current from the library's observer calls,
// which arrive on the library's reader thread; it touches nothing else.
class MclFacadeObserver : public Tessaline::FacadeObserver
{
public:
    void captureStarted() override;
    void capturePaused() override;
    void captureResumed() override;
    void captureStopped() override;

    // The one observer of the module.
    static MclFacadeObserver &instance();
};
