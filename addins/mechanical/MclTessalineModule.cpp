// The module's entries: load and unload, and the class objects of the
// add-in server and of the three event-sink classes.
#include "CApplicationEventsHandler.h"
#include "CClassFactory.h"
#include "CMclTessalineAddInServer.h"
#include "CMclTessalineApp.h"
#include "CUserInputEventsHandler.h"
#include "CUserInterfaceEventsHandler.h"
#include "mechalon/AddIn.h"
#include "mechalon/AutomationObject.h"

using namespace Mechalon;

namespace {

// The test recorder passes this same id to the host as its --class-id, so the two must change
// together.
constexpr Guid AddInServerClass = Guid::fromText("{C31D818B-2578-4EB8-8787-59308D41F8BE}");
constexpr Guid ApplicationEventsHandlerClass = Guid::fromText("{22B9B540-A6F7-4D8B-A109-125F9A673113}");
constexpr Guid UserInputEventsHandlerClass = Guid::fromText("{9DA4C4D1-9876-4E07-8C70-0CAAE1BB3463}");
constexpr Guid UserInterfaceEventsHandlerClass = Guid::fromText("{43A31C40-2842-417F-B0A4-0432ECEA64A6}");

// A null object, meaning creation failed, becomes E_FAIL. The temporary pointer passed in lives
// until the call returns, so queryInterface runs on a live object.
template <typename Made> HResult hand(const ComPtr<Made> &object, const Guid &iid, void **result)
{
    return object ? object->queryInterface(iid, result) : E_FAIL;
}

// Creates nothing itself: the returned function makes the object only when it is called.
CClassFactory::Creator creatorFor(const Guid &classId)
{
    if (classId == AddInServerClass)
        return [](const Guid &iid, void **object) { return hand(CMclTessalineAddInServer::create(), iid, object); };
    if (classId == ApplicationEventsHandlerClass)
        return [](const Guid &iid, void **object) { return hand(CApplicationEventsHandler::create(), iid, object); };
    if (classId == UserInputEventsHandlerClass)
        return [](const Guid &iid, void **object) { return hand(CUserInputEventsHandler::create(), iid, object); };
    if (classId == UserInterfaceEventsHandlerClass)
        return [](const Guid &iid, void **object) { return hand(CUserInterfaceEventsHandler::create(nullptr), iid, object); };
    // An unknown class gives an empty creator, which DllGetClassObject tests for.
    return nullptr;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t MechalonModuleLoad()
{
    return CMclTessalineApp::instance().InitInstance() ? 0 : 1;
}

__attribute__((visibility("default"))) std::int32_t MechalonModuleUnload()
{
    return CMclTessalineApp::instance().ExitInstance();
}

__attribute__((visibility("default"))) HResult DllGetClassObject(const Guid &classId, const Guid &iid, void **object)
{
    // The result is cleared before anything can fail, so an unknown class leaves the caller a null
    // pointer.
    if (!object)
        return E_POINTER;
    *object = nullptr;
    CClassFactory::Creator creator = creatorFor(classId);
    if (!creator)
        return CLASS_E_CLASSNOTAVAILABLE;
    // This iid names an interface of the class object; the one wanted of the made object reaches
    // the creator later.
    return CClassFactory::create(std::move(creator))->queryInterface(iid, object);
}

__attribute__((visibility("default"))) HResult DllCanUnloadNow()
{
    // One nonzero count is enough to refuse: with no servers but one live AutomationObject the
    // answer is S_FALSE, since unloading would remove code that object still runs.
    const bool inUse = CClassFactory::moduleInUse() || CMclTessalineAddInServer::liveServers() > 0
        || AutomationObject::liveObjects() > 0;
    return inUse ? S_FALSE : S_OK;
}
}
