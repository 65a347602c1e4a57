#include "DrFacadeObserver.h"

#include "DrTessalineOrvimReactor.h"

void DrFacadeObserver::captureStarted()
{
    if (DrTessalineOrvimReactor *reactor = DrTessalineOrvimReactor::instance())
        reactor->requestStart();
}

// Pause and resume change nothing: a resume is never a start, not even
// while the module is idle.
void DrFacadeObserver::capturePaused() {}

void DrFacadeObserver::captureResumed() {}

void DrFacadeObserver::captureStopped()
{
    if (DrTessalineOrvimReactor *reactor = DrTessalineOrvimReactor::instance())
        reactor->requestStop();
}

DrFacadeObserver &DrFacadeObserver::instance()
{
    static DrFacadeObserver observer;
    return observer;
}
