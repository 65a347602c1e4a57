/*
 * Implements an automation object whose members are functions registered at run time under an id
 * and an invoke kind. A caller's invoke looks the pair up and runs the function, while
 * queryInterface and findConnectionPoint expose the object's interfaces and its event sources. The
 * object counts its own references and deletes itself at zero, and a shared counter tracks how
 * many objects are alive.
 */
#include "mechalon/AutomationObject.h"

#include <algorithm>

namespace Mechalon {

std::atomic<long> AutomationObject::live{0};

AutomationObject::AutomationObject()
{
    ++live;
}

AutomationObject::~AutomationObject()
{
    --live;
}

ComPtr<AutomationObject> AutomationObject::create()
{
    return ComPtr<AutomationObject>(new AutomationObject);
}

void AutomationObject::addMember(DispId id, InvokeKind kind, Member member)
{
    // Assignment replaces a member already registered for the same id and kind; a getter and a
    // setter can share an id.
    members[{id, kind}] = std::move(member);
}

void AutomationObject::addProperty(DispId id, std::function<Value()> value)
{
    addMember(id, InvokeKind::PropertyGet, [value = std::move(value)](Arguments &, Value *result) {
        // A caller may pass no result; the value function is then not run at all, yet the call
        // succeeds.
        if (result)
            *result = value();
        return S_OK;
    });
}

ConnectionPoint &AutomationObject::addConnectionPoint(const Guid &eventsIid)
{
    // Held by pointer, so the reference returned here stays valid when the vector grows.
    points.push_back(std::make_unique<ConnectionPoint>(static_cast<IDispatch &>(*this), eventsIid));
    return *points.back();
}

ConnectionPoint *AutomationObject::connectionPoint(const Guid &eventsIid) const
{
    for (const auto &point : points)
        if (point->eventsIid() == eventsIid)
            return point.get();
    return nullptr;
}

void AutomationObject::clear()
{
    // Moved out first: releasing what they hold may reach this object again.
    auto dropped = std::move(members);
    members.clear();
    for (const auto &point : points)
        point->disconnectAll();
}

HResult AutomationObject::queryInterface(const Guid &iid, void **object)
{
    if (!object)
        return E_POINTER;
    // Interfaces added by identifier are all answered with the IDispatch pointer, since their
    // members are reached through invoke.
    if (iid == IObject::Iid || iid == IDispatch::Iid
        || std::find(interfaces.begin(), interfaces.end(), iid) != interfaces.end()) {
        *object = static_cast<IDispatch *>(this);
    } else if (iid == IConnectionPointContainer::Iid && !points.empty()) {
        *object = static_cast<IConnectionPointContainer *>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    addRef();
    return S_OK;
}

std::uint32_t AutomationObject::addRef()
{
    return ++references;
}

std::uint32_t AutomationObject::release()
{
    // The count is kept in a local because the object may be gone by the return.
    const std::uint32_t left = --references;
    if (left == 0)
        delete this;
    return left;
}

HResult AutomationObject::invoke(DispId member, InvokeKind kind, Arguments &arguments, Value *result)
{
    const auto found = members.find({member, kind});
    if (found == members.end())
        return DISP_E_MEMBERNOTFOUND;
    // A copy: the member may replace itself or clear the object.
    const Member call = found->second;
    // Keeps the object alive through the call even if the member drops the last outside reference.
    ComPtr<AutomationObject> keepAlive(this);
    return call(arguments, result);
}

HResult AutomationObject::findConnectionPoint(const Guid &eventsIid, IConnectionPoint **point)
{
    if (!point)
        return E_POINTER;
    ConnectionPoint *found = connectionPoint(eventsIid);
    *point = found;
    if (!found)
        return CONNECT_E_NOCONNECTION;
    // This reference belongs to the caller, who must release it.
    found->addRef();
    return S_OK;
}

} // namespace Mechalon
