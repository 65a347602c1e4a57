/*
 * Registers one callback for each user-input event id and passes the event on to the manager under
 * a shifted index.
 */
#include "CUserInputEventsHandler.h"

#include "CEventHandlerManager.h"
#include "mechalon/Ids.h"

using namespace Mechalon;

Mechalon::ComPtr<CUserInputEventsHandler> CUserInputEventsHandler::create()
{
    return ComPtr<CUserInputEventsHandler>(new CUserInputEventsHandler);
}

CUserInputEventsHandler::CUserInputEventsHandler()
{
    addInterface(Ids::UserInputEvents);
    for (int method = 0; method < int(std::size(Ids::UserInputEventIds)); ++method) {
        // The index is captured by value, because the loop is over when an event arrives.
        addMember(Ids::UserInputEventIds[method], InvokeKind::Method, [this, method](Arguments &arguments, Value *) {
            if (!owner)
                return E_NOTIMPL;
            // User-input events follow the application events: with 22 of those, method 2 becomes
            // 24.
            return owner->HandleEvent(CEventHandlerManager::ApplicationEventCount + method, arguments);
        });
    }
}
