#pragma once

#include "mechalon/AutomationObject.h"

class CEventHandlerManager;

// Sink of the host's user-input events: event j goes to the manager's
// handler 22 + j (the third is a command's start, the fourth its end). Host's
// user-interface thread.
class CUserInputEventsHandler : public Mechalon::AutomationObject
{
public:
    static Mechalon::ComPtr<CUserInputEventsHandler> create();
    // Null: every event is answered E_NOTIMPL.
    void setManager(CEventHandlerManager *manager) { owner = manager; }

private:
    CUserInputEventsHandler();

    CEventHandlerManager *owner = nullptr;
};
