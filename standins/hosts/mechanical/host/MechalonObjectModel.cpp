/*
 * Presents a Qt host window to automation clients as a tree of dispatch objects: an application
 * with its command manager, user interface manager and event sources. The constructor builds the
 * tree and connects the window's signals, which from then on are forwarded as events through
 * connection points. Objects hold little state of their own; their members are lambdas that read
 * the window, or the shared lists of categories, button definitions and environments, at the
 * moment of the call. Objects come from make(), which keeps a reference so that the destructor can
 * clear them before the model goes away. Tool bars, ribbons, tabs and panels are wrapped afresh at
 * each lookup, while documents keep one object each until they close.
 */
#include "MechalonObjectModel.h"

#include "HostDocument.h"
#include "HostWindow.h"
#include "Ribbon.h"
#include "RibbonPanel.h"
#include "RibbonTab.h"
#include "mechalon/Ids.h"

#include <QAction>
#include <QImage>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

using namespace Mechalon;
using HostKit::HostDocument;

namespace {

// Shared by buildUserInterfaceManager, which creates the tab under this name, and resetRibbons,
// which looks it up again to empty it, so both have to use the same text.
const QString AddInsTab = QStringLiteral("id_AddInsTab");

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

QString narrow(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

// Checks the index before touching the list, so callers can ask for an argument that was not
// passed and simply get false. Text that converts is written to *text.
bool textArgument(const Arguments &arguments, std::size_t index, std::wstring *text)
{
    return index < arguments.size() && arguments[index].toText(text);
}

// Turns a picture value into an icon, or into an empty icon when there is no picture, a dimension
// is not positive, or the pixel count differs from width times height. The last check is what
// keeps the copy loop within the pixel vector.
QIcon iconFrom(const Value &value)
{
    const std::shared_ptr<const Picture> picture = value.picture();
    if (!picture || picture->width <= 0 || picture->height <= 0
        || picture->pixels.size() != std::size_t(picture->width) * std::size_t(picture->height))
        return QIcon();
    // Pixels are stored row by row, so in a picture 4 wide the pixel at row 2, column 1 is element
    // 2 * 4 + 1 = 9. The factors are widened to size_t before multiplying, so that a large picture
    // cannot overflow int.
    QImage image(picture->width, picture->height, QImage::Format_ARGB32);
    for (int row = 0; row < picture->height; ++row)
        for (int column = 0; column < picture->width; ++column)
            image.setPixel(column, row, picture->pixels[std::size_t(row) * std::size_t(picture->width) + std::size_t(column)]);
    return QIcon(QPixmap::fromImage(image));
}

// A collection's item argument: a 1-based index or a name.
template <typename Names> int itemIndex(const Arguments &arguments, const Names &names)
{
    // An argument that converts to an integer is settled as an index and is not tried as a name
    // afterwards. With three names, 1 gives 0 and 3 gives 2, while 0 and 4 give -1. Names are
    // compared exactly, and the first match wins.
    std::int32_t index = 0;
    std::wstring name;
    if (!arguments.empty() && arguments[0].toInt(&index))
        return index >= 1 && index <= int(names.size()) ? index - 1 : -1;
    if (!textArgument(arguments, 0, &name))
        return -1;
    for (std::size_t each = 0; each < names.size(); ++each)
        if (names[each] == name)
            return int(each);
    return -1;
}

} // namespace

// The order of the build calls is free as far as the application's properties go, since they read
// the manager members when called, not when added. The signals are connected last, once the event
// sources they fire through exist.
MechalonObjectModel::MechalonObjectModel(HostKit::HostWindow &window, const Settings &settings)
    : window(window),
      settings(settings)
{
    buildApplication();
    buildCommandManager();
    buildUserInterfaceManager();

    siteObject = make();
    siteObject->addInterface(Ids::AddInSite);
    siteObject->addProperty(Ids::SiteApplication, [this] { return Value(application); });

    using HostKit::HostWindow;
    // The window is passed as the context object as well as the sender, which lets the destructor
    // drop these connections with one call. The lambdas capture this, so they must not outlive the
    // model.
    QObject::connect(&window, &HostWindow::documentCreated, &window, [this](HostDocument *document) {
        fireDocumentEvent(Ids::OnNewDocument, document, false);
    });
    QObject::connect(&window, &HostWindow::documentOpened, &window, [this](HostDocument *document) {
        fireDocumentEvent(Ids::OnOpenDocument, document, true);
    });
    QObject::connect(&window, &HostWindow::documentActivated, &window, [this](HostDocument *document, HostDocument *) {
        fireDocumentEvent(Ids::OnActivateDocument, document, false);
    });
    // Saving has a host signal on each side, so the before and after events go out at their real
    // moments, unlike the events sent through fireDocumentEvent.
    QObject::connect(&window, &HostWindow::documentAboutToBeSaved, &window,
                     [this](HostDocument *document, const QString &) {
                         fireDocument(Ids::OnSaveDocument, documentObject(document), Ids::EventBefore, false);
                     });
    QObject::connect(&window, &HostWindow::documentSaved, &window, [this](HostDocument *document) {
        fireDocument(Ids::OnSaveDocument, documentObject(document), Ids::EventAfter, false);
    });
    // documentClosed carries strings and no document pointer, so the object is put aside here for
    // the later event. The map entry goes now, because its key is an address that a new document
    // could reuse. There is room for one closing document, so each about-to-close must be followed
    // by its closed signal before the next begins.
    QObject::connect(&window, &HostWindow::documentAboutToClose, &window, [this](HostDocument *document) {
        closing = documentObject(document);
        documents.erase(document);
        fireDocument(Ids::OnCloseDocument, closing, Ids::EventBefore, true);
    });
    // The object put aside still answers its path here because documentObject keeps a copy of it.
    // If nothing was put aside, fireDocument returns without firing.
    QObject::connect(&window, &HostWindow::documentClosed, &window, [this](const QString &, const QString &) {
        fireDocument(Ids::OnCloseDocument, closing, Ids::EventAfter, true);
        closing.reset();
    });
    QObject::connect(&window, &HostWindow::commandStarted, &window, [this](const QString &name) {
        fireCommandEvent(Ids::OnStartCommand, name);
    });
    QObject::connect(&window, &HostWindow::commandFinished, &window,
                     [this](const QString &name, HostWindow::CommandOutcome) {
                         fireCommandEvent(Ids::OnStopCommand, name);
                     });
}

// Teardown goes from the outside in: first the signals that could call into the model, then the
// actions, then the objects and the lists that refer to them.
MechalonObjectModel::~MechalonObjectModel()
{
    // Removes every connection that has the window as both sender and receiver, not just those
    // made in the constructor, so a connection of that shape made elsewhere would go too.
    QObject::disconnect(&window, nullptr, &window, nullptr);
    // Each action's triggered handler holds a reference to a connection point inside its button
    // definition, so actions are deleted while the definitions are still alive. The QPointers are
    // null for actions already deleted, and deleting null does nothing.
    for (const QPointer<QAction> &action : actions)
        delete action.data();
    closing.reset();
    documents.clear();
    // Releasing the references is not enough: a client may still hold an object, and many members
    // capture this. Hence the objects are cleared first and released afterwards.
    for (const ComPtr<AutomationObject> &object : made)
        object->clear();
    categories->clear();
    buttonDefinitions->clear();
    environmentItems->clear();
    made.clear();
}

// Every object of the model has to be created here, because the destructor reaches them through
// this list. It also means an object stays alive after it leaves its collection, which the Delete
// members rely on while they run.
ComPtr<AutomationObject> MechalonObjectModel::make()
{
    ComPtr<AutomationObject> object = AutomationObject::create();
    made.push_back(object);
    return object;
}

// Gives an object the two members of a collection, a count and a default item lookup. Both call
// names() afresh, so the collection follows changes in the window or list behind it, and an index
// is valid only until the next change.
void MechalonObjectModel::addItemMembers(AutomationObject &object, std::function<std::vector<std::wstring>()> names,
                                         std::function<ComPtr<AutomationObject>(const std::wstring &)> item)
{
    object.addProperty(Ids::Count, [names] { return Value(int(names().size())); });
    // An index is first turned into a name and the item is then fetched by that name, so names
    // must be unique within a collection for each index to reach its own item. A bad index, an
    // unknown name and an item that has vanished all give E_INVALIDARG.
    object.addMember(DispIdValue, InvokeKind::PropertyGet, [names, item](Arguments &arguments, Value *result) {
        const std::vector<std::wstring> all = names();
        const int index = itemIndex(arguments, all);
        if (index < 0)
            return E_INVALIDARG;
        ComPtr<AutomationObject> found = item(all[std::size_t(index)]);
        if (!found)
            return E_INVALIDARG;
        // Callers may pass no result pointer, so it is tested before being written, here and in
        // the other members that return an object.
        if (result)
            *result = Value(ComPtr<IDispatch>(found.get()));
        return S_OK;
    });
}

// Wraps one of the model's own lists. The lambdas capture the list handle and walk the list at
// each call, so entries added or erased later show up without rebuilding the object.
ComPtr<AutomationObject> MechalonObjectModel::collection(const NamedItems &items)
{
    ComPtr<AutomationObject> object = make();
    addItemMembers(
        *object,
        [items] {
            std::vector<std::wstring> names;
            for (const NamedItem &each : *items)
                names.push_back(each.name);
            return names;
        },
        [items](const std::wstring &name) {
            for (const NamedItem &each : *items)
                if (each.name == name)
                    return each.object;
            return ComPtr<AutomationObject>();
        });
    return object;
}

// Returns the same object for a document for as long as it is open, so clients can compare
// identities. On the first request the title and path are read at once, so document must not be
// null then.
ComPtr<AutomationObject> MechalonObjectModel::documentObject(HostDocument *document)
{
    const auto found = documents.find(document);
    if (found != documents.end())
        return found->second;
    // What the document was is kept, so that it still answers after closing.
    struct Known {
        QPointer<HostDocument> document;
        QString title;
        QString path;
    };
    auto known = std::make_shared<Known>(Known{document, document->title(), document->filePath()});
    // While the document lives, each read copies its current title and path, so a rename or a save
    // under another name is seen. Once the QPointer is null, the values from the last read are
    // answered.
    auto refresh = [known] {
        if (known->document) {
            known->title = known->document->title();
            known->path = known->document->filePath();
        }
    };
    ComPtr<AutomationObject> object = make();
    object->addProperty(Ids::DocumentFullPath, [known, refresh] { refresh(); return Value(wide(known->path)); });
    object->addProperty(Ids::DocumentName, [known, refresh] { refresh(); return Value(wide(known->title)); });
    documents.emplace(document, object);
    return object;
}

// Sends one document event with the arguments in the order the sinks expect: document, optionally
// the full path, timing, an empty value, and a reference for the handling code. That makes five
// arguments with the path and four without.
void MechalonObjectModel::fireDocument(DispId event, const ComPtr<AutomationObject> &document, std::int32_t timing,
                                       bool withFullName)
{
    if (!document)
        return;
    std::int32_t handlingCode = 0;
    Arguments arguments{Value(ComPtr<IDispatch>(document.get()))};
    if (withFullName) {
        // The path is read through the object's own property and not from the HostDocument, since
        // the after-close event is sent when only the object may be left.
        std::wstring path;
        getText(document.get(), Ids::DocumentFullPath, &path);
        arguments.emplace_back(path);
    }
    arguments.emplace_back(int(timing));
    arguments.emplace_back();
    // The reference points at a local variable, so it is valid only until this method returns.
    arguments.push_back(Value::reference(&handlingCode));
    applicationEvents->connectionPoint(Ids::ApplicationEvents)->fire(event, arguments);
}

// Serves signals that the host emits once, by sending the before and after events back to back.
// The object is looked up once, so both events carry the same one.
void MechalonObjectModel::fireDocumentEvent(DispId event, HostDocument *document, bool withFullName)
{
    const ComPtr<AutomationObject> object = documentObject(document);
    fireDocument(event, object, Ids::EventBefore, withFullName);
    fireDocument(event, object, Ids::EventAfter, withFullName);
}

// Sends the command's name, an empty value and a handling-code reference. Commands are told apart
// by start and stop event ids, so there is no timing argument as there is for documents.
void MechalonObjectModel::fireCommandEvent(DispId event, const QString &name)
{
    std::int32_t handlingCode = 0;
    Arguments arguments{Value(wide(name)), Value(), Value::reference(&handlingCode)};
    userInputEvents->connectionPoint(Ids::UserInputEvents)->fire(event, arguments);
}

void MechalonObjectModel::buildApplication()
{
    applicationEvents = make();
    applicationEvents->addConnectionPoint(Ids::ApplicationEvents);

    ComPtr<AutomationObject> pictures = make();
    // Saves a thumbnail of the active document to a path. The argument count is tested before the
    // width and height are indexed, and both must lie in 1 to 4096. Having no active document, or
    // failing to write the image, gives E_FAIL. The format is BMP whatever extension the path has.
    pictures->addMember(Ids::PictureServiceSaveActiveDocument, InvokeKind::Method,
                        [this](Arguments &arguments, Value *) {
                            std::wstring path;
                            std::int32_t width = 0;
                            std::int32_t height = 0;
                            if (!textArgument(arguments, 0, &path) || arguments.size() < 3
                                || !arguments[1].toInt(&width) || !arguments[2].toInt(&height) || width <= 0
                                || height <= 0 || width > 4096 || height > 4096)
                                return E_INVALIDARG;
                            HostDocument *active = window.activeDocument();
                            if (!active)
                                return E_FAIL;
                            return active->thumbnail(QSize(width, height)).save(narrow(path), "BMP") ? S_OK : E_FAIL;
                        });

    application = make();
    // Properties that capture this look up the member at each call, which is why the two managers
    // can be exposed before they are built. The picture service has no member, so its lambda keeps
    // a reference of its own.
    application->addProperty(Ids::ApplicationInstallPath, [this] { return Value(wide(settings.installPath)); });
    application->addProperty(Ids::ApplicationLanguage, [this] { return Value(wide(settings.language)); });
    application->addProperty(Ids::ApplicationEventsObject, [this] { return Value(applicationEvents); });
    application->addProperty(Ids::ApplicationPictureService, [pictures] { return Value(pictures); });
    application->addProperty(Ids::ApplicationCommandManager, [this] { return Value(commandManager); });
    application->addProperty(Ids::ApplicationUserInterfaceManager, [this] { return Value(userInterfaceManager); });
}

void MechalonObjectModel::buildCommandManager()
{
    userInputEvents = make();
    userInputEvents->addConnectionPoint(Ids::UserInputEvents);

    ComPtr<AutomationObject> categoryCollection = collection(categories);
    categoryCollection->addMember(Ids::CategoriesAdd, InvokeKind::Method, [this](Arguments &arguments, Value *result) {
        std::wstring displayName;
        std::wstring internalName;
        if (!textArgument(arguments, 0, &displayName) || !textArgument(arguments, 1, &internalName))
            return E_INVALIDARG;
        // Internal names are the keys of the category collection, so a second category with the
        // same one is refused.
        for (const NamedItem &each : *categories)
            if (each.name == internalName)
                return E_INVALIDARG;
        ComPtr<AutomationObject> category = make();
        // The object's own member captures it as a raw pointer, because a counted reference would
        // make the object keep itself alive.
        AutomationObject *raw = category.get();
        // Finds the entry by identity and returns straight after erasing it, as the iterator is no
        // longer valid. The object itself survives, since make() kept a reference. A second Delete
        // finds no entry and gives E_FAIL.
        category->addMember(Ids::CategoryDelete, InvokeKind::Method, [this, raw](Arguments &, Value *) {
            for (auto each = categories->begin(); each != categories->end(); ++each) {
                if (each->object.get() == raw) {
                    categories->erase(each);
                    return S_OK;
                }
            }
            return E_FAIL;
        });
        categories->push_back({internalName, category});
        if (result)
            *result = Value(category);
        return S_OK;
    });

    ComPtr<AutomationObject> controlDefinitions = collection(buttonDefinitions);
    controlDefinitions->addMember(
        Ids::ControlDefinitionsAddButton, InvokeKind::Method, [this](Arguments &arguments, Value *result) {
            // display name, internal name, kind, client id, description, tool tip, small icon, large icon, style
            std::wstring displayName;
            std::wstring internalName;
            std::wstring toolTip;
            // Exactly nine arguments are required, which also makes the direct use of elements 6
            // and 7 below valid. Pictures are not checked here: one that cannot be used leads to
            // an empty icon, not to an error.
            if (arguments.size() != 9 || !textArgument(arguments, 0, &displayName)
                || !textArgument(arguments, 1, &internalName) || !textArgument(arguments, 5, &toolTip))
                return E_INVALIDARG;
            // The internal name becomes the object name of the QAction, and actionOf finds the
            // action by it, so a duplicate could lead to the wrong action.
            for (const NamedItem &each : *buttonDefinitions)
                if (each.name == internalName)
                    return E_INVALIDARG;
            ComPtr<AutomationObject> definition =
                buttonDefinition(displayName, internalName, toolTip, arguments[6], arguments[7]);
            if (result)
                *result = Value(definition);
            return S_OK;
        });

    commandManager = make();
    commandManager->addProperty(Ids::CommandManagerCategories, [categoryCollection] { return Value(categoryCollection); });
    commandManager->addProperty(Ids::CommandManagerControlDefinitions,
                                [controlDefinitions] { return Value(controlDefinitions); });
    commandManager->addProperty(Ids::CommandManagerUserInputEvents, [this] { return Value(userInputEvents); });
}

// Creates the QAction behind a button together with the automation object that stands for it, and
// links the two: triggering the action fires the object's execute event, and deleting through the
// object removes the action.
ComPtr<AutomationObject> MechalonObjectModel::buttonDefinition(const std::wstring &displayName,
                                                              const std::wstring &internalName,
                                                              const std::wstring &toolTip, const Value &smallIcon,
                                                              const Value &largeIcon)
{
    // The window has to be the parent, because actionOf searches the window's children.
    auto *action = new QAction(narrow(displayName), &window);
    action->setObjectName(narrow(internalName));
    action->setToolTip(narrow(toolTip));
    // Both pictures go into one icon, so that Qt can choose by size: a 32-pixel and a 16-pixel
    // picture give an icon with two sizes. An unusable small picture has no sizes, and the loop
    // then adds nothing.
    QIcon icon = iconFrom(largeIcon);
    for (const QSize &size : iconFrom(smallIcon).availableSizes())
        icon.addPixmap(iconFrom(smallIcon).pixmap(size));
    action->setIcon(icon);
    actions.emplace_back(action);

    ComPtr<AutomationObject> definition = make();
    ConnectionPoint &events = definition->addConnectionPoint(Ids::ButtonDefinitionEvents);
    // The connection point is captured by reference and belongs to the definition, which make()
    // keeps alive until the destructor has deleted the action.
    QObject::connect(action, &QAction::triggered, action, [&events] {
        events.fire(Ids::ButtonDefinitionOnExecute, {Value()});
    });
    AutomationObject *raw = definition.get();
    QPointer<QAction> guarded(action);
    definition->addMember(Ids::ButtonDefinitionDelete, InvokeKind::Method, [this, raw, guarded](Arguments &, Value *) {
        // Tool buttons showing the action go first, while it can still be compared with their
        // default action. The test of guarded matters on a repeated Delete: without it, null would
        // match every button that has no default action.
        for (QToolButton *button : window.findChildren<QToolButton *>())
            if (guarded && button->defaultAction() == guarded)
                delete button;
        delete guarded.data();
        // Erasing the entry makes actionOf return null for this definition, so it can no longer be
        // placed on a tool bar or panel. A repeated Delete finds nothing to erase and still gives
        // S_OK.
        for (auto each = buttonDefinitions->begin(); each != buttonDefinitions->end(); ++each) {
            if (each->object.get() == raw) {
                buttonDefinitions->erase(each);
                break;
            }
        }
        return S_OK;
    });
    buttonDefinitions->push_back({internalName, definition});
    return definition;
}

// Goes from the object a client hands back to the action behind it, by comparing interface
// pointers with the listed definitions and then searching the window by internal name. Null, a
// foreign object or a deleted definition gives null, which callers report as E_INVALIDARG.
QAction *MechalonObjectModel::actionOf(IDispatch *definition) const
{
    for (const NamedItem &each : *buttonDefinitions)
        if (static_cast<IDispatch *>(each.object.get()) == definition)
            return window.findChild<QAction *>(narrow(each.name));
    return nullptr;
}

// Wraps a tool bar found by name, or returns null if there is none, which the item lookup turns
// into an error. The QPointer lets a client hold the object after the tool bar is destroyed;
// adding a control then fails.
ComPtr<AutomationObject> MechalonObjectModel::commandBarObject(const QString &internalName)
{
    QPointer<QToolBar> toolbar = window.classicToolbar(internalName);
    if (!toolbar)
        return {};
    ComPtr<AutomationObject> controls = make();
    controls->addMember(Ids::CommandBarControlsAdd, InvokeKind::Method, [this, toolbar](Arguments &arguments, Value *) {
        QAction *action = arguments.empty() ? nullptr : actionOf(arguments[0].object());
        if (!toolbar || !action)
            return E_INVALIDARG;
        // The position counts from 0. With three actions present, 1 inserts before the second,
        // while 3 or -1 passes null to insertAction, which appends. Leaving the argument out keeps
        // 0, so the action goes to the front.
        std::int32_t position = 0;
        if (arguments.size() > 1)
            arguments[1].toInt(&position);
        const QList<QAction *> present = toolbar->actions();
        toolbar->insertAction(position >= 0 && position < present.size() ? present.at(position) : nullptr, action);
        return S_OK;
    });
    ComPtr<AutomationObject> bar = make();
    bar->addProperty(Ids::CommandBarInternalName, [internalName] { return Value(wide(internalName)); });
    bar->addProperty(Ids::CommandBarControls, [controls] { return Value(controls); });
    return bar;
}

void MechalonObjectModel::buildUserInterfaceManager()
{
    userInterfaceEvents = make();
    userInterfaceEvents->addConnectionPoint(Ids::UserInterfaceEvents);

    commandBars = make();
    // Names and items both come from the window, so tool bars made by the host appear here along
    // with those added by clients.
    addItemMembers(
        *commandBars,
        [this] {
            std::vector<std::wstring> names;
            for (QToolBar *toolbar : window.classicToolbars())
                names.push_back(wide(toolbar->objectName()));
            return names;
        },
        [this](const std::wstring &name) { return commandBarObject(narrow(name)); });
    commandBars->addMember(Ids::CommandBarsAdd, InvokeKind::Method, [this](Arguments &arguments, Value *result) {
        std::wstring displayName;
        std::wstring internalName;
        if (!textArgument(arguments, 0, &displayName) || !textArgument(arguments, 1, &internalName))
            return E_INVALIDARG;
        // Tool bars are looked up by internal name, so a name in use is refused before anything is
        // created.
        if (window.classicToolbar(narrow(internalName)))
            return E_INVALIDARG;
        window.addClassicToolbar(narrow(internalName), narrow(displayName));
        if (result)
            *result = Value(commandBarObject(narrow(internalName)));
        return S_OK;
    });

    for (const wchar_t *name : {L"ZeroDocEnvironment", L"PartEnvironment", L"AssemblyEnvironment", L"DrawingEnvironment"}) {
        // Copied for each round because the lambdas below outlive the loop and need a name of
        // their own.
        const std::wstring environmentName = name;
        ComPtr<AutomationObject> list = make();
        // Takes a command bar object, reads its internal name and records that name under the
        // environment. The tool bar itself is not touched, and adding it twice records it twice.
        // The record is read by environmentToolbarNames and emptied by resetEnvironments.
        list->addMember(Ids::CommandBarListAdd, InvokeKind::Method, [this, environmentName](Arguments &arguments, Value *) {
            std::wstring toolbarName;
            if (arguments.empty()
                || failed(getText(arguments[0].object(), Ids::CommandBarInternalName, &toolbarName)))
                return E_INVALIDARG;
            environmentToolbars[environmentName].push_back(toolbarName);
            return S_OK;
        });
        ComPtr<AutomationObject> panelBar = make();
        panelBar->addProperty(Ids::PanelBarCommandBarList, [list] { return Value(list); });
        ComPtr<AutomationObject> environment = make();
        environment->addProperty(Ids::EnvironmentInternalName, [environmentName] { return Value(environmentName); });
        environment->addProperty(Ids::EnvironmentPanelBar, [panelBar] { return Value(panelBar); });
        environmentItems->push_back({environmentName, environment});
    }
    environments = collection(environmentItems);

    // Ribbons are created only outside the classic style. In the classic style the ribbons object
    // is still offered, and it lists whatever ribbons the window has.
    if (settings.interfaceStyle != Ids::ClassicInterfaceStyle) {
        for (const QString &name : {QStringLiteral("ZeroDoc"), QStringLiteral("Part"), QStringLiteral("Drawing")}) {
            HostKit::Ribbon *ribbon = window.addRibbon(name);
            ribbon->addTab(QStringLiteral("id_TabTools"), QStringLiteral("Tools"));
            ribbon->addTab(AddInsTab, QStringLiteral("Add-Ins"));
        }
    }
    ComPtr<AutomationObject> ribbons = ribbonsObject();

    userInterfaceManager = make();
    userInterfaceManager->addProperty(Ids::UserInterfaceStyle, [this] { return Value(int(settings.interfaceStyle)); });
    userInterfaceManager->addProperty(Ids::UserInterfaceCommandBars, [this] { return Value(commandBars); });
    userInterfaceManager->addProperty(Ids::UserInterfaceEnvironments, [this] { return Value(environments); });
    userInterfaceManager->addProperty(Ids::UserInterfaceRibbons, [ribbons] { return Value(ribbons); });
    userInterfaceManager->addProperty(Ids::UserInterfaceEventsObject, [this] { return Value(userInterfaceEvents); });
}

// Builds a new wrapper at each call, once at start-up and once per ribbon reset. The wrappers are
// interchangeable, because their content is read from the window.
ComPtr<AutomationObject> MechalonObjectModel::ribbonsObject()
{
    ComPtr<AutomationObject> ribbons = make();
    addItemMembers(
        *ribbons,
        [this] {
            std::vector<std::wstring> names;
            for (HostKit::Ribbon *ribbon : window.ribbons())
                names.push_back(wide(ribbon->internalName()));
            return names;
        },
        [this](const std::wstring &name) { return ribbonObject(narrow(name)); });
    return ribbons;
}

// The button is remembered by name and not by pointer, so Delete looks it up at the time of the
// call. It gives E_FAIL if the panel is gone or removeButton reports false.
ComPtr<AutomationObject> MechalonObjectModel::controlObject(QPointer<HostKit::RibbonPanel> panel, const QString &name)
{
    ComPtr<AutomationObject> control = make();
    control->addMember(Ids::CommandControlDelete, InvokeKind::Method, [panel, name](Arguments &, Value *) {
        return panel && panel->removeButton(name) ? S_OK : E_FAIL;
    });
    return control;
}

// The panel is held through a QPointer: once it is destroyed, its controls count as zero and
// adding one is refused.
ComPtr<AutomationObject> MechalonObjectModel::panelObject(QPointer<HostKit::RibbonPanel> panel)
{
    ComPtr<AutomationObject> controls = make();
    addItemMembers(
        *controls,
        [panel] {
            std::vector<std::wstring> names;
            if (panel)
                for (QToolButton *button : panel->buttons())
                    names.push_back(wide(button->objectName()));
            return names;
        },
        [this, panel](const std::wstring &name) { return controlObject(panel, narrow(name)); });
    controls->addMember(Ids::CommandControlsAdd, InvokeKind::Method, [this, panel](Arguments &arguments, Value *result) {
        // button definition, large icon, show text, target control, insert before
        QAction *action = arguments.empty() ? nullptr : actionOf(arguments[0].object());
        bool large = false;
        bool showText = false;
        if (!panel || !action || arguments.size() != 5 || !arguments[1].toBool(&large) || !arguments[2].toBool(&showText))
            return E_INVALIDARG;
        // Buttons carry their action's object name, which is the definition's internal name, so a
        // definition can appear once per panel. The same name leads back to the button in
        // controlObject.
        if (panel->button(action->objectName()))
            return E_INVALIDARG;
        panel->addButton(action, action->objectName(), large, showText);
        if (result)
            *result = Value(controlObject(panel, action->objectName()));
        return S_OK;
    });
    ComPtr<AutomationObject> object = make();
    object->addProperty(Ids::RibbonPanelCommandControls, [controls] { return Value(controls); });
    return object;
}

ComPtr<AutomationObject> MechalonObjectModel::tabObject(QPointer<HostKit::RibbonTab> tab)
{
    ComPtr<AutomationObject> panels = make();
    addItemMembers(
        *panels,
        [tab] {
            std::vector<std::wstring> names;
            if (tab)
                for (HostKit::RibbonPanel *panel : tab->panels())
                    names.push_back(wide(panel->internalName()));
            return names;
        },
        [this, tab](const std::wstring &name) {
            return tab ? panelObject(tab->panel(narrow(name))) : ComPtr<AutomationObject>();
        });
    panels->addMember(Ids::RibbonPanelsAdd, InvokeKind::Method, [this, tab](Arguments &arguments, Value *result) {
        // display name, internal name, client id, target panel, insert before
        std::wstring displayName;
        std::wstring internalName;
        // The internal name must not be empty as well as being text, since it is the key by which
        // the panel is found again.
        if (!tab || arguments.size() != 5 || !textArgument(arguments, 0, &displayName)
            || !textArgument(arguments, 1, &internalName) || internalName.empty())
            return E_INVALIDARG;
        if (tab->panel(narrow(internalName)))
            return E_INVALIDARG;
        HostKit::RibbonPanel *panel = tab->addPanel(narrow(internalName), narrow(displayName));
        if (result)
            *result = Value(panelObject(panel));
        return S_OK;
    });
    ComPtr<AutomationObject> object = make();
    object->addProperty(Ids::RibbonTabPanels, [panels] { return Value(panels); });
    // The flag lives on the tab as a dynamic property and not in this wrapper, because each lookup
    // makes a new wrapper and the value would be lost with the old one. A flag that was not set,
    // or a tab that is gone, reads as false.
    object->addProperty(Ids::RibbonTabFlag, [tab] { return Value(tab && tab->property("mechalonFlag").toBool()); });
    // Shares its id with the property above; the invoke kind tells writing from reading.
    object->addMember(Ids::RibbonTabFlag, InvokeKind::PropertyPut, [tab](Arguments &arguments, Value *) {
        bool flag = false;
        if (!tab || arguments.empty() || !arguments[0].toBool(&flag))
            return E_INVALIDARG;
        tab->setProperty("mechalonFlag", flag);
        return S_OK;
    });
    return object;
}

// Follows the same pattern as commandBarObject: null for an unknown name, and a QPointer so that
// the tab list becomes empty if the ribbon is destroyed.
ComPtr<AutomationObject> MechalonObjectModel::ribbonObject(const QString &internalName)
{
    QPointer<HostKit::Ribbon> ribbon = window.ribbon(internalName);
    if (!ribbon)
        return {};
    ComPtr<AutomationObject> tabs = make();
    addItemMembers(
        *tabs,
        [ribbon] {
            std::vector<std::wstring> names;
            if (ribbon)
                for (HostKit::RibbonTab *tab : ribbon->tabs())
                    names.push_back(wide(tab->internalName()));
            return names;
        },
        [this, ribbon](const std::wstring &name) {
            return ribbon ? tabObject(ribbon->tab(narrow(name))) : ComPtr<AutomationObject>();
        });
    ComPtr<AutomationObject> object = make();
    object->addProperty(Ids::RibbonTabs, [tabs] { return Value(tabs); });
    return object;
}

// Describes the event sources that still have a sink connected, so an empty list means that none
// of those checked has one. Button definitions are checked only while they are listed, so deleted
// ones do not appear.
QStringList MechalonObjectModel::advisedSinks() const
{
    QStringList advised;
    const auto check = [&advised](const ComPtr<AutomationObject> &object, const Guid &events, const QString &what) {
        // A missing object or connection point counts as having no sinks.
        if (object && object->connectionPoint(events) && object->connectionPoint(events)->connectionCount() > 0)
            advised.append(what);
    };
    check(applicationEvents, Ids::ApplicationEvents, QStringLiteral("application events"));
    check(userInputEvents, Ids::UserInputEvents, QStringLiteral("user-input events"));
    check(userInterfaceEvents, Ids::UserInterfaceEvents, QStringLiteral("user-interface events"));
    for (const NamedItem &each : *buttonDefinitions)
        check(each.object, Ids::ButtonDefinitionEvents, QStringLiteral("button %1").arg(narrow(each.name)));
    return advised;
}

// Sends the reset event with the object that sinks should build on as its single argument.
void MechalonObjectModel::fireInterfaceReset(DispId event, const ComPtr<AutomationObject> &rebuilt)
{
    userInterfaceEvents->connectionPoint(Ids::UserInterfaceEvents)->fire(event, {Value(rebuilt)});
}

// Empties the add-ins tab of each ribbon and leaves the other tabs as they are.
void MechalonObjectModel::resetRibbons()
{
    // Rebuilt from scratch: what add-ins put on the add-ins tab is gone.
    for (HostKit::Ribbon *ribbon : window.ribbons())
        if (HostKit::RibbonTab *tab = ribbon->tab(AddInsTab))
            for (HostKit::RibbonPanel *panel : tab->panels())
                tab->removePanel(panel->internalName());
    // Fired after the panels are removed, because sinks add theirs again while handling it, and
    // adding a panel whose name is still present is refused.
    fireInterfaceReset(Ids::OnResetRibbon, ribbonsObject());
}

void MechalonObjectModel::resetEnvironments()
{
    // Cleared before the event, so that what sinks add while handling it is kept.
    environmentToolbars.clear();
    fireInterfaceReset(Ids::OnResetEnvironments, environments);
}

// Tool bars are left in place, so a sink that adds one under its old name gets E_INVALIDARG and
// has to look the existing one up instead.
void MechalonObjectModel::resetCommandBars()
{
    fireInterfaceReset(Ids::OnResetCommandBars, commandBars);
}

// Names come in the order they were added. An environment without any, or an unknown one, gives an
// empty list; find is used so that asking does not create an entry.
QStringList MechalonObjectModel::environmentToolbarNames(const QString &environment) const
{
    QStringList names;
    const auto found = environmentToolbars.find(wide(environment));
    if (found != environmentToolbars.end())
        for (const std::wstring &name : found->second)
            names.append(narrow(name));
    return names;
}

// Compares the internal name exactly. A category removed through its Delete member is no longer
// found.
bool MechalonObjectModel::hasCategory(const QString &internalName) const
{
    for (const NamedItem &each : *categories)
        if (each.name == wide(internalName))
            return true;
    return false;
}

// Sets the refusal flag on one of the three fixed event sources, chosen by exact name:
// "user-input" selects the command events, for instance. Any other text changes nothing and
// returns false. Button definitions cannot be selected, and the flag is not reset here.
bool MechalonObjectModel::refuseUnadvise(const QString &source)
{
    const std::pair<const char *, std::pair<AutomationObject *, Guid>> sources[] = {
        {"application", {applicationEvents.get(), Ids::ApplicationEvents}},
        {"user-input", {userInputEvents.get(), Ids::UserInputEvents}},
        {"user-interface", {userInterfaceEvents.get(), Ids::UserInterfaceEvents}},
    };
    for (const auto &[name, object] : sources) {
        if (source == QLatin1String(name)) {
            object.first->connectionPoint(object.second)->setRefuseUnadvise(true);
            return true;
        }
    }
    return false;
}
