#pragma once

#include "AddInHandlers.h"
#include "mechalon/AutomationObject.h"

// Sink of the host's user-interface events: the three interface resets go
// to the add-in server. Host's user-interface thread.
class CUserInterfaceEventsHandler : public Mechalon::AutomationObject
{
public:
    // Makes the sink and advises it on the application's user-interface
    // manager's events; null with the failure in *result.
    static Mechalon::ComPtr<CUserInterfaceEventsHandler> Create(IUtilUserInterfaceEventsHandler *server,
                                                                Mechalon::IDispatch *application,
                                                                Mechalon::HResult *result);
    // A sink advised nowhere (null server: every reset answers 0).
    static Mechalon::ComPtr<CUserInterfaceEventsHandler> create(IUtilUserInterfaceEventsHandler *server);
    Mechalon::HResult Unadvise();

private:
    explicit CUserInterfaceEventsHandler(IUtilUserInterfaceEventsHandler *server);

    IUtilUserInterfaceEventsHandler *server;
    Mechalon::ComPtr<Mechalon::IDispatch> source;
    std::uint32_t cookie = 0;
};
