/*
 * Ties the recorder library to the host: activation registers the host product, installs the event
 * sinks and places a button that shows the recording utility. activate stores the host's
 * application object first, because the later steps reach command manager, ribbons and
 * environments through it. A non-null eventHandlerManager marks the server as active and is tested
 * before a click is obeyed or a second activation is refused. Clicks come back through OnExecute,
 * and resets of the host's interface through the Reset methods, which put the button's places
 * back. Deactivation detaches the sinks and leaves the button definition in the host, where the
 * next activation finds it.
 */
#include "CMclTessalineAddInServer.h"

#include "CEventHandlerManager.h"
#include "LaunchIcons.h"
#include "mechalon/Ids.h"

#include <tessaline/Facade.h>

using namespace Mechalon;
using Tessaline::Facade;

namespace {

// Passed along with the category, button, toolbar and panel, so they carry the same owner id.
const wchar_t ClientId[] = L"{B62520F1-0665-4F60-BB21-D5B0B56379C1}";
const wchar_t AddInDisplayName[] = L"Vidorra Add-In";
// Used both to add the category and to find it again for deletion, so the two must stay the same.
const wchar_t CategoryInternalName[] = L"MclTessaline.VidorraCmdCatIntName";
const wchar_t ButtonDisplayName[] = L"Launch Vidorra";
// The key by which a later activation finds the definition left in the host and by which
// RemoveFromRibbons finds the control. Changing it would leave the earlier button unrecognised.
const wchar_t ButtonInternalName[] = L"MclTessaline.LaunchTessaline";
const wchar_t ButtonDescription[] = L"Launches the Vidorra Recording Utility";
const wchar_t ToolbarInternalName[] = L"MclTessaline.LaunchVidorraToolbarIntName";
const wchar_t AddInsTab[] = L"id_AddInsTab";
const wchar_t PanelInternalName[] = L"id_VidorraPanel";
const wchar_t DrawingEnvironment[] = L"DrawingEnvironment";
// The host's product-identification file, below its installation folder.
const wchar_t NivoConfigPath[] = L"Bin/NIVO/nivoconfig.xml";

constexpr std::int32_t ButtonKind = 2;
constexpr std::int32_t ButtonStyle = 6203;
constexpr std::int32_t ToolbarKind = 6201;
// Given to the button's sink at its creation and compared in OnExecute.
constexpr int LaunchCommandIndex = 0;

// Collection item by 1-based index or by name.
HResult item(IDispatch *collection, const Value &key, ComPtr<IDispatch> *result)
{
    // The key's own type, number or text, selects between the two kinds of lookup.
    return getObject(collection, DispIdValue, result, {key});
}

// Follows a chain of object properties, each object being the start of the next read.
// {ApplicationCommandManager, CommandManagerCategories} goes from the application to its command
// manager and on to the categories. The result is written only when the whole chain succeeds; an
// empty chain gives back the start.
HResult path(IDispatch *start, std::initializer_list<DispId> members, ComPtr<IDispatch> *result)
{
    ComPtr<IDispatch> current(start);
    for (DispId member : members) {
        ComPtr<IDispatch> next;
        if (const HResult outcome = getObject(current.get(), member, &next); failed(outcome))
            return outcome;
        current = next;
    }
    *result = current;
    return S_OK;
}

// Keeps the first failure.
void keepFirst(HResult *first, HResult result)
{
    // A success never overwrites a failure, nor a later failure an earlier one: S_OK, then failure
    // A, then failure B leaves A.
    if (succeeded(*first) && failed(result))
        *first = result;
}

} // namespace

std::atomic<long> CMclTessalineAddInServer::live{0};

ComPtr<CMclTessalineAddInServer> CMclTessalineAddInServer::create()
{
    // The reference count starts at 0, so the new object is put into a counting pointer at once.
    return ComPtr<CMclTessalineAddInServer>(new CMclTessalineAddInServer);
}

CMclTessalineAddInServer::CMclTessalineAddInServer()
{
    ++live;
}

// Deactivation has to run here, while the members still exist: it clears the sinks' pointers to
// this object and needs the application to reach the host.
CMclTessalineAddInServer::~CMclTessalineAddInServer()
{
    // A host that releases an active server without deactivating it.
    if (eventHandlerManager)
        deactivate();
    // Counted down after the deactivation, so the module still counts a live server while host
    // calls are being made.
    --live;
}

