#pragma once

#include "tessaline/Export.h"

namespace Tessaline {

// Told about the recorder's recording state. Calls arrive on the library's
// reader thread (a broken connection's stop on its connection thread); an
// observer must be removed before it is destroyed, and removeObserver waits
// for a call to it that is running on another thread.
class TESSALINE_API FacadeObserver {
public:
    FacadeObserver() = default;
    FacadeObserver(const FacadeObserver &) = default;
    FacadeObserver &operator=(const FacadeObserver &) = default;

    virtual void captureStarted() = 0;
    virtual void capturePaused() = 0;
    virtual void captureResumed() = 0;
    virtual void captureStopped() = 0;

protected:
    // Not virtual: observers are owned and destroyed by the application.
    ~FacadeObserver() = default;
};

} // namespace Tessaline
