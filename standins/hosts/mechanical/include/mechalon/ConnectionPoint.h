#pragma once

#include "mechalon/Automation.h"

#include <map>

namespace Mechalon {

// The connection point of one event interface, owned by the object that
// raises the events: its reference count is its owner's. Main thread.
class ConnectionPoint : public IConnectionPoint
{
public:
    ConnectionPoint(IObject &owner, const Guid &eventsIid);

    const Guid &eventsIid() const { return events; }

    HResult queryInterface(const Guid &iid, void **object) override;
    std::uint32_t addRef() override { return owner.addRef(); }
    std::uint32_t release() override { return owner.release(); }
    HResult advise(IDispatch *sink, std::uint32_t *cookie) override;
    HResult unadvise(std::uint32_t cookie) override;

    std::size_t connectionCount() const { return sinks.size(); }
    // Raises the event on every advised sink, in the order of advising; a
    // sink advised or unadvised meanwhile is seen at the next event.
    void fire(DispId event, const Arguments &arguments);
    // Lets go of every sink (the owner is going away).
    void disconnectAll() { sinks.clear(); }
    // For tests of add-ins: unadvise fails with E_FAIL and keeps the sink.
    void setRefuseUnadvise(bool refuse) { refuseUnadvise = refuse; }

private:
    IObject &owner;
    Guid events;
    std::map<std::uint32_t, ComPtr<IDispatch>> sinks;
    std::uint32_t nextCookie = 1;
    bool refuseUnadvise = false;
};

} // namespace Mechalon
