#pragma once

#include "mechalon/Automation.h"
#include "mechalon/ConnectionPoint.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Mechalon {

// A dispatch object whose members are functions registered by dispatch id
// and kind, and which may raise events through connection points. The host
// builds its whole object model from these, and an add-in its event sinks.
// Deletes itself at its last release. Main thread (the count is atomic).
class AutomationObject : public IDispatch, public IConnectionPointContainer
{
public:
    using Member = std::function<HResult(Arguments &arguments, Value *result)>;

    // Always made on the heap, with one reference for the caller.
    static ComPtr<AutomationObject> create();

    void addMember(DispId id, InvokeKind kind, Member member);
    // A read-only property whose value comes from the function.
    void addProperty(DispId id, std::function<Value()> value);
    // Further interfaces that this object answers with its dispatch interface.
    void addInterface(const Guid &iid) { interfaces.push_back(iid); }
    ConnectionPoint &addConnectionPoint(const Guid &eventsIid);
    ConnectionPoint *connectionPoint(const Guid &eventsIid) const;
    // Drops every member and sink, so that captured references go (breaks cycles).
    void clear();

    HResult queryInterface(const Guid &iid, void **object) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    HResult invoke(DispId member, InvokeKind kind, Arguments &arguments, Value *result) override;
    HResult findConnectionPoint(const Guid &eventsIid, IConnectionPoint **point) override;

    // Objects of this kind alive in this module (a module's unload check).
    static long liveObjects() { return live.load(); }

protected:
    AutomationObject();
    virtual ~AutomationObject();

private:
    std::atomic<std::uint32_t> references{0};
    std::map<std::pair<DispId, InvokeKind>, Member> members;
    std::vector<Guid> interfaces;
    std::vector<std::unique_ptr<ConnectionPoint>> points;
    static std::atomic<long> live;
};

} // namespace Mechalon
