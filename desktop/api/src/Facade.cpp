/*
 * Passes the static facade calls on to one shared controller, created by the first initialize and
 * given up by cleanup. A call takes its own reference first and works without the lock afterwards,
 * so a concurrent cleanup turns away new calls but does not pull the controller from under one in
 * progress. Without a controller, operations answer NotInitialized, questions answer false and
 * times are 0. Waypoints made here come back through waypointReached, which destroys them.
 */
#include "tessaline/Facade.h"

#include "Controller.h"
#include "WinController.h"
#include "tessaline/Waypoint.h"

#include <memory>
#include <mutex>
#include <new>

namespace Tessaline {

namespace {

// The process's controller. Callers take a reference under the lock, so
// that cleanup on one thread cannot free it under another thread's call; the
// last reference deletes it. cleanup itself runs without the lock, because
// it waits for the reader thread, whose observers may call the facade.
std::mutex controllerMutex;
std::shared_ptr<Controller> controllerInstance;
// Serialises initialize and cleanup against each other.
std::mutex lifecycleMutex;

std::shared_ptr<Controller> controller()
{
    std::lock_guard lock(controllerMutex);
    return controllerInstance;
}

// controllerMutex is free again when f runs, so f may block or lead back into the facade; c keeps
// the controller alive until f returns.
template <typename F> Error call(F f)
{
    const auto c = controller();
    return c ? f(*c) : NotInitialized;
}

template <typename F> bool ask(F f)
{
    const auto c = controller();
    return c ? f(*c) : false;
}

} // namespace

// A repeated call finds the installed controller and initializes that one again instead of making
// a second. The controller stays installed even if its own initialize reports an error.
Error Facade::initialize()
{
    std::lock_guard life(lifecycleMutex);
    std::shared_ptr<Controller> c = controller();
    if (!c) {
        try {
            c = std::make_shared<WinController>();
        } catch (const std::bad_alloc &) {
            return NotInitialized;
        }
        std::lock_guard lock(controllerMutex);
        controllerInstance = c;
    }
    return c->initialize();
}

Error Facade::cleanup()
{
    std::lock_guard life(lifecycleMutex);
    std::shared_ptr<Controller> c;
    {
        std::lock_guard lock(controllerMutex);
        // Taking the instance out first makes new calls answer NotInitialized while the shutdown
        // runs; the local reference keeps the object alive for it.
        c.swap(controllerInstance);
    }
    if (!c)
        return NotInitialized;
    return c->cleanup();
}

bool Facade::isInitialized() { return ask([](Controller &c) { return c.isInitialized(); }); }

Error Facade::startCapture() { return call([](Controller &c) { return c.startCapture(); }); }
Error Facade::pauseCapture() { return call([](Controller &c) { return c.pauseCapture(); }); }
Error Facade::resumeCapture() { return call([](Controller &c) { return c.resumeCapture(); }); }
Error Facade::stopCapture() { return call([](Controller &c) { return c.stopCapture(); }); }
Error Facade::showUtility() { return call([](Controller &c) { return c.showUtility(); }); }
Error Facade::openWebsite() { return call([](Controller &c) { return c.openWebsite(); }); }
Error Facade::openFAQ() { return call([](Controller &c) { return c.openFAQ(); }); }

bool Facade::isCapturing() { return ask([](Controller &c) { return c.isCapturing(); }); }
bool Facade::isCapturePaused() { return ask([](Controller &c) { return c.isCapturePaused(); }); }
bool Facade::canStartCapture() { return ask([](Controller &c) { return c.canStartCapture(); }); }
bool Facade::canPauseCapture() { return ask([](Controller &c) { return c.canPauseCapture(); }); }
bool Facade::canResumeCapture() { return ask([](Controller &c) { return c.canResumeCapture(); }); }
bool Facade::canStopCapture() { return ask([](Controller &c) { return c.canStopCapture(); }); }

Error Facade::addObserver(FacadeObserver *observer)
{
    return call([observer](Controller &c) { return c.addObserver(observer); });
}

Error Facade::removeObserver(FacadeObserver *observer)
{
    return call([observer](Controller &c) { return c.removeObserver(observer); });
}

// The waypoint is destroyed whatever the result, even NotInitialized, so the caller must not touch
// the pointer afterwards. Destruction has to follow report, which still works on it.
Error Facade::waypointReached(Waypoint *waypoint)
{
    const Error result = call([waypoint](Controller &c) { return c.report(waypoint); });
    Waypoint::destroy(waypoint);
    return result;
}

// The creation time stored here is the start from which commandCompleted measures a duration;
// without a controller it is 0. Null means memory ran out.
Waypoint *Facade::createWaypoint(const String &category)
{
    try {
        return new Waypoint(category, currentTime());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

unsigned long long Facade::currentTime()
{
    const auto c = controller();
    return c ? c->currentTime() : 0;
}

unsigned int Facade::elapsedTimeSince(unsigned long long timeMs)
{
    const auto c = controller();
    return c ? c->elapsedTimeSince(timeMs) : 0;
}

} // namespace Tessaline
