#pragma once

#include <tessaline/FacadeObserver.h>
#include <tracemill/Analyzer.h>

#include <memory>

namespace BildaraVidorra {

// Reads the host's journal when the recording pauses or stops, or the host
// exits while it records, and reports the commands and setting changes of
// the span since it started or resumed, each at the time it happened. Its callbacks run on the library's reader
// thread and touch only the analyser, which nothing else uses.
class BildaraTessalineObserser : public Tessaline::FacadeObserver
{
public:
    // Makes the one observer of the process; a second call returns it as it is.
    static BildaraTessalineObserser *createInstance(std::shared_ptr<Tracemill::Analyzer> analyzer);
    // Null until createInstance.
    static BildaraTessalineObserser *getInstance();

    void captureStarted() override;
    void capturePaused() override;
    void captureResumed() override;
    void captureStopped() override;

    // Reports the span still open when the host exits (or the add-in is
    // unloaded) while the recorder captures: the journal is otherwise read
    // only at a pause or stop, and what the user did since the last start or
    // resume would be lost. Only once the observer is removed from the
    // library, which waits for a callback under way, so that no callback
    // touches the analyser meanwhile.
    void endOpenSpan();

private:
    explicit BildaraTessalineObserser(std::shared_ptr<Tracemill::Analyzer> analyzer);

    void beginSpan();
    void endSpan();
    void writeWaypoint();

    std::shared_ptr<Tracemill::Analyzer> m_analyzer;
    // Started or resumed, and not yet read at a pause or stop.
    bool m_spanOpen = false;
    static std::unique_ptr<BildaraTessalineObserser> m_instance;
};

} // namespace BildaraVidorra
