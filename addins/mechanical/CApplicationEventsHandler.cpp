/*
 * Exposes the application event interface to the host and forwards each call to the manager's
 * HandleEvent, with the event's position in the id table as handler number.
 */
#include "CApplicationEventsHandler.h"

#include "CEventHandlerManager.h"
#include "mechalon/Ids.h"

using namespace Mechalon;

Mechalon::ComPtr<CApplicationEventsHandler> CApplicationEventsHandler::create()
{
    return ComPtr<CApplicationEventsHandler>(new CApplicationEventsHandler);
}

CApplicationEventsHandler::CApplicationEventsHandler()
{
    addInterface(Ids::ApplicationEvents);
    for (int method = 0; method < int(std::size(Ids::ApplicationEventIds)); ++method) {
        // The index is captured by value, so each member keeps its own number.
        addMember(Ids::ApplicationEventIds[method], InvokeKind::Method, [this, method](Arguments &arguments, Value *) {
            std::int32_t *handlingCode = nullptr;
            // Tested before the owner: a null handling code gives E_POINTER even with no manager
            // set.
            if (arguments.empty() || !arguments.back().intReference(&handlingCode) || !handlingCode)
                return E_POINTER;
            if (!owner)
                return E_NOTIMPL;
            return owner->HandleEvent(method, arguments);
        });
    }
}