HResult CMclTessalineAddInServer::queryInterface(const Guid &iid, void **object)
{
    if (!object)
        return E_POINTER;
    // The three ids are answered with the same pointer, which keeps one identity for the object.
    // The two event-handler bases have no id here; the sinks call them through plain C++ pointers.
    if (iid == IObject::Iid || iid == IDispatch::Iid || iid == IApplicationAddInServer::Iid) {
        *object = static_cast<IApplicationAddInServer *>(this);
        // The caller gets a reference of its own and has to release it.
        addRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t CMclTessalineAddInServer::addRef()
{
    return ++references;
}

std::uint32_t CMclTessalineAddInServer::release()
{
    // The count is copied because the member is gone after the delete; the return value must come
    // from the local.
    const std::uint32_t left = --references;
    if (left == 0)
        delete this;
    return left;
}

HResult CMclTessalineAddInServer::invoke(DispId, InvokeKind, Arguments &, Value *)
{
    // Hosts call the server through its interface, never late-bound.
    return DISP_E_MEMBERNOTFOUND;
}

HResult CMclTessalineAddInServer::activate(IDispatch *siteObject, VariantBool firstTime)
{
    if (!siteObject)
        return E_POINTER;
    // A second activation without a deactivation between would replace sinks that are still
    // advised in the host.
    if (eventHandlerManager)
        return E_FAIL;
    ComPtr<IDispatch> addInSite;
    // The host passes a general object, so the site interface is asked for before its application
    // is read.
    HResult result = siteObject->queryInterface(Ids::AddInSite, addInSite.putVoid());
    if (failed(result))
        return result;
    ComPtr<IDispatch> app;
    result = getObject(addInSite.get(), Ids::SiteApplication, &app);
    if (failed(result))
        return result;
    // Kept only once both reads have succeeded, yet before ActivateAddIn, whose steps all start
    // from the application member.
    site = addInSite;
    application = app;
    // The support template's command-map buttons: this add-in has none.
    result = ActivateAddIn(firstTime == VariantTrue);
    // ActivateAddIn has already rolled itself back, which needed the application. Dropping the
    // host's objects now leaves the server inactive, so activate may be called again.
    if (failed(result)) {
        site.reset();
        application.reset();
    }
    return result;
}

HResult CMclTessalineAddInServer::deactivate()
{
    // The host's objects are released after this call, since the removal of controls and category
    // still goes through the application.
    const HResult result = DeactivateAddIn();
    site.reset();
    application.reset();
    return result;
}

HResult CMclTessalineAddInServer::executeCommand(std::int32_t commandId)
{
    // Takes the same way as a click on the button: 0 shows the utility, other ids do nothing and
    // still answer S_OK.
    return OnExecute(commandId);
}

HResult CMclTessalineAddInServer::automation(IDispatch **result)
{
    // There is no automation object to offer, which is answered by null with success rather than
    // by a failure.
    if (!result)
        return E_POINTER;
    *result = nullptr;
    return S_OK;
}

HResult CMclTessalineAddInServer::OnExecute(int commandIndex)
{
    // An unknown index or a call while the server is inactive is ignored without an error.
    if (commandIndex == LaunchCommandIndex && eventHandlerManager)
        Facade::showUtility();
    return S_OK;
}

void CMclTessalineAddInServer::RegisterProduct()
{
    std::wstring installPath;
    std::wstring language;
    getText(application.get(), Ids::ApplicationInstallPath, &installPath);
    getText(application.get(), Ids::ApplicationLanguage, &language);
    // The parts are joined as they stand, so the installation path must end in a separator:
    // "C:/Host/" gives "C:/Host/Bin/NIVO/nivoconfig.xml".
    const std::wstring configPath = installPath + NivoConfigPath;
    Tessaline::Waypoint *product = Facade::Waypoints::registerProductFromNivoConfigFile(configPath.c_str());
    // The language must be set before waypointReached, because the library takes the waypoint
    // there and it may not be touched afterwards.
    Facade::Waypoints::productLanguage(product, language.c_str());
    Facade::waypointReached(product);
}

// The button definition, the interface-events sink and, in the classic style, the toolbar are
// required: if one fails, the activation is rolled back and the failure returned. The command
// category and the ribbon placement may fail without stopping the activation.
HResult CMclTessalineAddInServer::ActivateAddIn(bool firstTime)
{
    // Comes before the sinks are advised, so the product is registered before the first tracked
    // event can arrive.
    RegisterProduct();

    // From here on the server counts as active.
    eventHandlerManager = std::make_unique<CEventHandlerManager>(application.get());
    eventHandlerManager->AdviseApplicationEvents();
    eventHandlerManager->AdviseUserInputEvents();

    // CreateButtonDefinition advises this sink, so it has to exist first.
    launchButton.events = CButtonDefEvents::create(this, LaunchCommandIndex);
    HResult result = CreateButtonDefinition();
    if (failed(result)) {
        RollBackActivation();
        return result;
    }

    // A failure to add the category is ignored; DeleteCommandCategory then finds nothing and does
    // nothing.
    ComPtr<IDispatch> categories;
    if (succeeded(path(application.get(), {Ids::ApplicationCommandManager, Ids::CommandManagerCategories}, &categories)))
        invokeMember(categories.get(), Ids::CategoriesAdd, InvokeKind::Method,
                     {Value(AddInDisplayName), Value(CategoryInternalName), Value(ClientId)}, nullptr);

    // Later activations place nothing themselves; after that the button returns to a layout
    // through the reset events.
    if (firstTime) {
        if (InterfaceStyle() == Ids::ClassicInterfaceStyle) {
            result = AddClassicToolbar();
        } else {
            // This branch leaves result at the success of CreateButtonDefinition, so the failure
            // test below can only catch the classic toolbar.
            ComPtr<IDispatch> ribbons;
            std::int32_t count = 0;
            if (succeeded(path(application.get(), {Ids::ApplicationUserInterfaceManager, Ids::UserInterfaceRibbons},
                               &ribbons))
                && succeeded(getInt(ribbons.get(), Ids::Count, &count))) {
                // Host collections count from 1: with a count of 3 the indexes are 1, 2 and 3.
                for (std::int32_t index = 1; index <= count; ++index) {
                    ComPtr<IDispatch> ribbon;
                    // A ribbon where a step fails is skipped.
                    if (succeeded(item(ribbons.get(), Value(int(index)), &ribbon)))
                        AddToRibbon(ribbon.get(), true);
                }
            }
        }
        if (failed(result)) {
            RollBackActivation();
            return result;
        }
    }

    // Advised last, because a reset may call AddToRibbon at once, and that needs the button
    // definition. A failure arrives through result along with a null sink.
    userInterfaceEvents = CUserInterfaceEventsHandler::Create(this, application.get(), &result);
    if (failed(result)) {
        RollBackActivation();
        return result;
    }
    return S_OK;
}

// Copes with a partly finished activation, since each step tests for what it undoes or lets its
// lookup fail. Results are dropped because the caller returns the failure that led here.
void CMclTessalineAddInServer::RollBackActivation()
{
    // Stopped first, so a reset cannot put the button back while it is being removed.
    if (userInterfaceEvents) {
        userInterfaceEvents->Unadvise();
        userInterfaceEvents.reset();
    }
    RemoveFromRibbons();
    DeleteCommandCategory();
    DeleteButtonDefinition();
    // Released after DeleteButtonDefinition, which still clears the sink's owner through this
    // pointer.
    launchButton.events.reset();
    if (eventHandlerManager) {
        eventHandlerManager->UnadviseApplicationEvents();
        eventHandlerManager->UnadviseUserInputEvents();
        eventHandlerManager.reset();
    }
}

HResult CMclTessalineAddInServer::DeactivateAddIn()
{
    HResult first = S_OK;
    if (eventHandlerManager) {
        // Every unadvise is tried; the first failure is the answer.
        keepFirst(&first, eventHandlerManager->UnadviseApplicationEvents());
        keepFirst(&first, eventHandlerManager->UnadviseUserInputEvents());
        // Also ends the active state, so a click that arrives during the remaining steps is
        // ignored by OnExecute.
        eventHandlerManager.reset();
    }
    if (userInterfaceEvents) {
        keepFirst(&first, userInterfaceEvents->Unadvise());
        userInterfaceEvents.reset();
    }
    // The button definition stays with the host, but not this module's sink.
    keepFirst(&first, UnadviseButtonDefinition());
    // The definition is needed for the unadvise above and can be let go only now.
    launchButton.definition.reset();
    launchButton.events.reset();
    // This and the category's deletion return nothing, so their failures do not show in the
    // answer.
    RemoveFromRibbons();
    DeleteCommandCategory();
    return first;
}

std::int32_t CMclTessalineAddInServer::InterfaceStyle()
{
    ComPtr<IDispatch> manager;
    // Stays 0 when the manager cannot be reached.
    std::int32_t style = 0;
    if (succeeded(getObject(application.get(), Ids::ApplicationUserInterfaceManager, &manager)))
        getInt(manager.get(), Ids::UserInterfaceStyle, &style);
    return style;
}

HResult CMclTessalineAddInServer::CreateButtonDefinition()
{
    ComPtr<IDispatch> definitions;
    HResult result =
        path(application.get(), {Ids::ApplicationCommandManager, Ids::CommandManagerControlDefinitions}, &definitions);
    if (failed(result))
        return result;
    // The definition stays with the host after a deactivation, and the host
    // refuses a second one of that name: a later activation in the same host
    // session takes the one it finds.
    ComPtr<IDispatch> existing;
    // The entry outlives a deactivation, so the flag may still be true from an earlier activation.
    // Left that way, a rollback would delete a definition that this activation merely found.
    launchButton.created = false;
    // A lookup that succeeds but yields no object counts as not found, and a new definition is
    // made.
    if (succeeded(item(definitions.get(), Value(ButtonInternalName), &existing)) && existing) {
        launchButton.definition = existing;
    } else {
        Value created;
        result = invokeMember(definitions.get(), Ids::ControlDefinitionsAddButton, InvokeKind::Method,
                              {Value(ButtonDisplayName), Value(ButtonInternalName), Value(ButtonKind), Value(ClientId),
                               Value(ButtonDescription), Value(ButtonDescription), Value(LaunchIcons::small()),
                               Value(LaunchIcons::large()), Value(ButtonStyle)},
                              &created);
        if (failed(result))
            return result;
        // Success without an object leaves nothing to advise or place, so it is turned into a
        // failure.
        if (!created.object())
            return E_FAIL;
        launchButton.definition = ComPtr<IDispatch>(created.object());
        launchButton.created = true;
    }
    // Needed for a found definition as well as a new one, because the earlier activation's sink
    // was detached. On failure the definition stays in the entry, where the rollback can still
    // delete it if it was created here.
    result = advise(launchButton.definition.get(), Ids::ButtonDefinitionEvents, launchButton.events.get(),
                    &launchButton.cookie);
    if (failed(result))
        launchButton.cookie = 0;
    return result;
}

HResult CMclTessalineAddInServer::UnadviseButtonDefinition()
{
    // Cut first and regardless of the cookie, so a late event in the sink no longer reaches this
    // server, even if the unadvise fails.
    if (launchButton.events)
        launchButton.events->setOwner(nullptr);
    if (!launchButton.definition || launchButton.cookie == 0)
        return S_OK;
    const HResult result = unadvise(launchButton.definition.get(), Ids::ButtonDefinitionEvents, launchButton.cookie);
    // Cleared whatever the outcome, so a second call returns S_OK without unadvising again.
    launchButton.cookie = 0;
    return result;
}

HResult CMclTessalineAddInServer::DeleteButtonDefinition()
{
    // The sink is detached while the definition still exists. A failure here does not stop the
    // deletion but remains the one returned.
    const HResult unadvised = UnadviseButtonDefinition();
    HResult result = unadvised;
    // A definition found from an earlier activation stays: the host's
    // toolbar still holds it.
    if (launchButton.definition && launchButton.created)
        keepFirst(&result, invokeMember(launchButton.definition.get(), Ids::ButtonDefinitionDelete,
                                        InvokeKind::Method, {}, nullptr));
    launchButton.definition.reset();
    return result;
}

// Creates the bar, puts the button on it and then lists the bar in the drawing environment. Each
// step runs only while result is a success, so the first failure skips the rest and no later step
// works on an object that was not obtained.
HResult CMclTessalineAddInServer::AddClassicToolbar()
{
    ComPtr<IDispatch> manager;
    ComPtr<IDispatch> commandBars;
    HResult result = getObject(application.get(), Ids::ApplicationUserInterfaceManager, &manager);
    if (succeeded(result))
        result = getObject(manager.get(), Ids::UserInterfaceCommandBars, &commandBars);
    Value toolbar;
    if (succeeded(result))
        result = invokeMember(commandBars.get(), Ids::CommandBarsAdd, InvokeKind::Method,
                              {Value(AddInDisplayName), Value(ToolbarInternalName), Value(ToolbarKind), Value(ClientId)},
                              &toolbar);
    ComPtr<IDispatch> controls;
    if (succeeded(result))
        result = getObject(toolbar.object(), Ids::CommandBarControls, &controls);
    if (succeeded(result))
        result = invokeMember(controls.get(), Ids::CommandBarControlsAdd, InvokeKind::Method,
                              {Value(launchButton.definition), Value(0)}, nullptr);
    ComPtr<IDispatch> environments;
    ComPtr<IDispatch> drawing;
    ComPtr<IDispatch> list;
    if (succeeded(result))
        result = getObject(manager.get(), Ids::UserInterfaceEnvironments, &environments);
    if (succeeded(result))
        result = item(environments.get(), Value(DrawingEnvironment), &drawing);
    if (succeeded(result))
        result = path(drawing.get(), {Ids::EnvironmentPanelBar, Ids::PanelBarCommandBarList}, &list);
    if (succeeded(result))
        result = invokeMember(list.get(), Ids::CommandBarListAdd, InvokeKind::Method, {Value(toolbar.object())}, nullptr);
    return result;
}

// Needs launchButton.definition. The add-ins tab is looked up, not created, so a ribbon without it
// gives a failure, which both callers pass over.
HResult CMclTessalineAddInServer::AddToRibbon(IDispatch *ribbon, bool setTabFlag)
{
    ComPtr<IDispatch> tabs;
    ComPtr<IDispatch> tab;
    HResult result = getObject(ribbon, Ids::RibbonTabs, &tabs);
    if (succeeded(result))
        result = item(tabs.get(), Value(AddInsTab), &tab);
    if (failed(result))
        return result;
    // True on a first activation and false on a ribbon reset, which leaves the tab's flag as it
    // is.
    if (setTabFlag) {
        Value flag;
        bool set = false;
        result = invokeMember(tab.get(), Ids::RibbonTabFlag, InvokeKind::PropertyGet, {}, &flag);
        if (failed(result))
            return result;
        // Written when the flag is false or cannot be read as a boolean; a flag already true is
        // left alone.
        if (!flag.toBool(&set) || !set) {
            result = invokeMember(tab.get(), Ids::RibbonTabFlag, InvokeKind::PropertyPut, {Value(true)}, nullptr);
            if (failed(result))
                return result;
        }
    }
    ComPtr<IDispatch> panels;
    Value panel;
    result = getObject(tab.get(), Ids::RibbonTabPanels, &panels);
    if (succeeded(result))
        result = invokeMember(panels.get(), Ids::RibbonPanelsAdd, InvokeKind::Method,
                              {Value(AddInDisplayName), Value(PanelInternalName), Value(ClientId), Value(L""), Value(false)},
                              &panel);
    ComPtr<IDispatch> controls;
    if (succeeded(result))
        result = getObject(panel.object(), Ids::RibbonPanelCommandControls, &controls);
    if (succeeded(result))
        result = invokeMember(controls.get(), Ids::CommandControlsAdd, InvokeKind::Method,
                              {Value(launchButton.definition), Value(VariantTrue), Value(VariantTrue), Value(L""),
                               Value(false)},
                              nullptr);
    return result;
}

void CMclTessalineAddInServer::RemoveFromRibbons()
{
    // The classic style has the button on a toolbar, which stays in the host together with the
    // definition.
    if (InterfaceStyle() == Ids::ClassicInterfaceStyle)
        return;
    ComPtr<IDispatch> ribbons;
    std::int32_t count = 0;
    if (failed(path(application.get(), {Ids::ApplicationUserInterfaceManager, Ids::UserInterfaceRibbons}, &ribbons))
        || failed(getInt(ribbons.get(), Ids::Count, &count)))
        return;
    // Deleting a control leaves the ribbons collection itself unchanged, so the indexes stay
    // valid. The panel is not deleted, only the button's control in it.
    for (std::int32_t index = 1; index <= count; ++index) {
        ComPtr<IDispatch> ribbon;
        ComPtr<IDispatch> tabs;
        ComPtr<IDispatch> tab;
        ComPtr<IDispatch> panels;
        ComPtr<IDispatch> panel;
        ComPtr<IDispatch> controls;
        ComPtr<IDispatch> control;
        // The first failing step ends the removal.
        if (failed(item(ribbons.get(), Value(int(index)), &ribbon)) || failed(getObject(ribbon.get(), Ids::RibbonTabs, &tabs))
            || failed(item(tabs.get(), Value(AddInsTab), &tab)) || failed(getObject(tab.get(), Ids::RibbonTabPanels, &panels))
            || failed(item(panels.get(), Value(PanelInternalName), &panel))
            || failed(getObject(panel.get(), Ids::RibbonPanelCommandControls, &controls))
            || failed(item(controls.get(), Value(ButtonInternalName), &control))
            || failed(invokeMember(control.get(), Ids::CommandControlDelete, InvokeKind::Method, {}, nullptr)))
            return;
    }
}

void CMclTessalineAddInServer::DeleteCommandCategory()
{
    // Found by the name it was created with.
    ComPtr<IDispatch> categories;
    ComPtr<IDispatch> category;
    if (succeeded(path(application.get(), {Ids::ApplicationCommandManager, Ids::CommandManagerCategories}, &categories))
        && succeeded(item(categories.get(), Value(CategoryInternalName), &category)))
        invokeMember(category.get(), Ids::CategoryDelete, InvokeKind::Method, {}, nullptr);
}

// Puts the existing toolbar back into the drawing environment after the host has reset its
// environments. A null collection and an unreadable count are both answered E_POINTER.
HResult CMclTessalineAddInServer::ResetEnvironments(IDispatch *environments)
{
    std::int32_t count = 0;
    if (!environments || failed(getInt(environments, Ids::Count, &count)))
        return E_POINTER;
    for (std::int32_t index = 1; index <= count; ++index) {
        ComPtr<IDispatch> environment;
        std::wstring name;
        // An environment that cannot be read is passed over like one of another name.
        if (failed(item(environments, Value(int(index)), &environment))
            || failed(getText(environment.get(), Ids::EnvironmentInternalName, &name)) || name != DrawingEnvironment)
            continue;
        ComPtr<IDispatch> commandBars;
        ComPtr<IDispatch> toolbar;
        ComPtr<IDispatch> list;
        // The toolbar is not part of the argument, so it is fetched from the application by its
        // internal name.
        HResult result = path(application.get(), {Ids::ApplicationUserInterfaceManager, Ids::UserInterfaceCommandBars},
                              &commandBars);
        if (succeeded(result))
            result = item(commandBars.get(), Value(ToolbarInternalName), &toolbar);
        if (succeeded(result))
            result = path(environment.get(), {Ids::EnvironmentPanelBar, Ids::PanelBarCommandBarList}, &list);
        if (succeeded(result))
            result = invokeMember(list.get(), Ids::CommandBarListAdd, InvokeKind::Method, {Value(toolbar)}, nullptr);
        return result;
    }
    // A collection without the drawing environment needs no work and counts as success.
    return S_OK;
}

HResult CMclTessalineAddInServer::ResetCommandBars(IDispatch *commandBars)
{
    std::int32_t count = 0;
    if (!commandBars || failed(getInt(commandBars, Ids::Count, &count)))
        return E_POINTER;
    for (std::int32_t index = 1; index <= count; ++index) {
        ComPtr<IDispatch> commandBar;
        ComPtr<IDispatch> controls;
        std::wstring name;
        if (succeeded(item(commandBars, Value(int(index)), &commandBar))
            && succeeded(getText(commandBar.get(), Ids::CommandBarInternalName, &name)) && name == ToolbarInternalName)
            return getObject(commandBar.get(), Ids::CommandBarControls, &controls);
    }
    return E_FAIL;
}

HResult CMclTessalineAddInServer::ResetRibbon(IDispatch *ribbons)
{
    std::int32_t count = 0;
    if (!ribbons || failed(getInt(ribbons, Ids::Count, &count)))
        return E_POINTER;
    for (std::int32_t index = 1; index <= count; ++index) {
        ComPtr<IDispatch> ribbon;
        // A ribbon that cannot be read or filled does not stop the others, and the method still
        // answers S_OK.
        if (succeeded(item(ribbons, Value(int(index)), &ribbon)))
            AddToRibbon(ribbon.get(), false);
    }
    return S_OK;
}
