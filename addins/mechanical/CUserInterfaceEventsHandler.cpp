/*
 * Forwards the host's reset events to the server through a table of event ids and member
 * functions. Create advises the sink and remembers the event source; Unadvise uses that source to
 * detach it and cuts the link to the server.
 */
#include "CUserInterfaceEventsHandler.h"

#include "mechalon/Ids.h"

using namespace Mechalon;

CUserInterfaceEventsHandler::CUserInterfaceEventsHandler(IUtilUserInterfaceEventsHandler *server)
    : server(server)
{
    addInterface(Ids::UserInterfaceEvents);
    using Reset = HResult (IUtilUserInterfaceEventsHandler::*)(IDispatch *);
    const std::pair<DispId, Reset> resets[] = {
        {Ids::OnResetEnvironments, &IUtilUserInterfaceEventsHandler::ResetEnvironments},
        {Ids::OnResetCommandBars, &IUtilUserInterfaceEventsHandler::ResetCommandBars},
        {Ids::OnResetRibbon, &IUtilUserInterfaceEventsHandler::ResetRibbon},
    };
    for (const auto &[event, reset] : resets) {
        // The member pointer is copied into the callback, since the table is gone once the
        // constructor ends.
        addMember(event, InvokeKind::Method, [this, reset = reset](Arguments &arguments, Value *) {
            if (!this->server)
                return S_OK;
            // An event without arguments passes null, which the server can refuse.
            return (this->server->*reset)(arguments.empty() ? nullptr : arguments[0].object());
        });
    }
}

ComPtr<CUserInterfaceEventsHandler> CUserInterfaceEventsHandler::create(IUtilUserInterfaceEventsHandler *server)
{
    return ComPtr<CUserInterfaceEventsHandler>(new CUserInterfaceEventsHandler(server));
}

ComPtr<CUserInterfaceEventsHandler> CUserInterfaceEventsHandler::Create(IUtilUserInterfaceEventsHandler *server,
                                                                        IDispatch *application, HResult *result)
{
    ComPtr<IDispatch> manager;
    ComPtr<IDispatch> events;
    *result = getObject(application, Ids::ApplicationUserInterfaceManager, &manager);
    if (succeeded(*result))
        *result = getObject(manager.get(), Ids::UserInterfaceEventsObject, &events);
    if (failed(*result))
        return {};
    ComPtr<CUserInterfaceEventsHandler> sink = create(server);
    *result = advise(events.get(), Ids::UserInterfaceEvents, sink.get(), &sink->cookie);
    if (failed(*result))
        return {};
    // Set only after a successful advise, so a non-null source means there is a cookie to give
    // back.
    sink->source = events;
    return sink;
}

HResult CUserInterfaceEventsHandler::Unadvise()
{
    // Cleared even when nothing was advised: an event still delivered afterwards answers S_OK
    // without touching the server.
    server = nullptr;
    if (!source)
        return S_OK;
    const HResult result = unadvise(source.get(), Ids::UserInterfaceEvents, cookie);
    // Makes a second call return S_OK at once.
    source.reset();
    return result;
}
