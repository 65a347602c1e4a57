#pragma once

#include "mechalon/AutomationObject.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;

namespace HostKit {
class HostDocument;
class HostWindow;
class RibbonPanel;
class RibbonTab;
}

// The mechanical host's automation objects over its window: application,
// site, documents, command manager, user-interface manager and the event
// sources, with the dispatch ids of mechalon/Ids.h. Turns the window's
// signals into the host's events. Main thread.
class MechalonObjectModel
{
public:
    struct Settings {
        QString installPath;
        QString language = QStringLiteral("en-US");
        std::int32_t interfaceStyle = 0;
    };

    MechalonObjectModel(HostKit::HostWindow &window, const Settings &settings);
    // Breaks every reference cycle and lets go of the objects; an add-in
    // must have released what it held before.
    ~MechalonObjectModel();

    MechalonObjectModel(const MechalonObjectModel &) = delete;
    MechalonObjectModel &operator=(const MechalonObjectModel &) = delete;

    Mechalon::IDispatch *site() const { return siteObject.get(); }

    // Event sinks still advised anywhere, by source (empty when none).
    QStringList advisedSinks() const;

    // The host rebuilt part of its interface: tells the add-ins.
    void resetRibbons();
    void resetEnvironments();
    void resetCommandBars();

    bool hasCategory(const QString &internalName) const;

    // Makes unadvise fail on one event source ("application", "user-input",
    // "user-interface"); false for another name.
    bool refuseUnadvise(const QString &source);

    // The toolbars added to an environment's command bar list.
    QStringList environmentToolbarNames(const QString &environment) const;

private:
    struct NamedItem {
        std::wstring name;
        Mechalon::ComPtr<Mechalon::AutomationObject> object;
    };
    using NamedItems = std::shared_ptr<std::vector<NamedItem>>;

    Mechalon::ComPtr<Mechalon::AutomationObject> make();
    // Count and the default member (item by 1-based index or by name).
    void addItemMembers(Mechalon::AutomationObject &object, std::function<std::vector<std::wstring>()> names,
                        std::function<Mechalon::ComPtr<Mechalon::AutomationObject>(const std::wstring &)> item);
    Mechalon::ComPtr<Mechalon::AutomationObject> collection(const NamedItems &items);
    Mechalon::ComPtr<Mechalon::AutomationObject> documentObject(HostKit::HostDocument *document);
    // Document events carry (document, [full name,] timing, context, handling code).
    void fireDocument(Mechalon::DispId event, const Mechalon::ComPtr<Mechalon::AutomationObject> &document,
                      std::int32_t timing, bool withFullName);
    void fireDocumentEvent(Mechalon::DispId event, HostKit::HostDocument *document, bool withFullName);
    // Command events carry (internal name, context, handling code).
    void fireCommandEvent(Mechalon::DispId event, const QString &name);
    void fireInterfaceReset(Mechalon::DispId event, const Mechalon::ComPtr<Mechalon::AutomationObject> &rebuilt);
    QAction *actionOf(Mechalon::IDispatch *definition) const;

    void buildApplication();
    void buildCommandManager();
    void buildUserInterfaceManager();
    Mechalon::ComPtr<Mechalon::AutomationObject> buttonDefinition(const std::wstring &displayName,
                                                                  const std::wstring &internalName,
                                                                  const std::wstring &toolTip,
                                                                  const Mechalon::Value &smallIcon,
                                                                  const Mechalon::Value &largeIcon);
    Mechalon::ComPtr<Mechalon::AutomationObject> commandBarObject(const QString &internalName);
    Mechalon::ComPtr<Mechalon::AutomationObject> ribbonsObject();
    Mechalon::ComPtr<Mechalon::AutomationObject> ribbonObject(const QString &internalName);
    Mechalon::ComPtr<Mechalon::AutomationObject> tabObject(QPointer<HostKit::RibbonTab> tab);
    Mechalon::ComPtr<Mechalon::AutomationObject> panelObject(QPointer<HostKit::RibbonPanel> panel);
    Mechalon::ComPtr<Mechalon::AutomationObject> controlObject(QPointer<HostKit::RibbonPanel> panel, const QString &name);

    HostKit::HostWindow &window;
    Settings settings;
    // Every object made here, cleared at the end so that cycles break.
    std::vector<Mechalon::ComPtr<Mechalon::AutomationObject>> made;

    Mechalon::ComPtr<Mechalon::AutomationObject> siteObject;
    Mechalon::ComPtr<Mechalon::AutomationObject> application;
    Mechalon::ComPtr<Mechalon::AutomationObject> applicationEvents;
    Mechalon::ComPtr<Mechalon::AutomationObject> commandManager;
    Mechalon::ComPtr<Mechalon::AutomationObject> userInputEvents;
    Mechalon::ComPtr<Mechalon::AutomationObject> userInterfaceManager;
    Mechalon::ComPtr<Mechalon::AutomationObject> userInterfaceEvents;
    Mechalon::ComPtr<Mechalon::AutomationObject> environments;
    Mechalon::ComPtr<Mechalon::AutomationObject> commandBars;
    NamedItems categories = std::make_shared<std::vector<NamedItem>>();
    NamedItems buttonDefinitions = std::make_shared<std::vector<NamedItem>>();
    NamedItems environmentItems = std::make_shared<std::vector<NamedItem>>();
    // Toolbars an environment shows, by environment.
    std::map<std::wstring, std::vector<std::wstring>> environmentToolbars;
    // The document objects, one per open (or just closed) document.
    std::map<HostKit::HostDocument *, Mechalon::ComPtr<Mechalon::AutomationObject>> documents;
    // The document being closed, between its two close events.
    Mechalon::ComPtr<Mechalon::AutomationObject> closing;
    std::vector<QPointer<QAction>> actions;
};
