#pragma once

#include "AddInHandlers.h"
#include "mechalon/AutomationObject.h"

// Sink of a button definition's events: the button's execution goes to the
// owner with this sink's command index. Host's user-interface thread.
class CButtonDefEvents : public Mechalon::AutomationObject
{
public:
    static Mechalon::ComPtr<CButtonDefEvents> create(IButtonDefinitionEventsHandler *owner, int commandIndex);
    // Null: executions are ignored.
    void setOwner(IButtonDefinitionEventsHandler *handler) { owner = handler; }

private:
    CButtonDefEvents(IButtonDefinitionEventsHandler *owner, int commandIndex);

    IButtonDefinitionEventsHandler *owner;
    int commandIndex;
};
