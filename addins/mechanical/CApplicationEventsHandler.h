#pragma once

#include "mechalon/AutomationObject.h"

class CEventHandlerManager;

// Sink of the host's application events: event i (in the order of the host's
// event interface) goes to the manager's handler i. Host's user-interface
// thread.
class CApplicationEventsHandler : public Mechalon::AutomationObject
{
public:
    static Mechalon::ComPtr<CApplicationEventsHandler> create();
    // Null: every event is answered E_NOTIMPL.
    void setManager(CEventHandlerManager *manager) { owner = manager; }

private:
    CApplicationEventsHandler();

    CEventHandlerManager *owner = nullptr;
};
