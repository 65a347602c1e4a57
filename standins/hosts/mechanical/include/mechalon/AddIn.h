#pragma once

// What an add-in module of the mechanical host offers. The host opens the
// module, calls its load entry, asks DllGetClassObject for the class factory
// of the add-in's registered class id, creates the add-in server with it and
// activates it with the host's site object. At the end it deactivates and
// releases the server, asks DllCanUnloadNow, calls the unload entry and
// closes the module. No add-in work may happen in static constructors.

#include "mechalon/Automation.h"

namespace Mechalon {

// The server of an add-in, made by its class factory.
class IApplicationAddInServer : public IDispatch
{
public:
    static constexpr Guid Iid = Guid::fromText("{7A3C0010-5E1D-4C2B-9A10-4D6563680001}");

    // site answers the add-in site interface (Ids::AddInSite); firstTime is
    // VariantTrue when the add-in is loaded for the first time.
    virtual HResult activate(IDispatch *site, VariantBool firstTime) = 0;
    virtual HResult deactivate() = 0;
    virtual HResult executeCommand(std::int32_t commandId) = 0;
    // The add-in's own automation object, or null.
    virtual HResult automation(IDispatch **result) = 0;

protected:
    ~IApplicationAddInServer() = default;
};

} // namespace Mechalon

extern "C" {
// Module load and unload: where a module initialises and cleans up. 0 is
// success; a failed load keeps the host from using the module.
using MechalonModuleEntry = std::int32_t (*)();
inline constexpr char MechalonModuleLoadEntry[] = "MechalonModuleLoad";
inline constexpr char MechalonModuleUnloadEntry[] = "MechalonModuleUnload";

// DllGetClassObject(class id, interface id, object): the class factory.
using MechalonGetClassObject = Mechalon::HResult (*)(const Mechalon::Guid &, const Mechalon::Guid &, void **);
inline constexpr char MechalonGetClassObjectEntry[] = "DllGetClassObject";
// DllCanUnloadNow(): S_OK when no object and no lock of the module is alive.
using MechalonCanUnloadNow = Mechalon::HResult (*)();
inline constexpr char MechalonCanUnloadNowEntry[] = "DllCanUnloadNow";
}
