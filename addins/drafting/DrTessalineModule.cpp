// The module's exports: the runtime-extension entry point with its load
// and unload messages, and the SDK's version stamp.
#include "DrFacadeObserver.h"
#include "DrTessalineOrvimReactor.h"
#include "DrTessalineRes.h"
#include "draftora/Extension.h"

#include <tessaline/Facade.h>
#include <tessaline/Waypoint.h>

#include <cwchar>
#include <memory>
#include <string>

using Tessaline::Facade;

namespace {

const wchar_t CommandGroup[] = L"VIDORRA_GROUP";
const wchar_t ServiceName[] = L"DrfaVidorraService";
constexpr int TessalineNameId = 103;
constexpr int VidorraNameId = 104;
constexpr std::size_t MaxPath = 260;

bool initialised = false;

void showRecorder()
{
    Facade::showUtility();
}

void registerCommands()
{
    DrEdCommandStack *stack = drEdCommandStackPtr();
    const std::wstring tessaline = DrTessalineRes::string(TessalineNameId);
    const std::wstring vidorra = DrTessalineRes::string(VidorraNameId);
    stack->addCommand(CommandGroup, L"TESSALINE", tessaline.empty() ? L"TESSALINE" : tessaline.c_str(), DrCmdModal,
                      &showRecorder);
    stack->addCommand(CommandGroup, L"VIDORRA", vidorra.empty() ? L"VIDORRA" : vidorra.c_str(), DrCmdModal, &showRecorder);
}

void registerProduct()
{
    wchar_t configPath[MaxPath + 1] = {};
    Tessaline::Waypoint *product = GetProductSpecificFilePath(L"nivoconfig.xml", configPath, MaxPath + 1)
        ? Facade::Waypoints::registerProductFromNivoConfigFile(configPath)
        : Facade::Waypoints::registerProduct(L"drfa", L"1.0", L"1.0.0.1", Tessaline::String());
    const std::wstring language = drudGetProductUILanguage();
    Facade::Waypoints::productLanguage(product, language.c_str());
    if (product)
        Facade::waypointReached(product);
}

int initialise(void *appId)
{
    if (initialised)
        return DrRxRetOk;
    // The resource library stands for the module's attach: without it the
    // module does not start.
    if (!DrTessalineRes::attach()) {
        wchar_t message[256];
        std::swprintf(message, sizeof message / sizeof *message, L"%ls not found", L"DrTessalineRes.so");
        drutAlert(message);
        return DrRxRetError;
    }
    drrxDynamicLinker()->unlockApplication(appId);
    drrxDynamicLinker()->registerAppMDIAware(appId);
    registerCommands();
    // The recorder may be unreachable: the module works all the same and
    // the library drops what it cannot send.
    Facade::initialize();
    registerProduct();
    DrTessalineOrvimReactor::create();
    Facade::addObserver(&DrFacadeObserver::instance());
    if (!drrxServiceRegistered(ServiceName))
        drrxRegisterService(ServiceName);
    initialised = true;
    return DrRxRetOk;
}

int unload()
{
    if (!initialised)
        return DrRxRetOk;
    drrxRemoveService(ServiceName);
    if (DrTessalineOrvimReactor *reactor = DrTessalineOrvimReactor::instance())
        reactor->removeTracking();
    Facade::removeObserver(&DrFacadeObserver::instance());
    Facade::cleanup();
    // Waypoints still open are destroyed, unsent.
    DrTessalineOrvimReactor::destroy();
    // The commands would call into a module that is gone.
    drEdCommandStackPtr()->removeGroup(CommandGroup);
    DrTessalineRes::freeBundle();
    DrTessalineRes::detach();
    initialised = false;
    return DrRxRetOk;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int dxmEntryPoint(int message, void *appId)
{
    switch (message) {
    case DrRxInitAppMsg:
        return initialise(appId);
    case DrRxUnloadAppMsg:
        return unload();
    default:
        return DrRxRetOk;
    }
}

__attribute__((visibility("default"))) std::uint32_t dxmGetApiVersion()
{
    return DrRxApiVersion;
}
}
