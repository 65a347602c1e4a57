#pragma once

#include "tessaline/FacadeObserver.h"

#include <atomic>
#include <string>

namespace TessalineTest {

// Counts the capture state changes an observer is told of, from any thread.
struct CountingObserver : Tessaline::FacadeObserver {
    virtual ~CountingObserver() = default;
    std::atomic<int> started{0}, paused{0}, resumed{0}, stopped{0};
    void captureStarted() override { ++started; }
    void capturePaused() override { ++paused; }
    void captureResumed() override { ++resumed; }
    void captureStopped() override { ++stopped; }
    // The four counts as digits: started, paused, resumed, stopped.
    std::string counts() const
    {
        return std::to_string(started) + std::to_string(paused) + std::to_string(resumed) + std::to_string(stopped);
    }
};

} // namespace TessalineTest
