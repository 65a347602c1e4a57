#pragma once

#include "AddInHandlers.h"
#include "CButtonDefEvents.h"
#include "CUserInterfaceEventsHandler.h"
#include "mechalon/AddIn.h"

#include <atomic>
#include <memory>

class CEventHandlerManager;

// The launch button's definition in the host, the sink of its events and
// the cookie of that advise (0 while not advised).
struct ButtonDefinitionEntry {
    Mechalon::ComPtr<Mechalon::IDispatch> definition;
    Mechalon::ComPtr<CButtonDefEvents> events;
    std::uint32_t cookie = 0;
    // Made by this activation rather than found in the host from an earlier one.
    bool created = false;
};

// The add-in server the host creates and activates: registers the host
// product with the recorder, installs the event tracking and adds the
// "Launch Vidorra" button. Host's user-interface thread.
class CMclTessalineAddInServer : public Mechalon::IApplicationAddInServer,
                                 public IButtonDefinitionEventsHandler,
                                 public IUtilUserInterfaceEventsHandler
{
public:
    static Mechalon::ComPtr<CMclTessalineAddInServer> create();

    Mechalon::HResult queryInterface(const Mechalon::Guid &iid, void **object) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    Mechalon::HResult invoke(Mechalon::DispId member, Mechalon::InvokeKind kind, Mechalon::Arguments &arguments,
                             Mechalon::Value *result) override;

    Mechalon::HResult activate(Mechalon::IDispatch *site, Mechalon::VariantBool firstTime) override;
    Mechalon::HResult deactivate() override;
    Mechalon::HResult executeCommand(std::int32_t commandId) override;
    Mechalon::HResult automation(Mechalon::IDispatch **result) override;

    Mechalon::HResult OnExecute(int commandIndex) override;
    Mechalon::HResult ResetEnvironments(Mechalon::IDispatch *environments) override;
    Mechalon::HResult ResetCommandBars(Mechalon::IDispatch *commandBars) override;
    Mechalon::HResult ResetRibbon(Mechalon::IDispatch *ribbons) override;

    // Servers alive in this module (its unload check).
    static long liveServers() { return live.load(); }

private:
    CMclTessalineAddInServer();
    virtual ~CMclTessalineAddInServer();

    Mechalon::HResult ActivateAddIn(bool firstTime);
    Mechalon::HResult DeactivateAddIn();
    // Undoes what a failed activation made, in reverse order.
    void RollBackActivation();
    void RegisterProduct();
    Mechalon::HResult CreateButtonDefinition();
    Mechalon::HResult DeleteButtonDefinition();
    Mechalon::HResult UnadviseButtonDefinition();
    Mechalon::HResult AddClassicToolbar();
    // The panel and button on one ribbon's add-ins tab.
    Mechalon::HResult AddToRibbon(Mechalon::IDispatch *ribbon, bool setTabFlag);
    void RemoveFromRibbons();
    void DeleteCommandCategory();
    std::int32_t InterfaceStyle();

    std::atomic<std::uint32_t> references{0};
    Mechalon::ComPtr<Mechalon::IDispatch> site;
    Mechalon::ComPtr<Mechalon::IDispatch> application;
    std::unique_ptr<CEventHandlerManager> eventHandlerManager;
    ButtonDefinitionEntry launchButton;
    Mechalon::ComPtr<CUserInterfaceEventsHandler> userInterfaceEvents;
    static std::atomic<long> live;
};
