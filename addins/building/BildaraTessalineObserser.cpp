/*
 * Turns the recorder's start, pause, resume and stop into time spans over the host's journal.
 * Beginning a span only sets the analyser's start time; ending one sets the stop time, lets the
 * analyser collect its items and sends each usable one as a waypoint moved back to its own time.
 * The analyser and the open-span flag are the state these steps share.
 */
#include "BildaraTessalineObserser.h"

#include "Utility.h"

#include <tessaline/Facade.h>
#include <tessaline/Variant.h>
#include <tessaline/Waypoint.h>

#include <chrono>
#include <mutex>
#include <string>

namespace BildaraVidorra {

namespace {

Tracemill::TimePoint now()
{
    return std::chrono::time_point_cast<std::chrono::milliseconds>(Tracemill::Clock::now());
}

} // namespace

std::unique_ptr<BildaraTessalineObserser> BildaraTessalineObserser::m_instance;

BildaraTessalineObserser::BildaraTessalineObserser(std::shared_ptr<Tracemill::Analyzer> analyzer)
    : m_analyzer(std::move(analyzer))
{
}

BildaraTessalineObserser *BildaraTessalineObserser::createInstance(std::shared_ptr<Tracemill::Analyzer> analyzer)
{
    // The private constructor rules out make_unique. On a second call the analyser passed in is
    // not used.
    if (!m_instance)
        m_instance.reset(new BildaraTessalineObserser(std::move(analyzer)));
    return m_instance.get();
}

BildaraTessalineObserser *BildaraTessalineObserser::getInstance()
{
    return m_instance.get();
}

void BildaraTessalineObserser::captureStarted()
{
    beginSpan();
}

void BildaraTessalineObserser::capturePaused()
{
    endSpan();
}

void BildaraTessalineObserser::captureResumed()
{
    beginSpan();
}

void BildaraTessalineObserser::captureStopped()
{
    endSpan();
}

void BildaraTessalineObserser::endOpenSpan()
{
    if (m_spanOpen)
        endSpan();
}

void BildaraTessalineObserser::beginSpan()
{
    if (!m_analyzer)
        return;
    m_analyzer->setStartTime(now());
    m_spanOpen = true;
}

void BildaraTessalineObserser::endSpan()
{
    if (!m_analyzer)
        return;
    // Cleared before the journal is read, so a later endOpenSpan does not report the same span
    // again.
    m_spanOpen = false;
    // The analyser needs both ends of the span before it collects, and writeWaypoint reads the
    // list only after that.
    m_analyzer->setStopTime(now());
    m_analyzer->CaptureMetaData();
    writeWaypoint();
    // The next span begins where this one ended.
    m_analyzer->setStartTime(m_analyzer->stopTime());
}

void BildaraTessalineObserser::writeWaypoint()
{
    using Tessaline::Facade;
    for (const std::shared_ptr<Tracemill::WaypointData> &item : m_analyzer->waypointList()) {
        if (!item)
            continue;
        Tessaline::Waypoint *waypoint = nullptr;
        if (item->GetWaypointType() == Tracemill::CommandWaypoint) {
            // The cast relies on the type tag checked just above matching the item's real class.
            const auto &command = static_cast<const Tracemill::CommandData &>(*item);
            waypoint = Facade::Waypoints::commandEntered(Utility::ToText(command.Id));
            if (waypoint)
                waypoint->setDuration(static_cast<unsigned int>((command.StopTime - command.StartTime).count()));
        } else if (item->GetWaypointType() == Tracemill::SettingWaypoint) {
            const auto &setting = static_cast<const Tracemill::SettingData &>(*item);
            waypoint = Facade::Waypoints::productSettingChanged(Utility::ToText(setting.Name), Tessaline::Variant(Utility::ToText(setting.CurrentValue)),
                                                                Tessaline::Variant());
        }
        if (!waypoint)
            continue;
        // Back to the moment the item happened: the offset is negative.
        const long long offset = (item->StartTime - now()).count();
        // With a waypoint time of 90000 and an item that began 4000 earlier, the result is 86000.
        // A negative sum becomes 0, since the unsigned cast would otherwise turn it into a huge
        // time.
        const long long moved = static_cast<long long>(waypoint->time()) + offset;
        waypoint->setTime(moved > 0 ? static_cast<unsigned long long>(moved) : 0);
        Facade::waypointReached(waypoint);
    }
}

} // namespace BildaraVidorra
