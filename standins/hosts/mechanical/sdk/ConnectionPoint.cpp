/*
 * Keeps the event sinks connected to one events interface, each under a cookie, and passes fired
 * events on to them. advise hands out the cookie that unadvise later needs to disconnect the sink.
 */
#include "mechalon/ConnectionPoint.h"

#include <vector>

namespace Mechalon {

ConnectionPoint::ConnectionPoint(IObject &owner, const Guid &eventsIid)
    : owner(owner),
      events(eventsIid)
{
}

HResult ConnectionPoint::queryInterface(const Guid &iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IObject::Iid || iid == IConnectionPoint::Iid) {
        *object = static_cast<IConnectionPoint *>(this);
        addRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HResult ConnectionPoint::advise(IDispatch *sink, std::uint32_t *cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = nextCookie++;
    sinks.emplace(*cookie, ComPtr<IDispatch>(sink));
    return S_OK;
}

HResult ConnectionPoint::unadvise(std::uint32_t cookie)
{
    const auto found = sinks.find(cookie);
    if (found == sinks.end())
        return CONNECT_E_NOCONNECTION;
    // Checked after the lookup, so an unknown cookie still reports CONNECT_E_NOCONNECTION; the
    // refused sink stays connected.
    if (refuseUnadvise)
        return E_FAIL;
    // Released after the entry is gone, in case the sink's release calls back.
    ComPtr<IDispatch> sink = std::move(found->second);
    sinks.erase(found);
    return S_OK;
}

void ConnectionPoint::fire(DispId event, const Arguments &arguments)
{
    // Sinks may connect or disconnect while handling the event, so the loop runs over its own
    // references and not over the map.
    std::vector<ComPtr<IDispatch>> receivers;
    for (const auto &entry : sinks)
        receivers.push_back(entry.second);
    for (const ComPtr<IDispatch> &sink : receivers) {
        // invoke takes its arguments by mutable reference; a fresh copy keeps one sink's changes
        // from the next.
        Arguments copy = arguments;
        sink->invoke(event, InvokeKind::Method, copy, nullptr);
    }
}

} // namespace Mechalon
