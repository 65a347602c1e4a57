/*
 * Presents the host's window, documents and ribbon to an add-in through the Bildara interfaces,
 * using adapters made on demand around the HostKit objects. Window signals, connected in the
 * constructor, become document and view events and go to the subscribed handlers. Document and
 * view adapters are cached, so the add-in sees the same pointer for the same object as long as it
 * lives. The ribbon works the other way: a panel's buttons call the runner given to the
 * constructor. Both kinds of handler draw their numbers from one counter, so a number alone
 * identifies a subscription.
 */
#include "BildaraModel.h"

#include "HostDocument.h"
#include "HostWindow.h"
#include "Ribbon.h"
#include "RibbonPanel.h"
#include "RibbonTab.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>

namespace {

// Names of the product-type enumerator; 3 is the full product.
const char *const ProductTypeNames[] = {"Design", "Structure", "Systems", "Complete", "Viewer"};

const QString RibbonName = QStringLiteral("Bildara");
const QString AddInsTab = QStringLiteral("Add-Ins");

// The button's icon from the add-in's pictures; a malformed picture is left out.
QIcon buttonIcon(const Bildara::PushButtonData &data)
{
    QIcon icon;
    for (const Bildara::BitmapSource *source : {&data.image, &data.largeImage}) {
        if (source->isEmpty())
            continue;
        // The source rows are packed without padding, so row 2 of a 16-pixel-wide picture starts
        // at pixel 32. Copying row by row leaves QImage free to lay out its own lines.
        QImage image(source->width, source->height, QImage::Format_ARGB32);
        for (int row = 0; row < source->height; ++row)
            std::copy_n(source->pixels.data() + std::size_t(row) * std::size_t(source->width), source->width,
                        reinterpret_cast<QRgb *>(image.scanLine(row)));
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

// Held by its document's adapter, so the plain pointer back to the document stays valid for the
// view's whole life.
class BildaraModel::ViewAdapter : public Bildara::View
{
public:
    ViewAdapter(Bildara::Document *document, Bildara::ViewType type)
        : owner(document),
          type(type)
    {
    }
    Bildara::ViewType viewType() const override { return type; }
    Bildara::Document *document() const override { return owner; }

private:
    Bildara::Document *owner;
    Bildara::ViewType type;
};

// Watches its page through a QPointer: once the document is destroyed, the methods return empty
// strings, null or false instead of touching it.
class BildaraModel::DocumentAdapter : public Bildara::Document
{
public:
    explicit DocumentAdapter(HostKit::HostDocument *document)
        : page(document)
    {
    }

    std::string title() const override { return page ? page->title().toStdString() : std::string(); }
    std::string pathName() const override { return page ? page->filePath().toStdString() : std::string(); }
    Bildara::View *activeView() const override { return page ? view(page->currentView()) : nullptr; }

    // Only export range 0 is supported, and the picture is a 160x120 thumbnail. The format follows
    // the file type option, 0 for BMP and anything else for PNG, whatever suffix the path has.
    bool exportImage(const Bildara::ImageExportOptions &options) override
    {
        if (!page || options.exportRange != 0 || options.filePath.empty())
            return false;
        const char *format = options.hiddenLineViewsFileType == 0 ? "BMP" : "PNG";
        return page->thumbnail(QSize(160, 120)).save(QString::fromStdString(options.filePath), format);
    }

    Bildara::View *view(const QString &name) const
    {
        // A negative kind means the document has no such view. Testing this before views[name]
        // keeps unknown names from leaving empty entries in the map.
        if (!page || page->viewKind(name) < 0)
            return nullptr;
        std::unique_ptr<ViewAdapter> &slot = views[name];
        if (!slot)
            slot = std::make_unique<ViewAdapter>(const_cast<DocumentAdapter *>(this),
                                                 static_cast<Bildara::ViewType>(page->viewKind(name)));
        return slot.get();
    }

private:
    QPointer<HostKit::HostDocument> page;
    mutable std::map<QString, std::unique_ptr<ViewAdapter>> views;
};

class BildaraModel::PanelAdapter : public Bildara::RibbonPanel
{
public:
    PanelAdapter(HostKit::RibbonPanel *panel, CommandRunner runner)
        : panel(panel),
          runner(std::move(runner))
    {
    }

    bool addPushButton(const Bildara::PushButtonData &data) override
    {
        const QString name = QString::fromStdString(data.name);
        // Names are unique within a panel; an empty or repeated one is refused and leaves the
        // panel unchanged.
        if (!panel || name.isEmpty() || panel->button(name))
            return false;
        // The panel is the action's parent and deletes it.
        auto *action = new QAction(QString::fromStdString(data.text), panel);
        action->setObjectName(name);
        action->setToolTip(QString::fromStdString(data.toolTip));
        action->setWhatsThis(QString::fromStdString(data.longDescription));
        action->setIcon(buttonIcon(data));
        // The runner and the data are captured by value: the caller's data is only a reference,
        // and clicks come long after this call has returned.
        QObject::connect(action, &QAction::triggered, panel, [run = runner, data] { run(data); });
        panel->addButton(action, name, true, true);
        return true;
    }

private:
    QPointer<HostKit::RibbonPanel> panel;
    CommandRunner runner;
};

BildaraModel::BildaraModel(HostKit::HostWindow &window, Settings settings, CommandRunner runner)
    : window(window),
      settings(std::move(settings)),
      runner(std::move(runner))
{
    using HostKit::HostDocument;
    connect(&window, &HostKit::HostWindow::documentCreated, this,
            [this](HostDocument *document) { raise(Bildara::DocumentEvent::Created, document); });
    connect(&window, &HostKit::HostWindow::documentOpened, this,
            [this](HostDocument *document) { raise(Bildara::DocumentEvent::Opened, document); });
    // The path has to be noted before saving, because by the time documentSaved arrives filePath()
    // already gives the new one.
    connect(&window, &HostKit::HostWindow::documentAboutToBeSaved, this,
            [this](HostDocument *document, const QString &) { pathsBeforeSave.insert(document, document->filePath()); });
    connect(&window, &HostKit::HostWindow::documentSaved, this, [this](HostDocument *document) {
        const QString before = pathsBeforeSave.take(document);
        // Saving a.doc again under its own path raises Saved; writing it to b.doc, or saving a
        // document that had no path yet, raises SavedAs.
        raise(before == document->filePath() ? Bildara::DocumentEvent::Saved : Bildara::DocumentEvent::SavedAs, document);
    });
    connect(&window, &HostKit::HostWindow::documentAboutToClose, this, [this](HostDocument *document) {
        raise(Bildara::DocumentEvent::Closing, document);
    });
    connect(&window, &HostKit::HostWindow::viewActivated, this,
            [this](HostDocument *document, const QString &name, HostDocument *previousDocument, const QString &previousName) {
                Bildara::ViewActivatedEventArgs arguments;
                arguments.currentActiveView = view(document, name);
                // Null when there was no previous document, so handlers must expect that.
                arguments.previousActiveView = view(previousDocument, previousName);
                // A handler may unsubscribe: call a copy.
                const auto handlers = viewHandlers;
                for (const auto &[subscription, handler] : handlers)
                    handler(arguments);
            });
}

// Defined here because the adapters held by unique_ptr are complete types only in this file.
BildaraModel::~BildaraModel() = default;

// Returns null for an empty or already used name, though the ribbon and its tab are created even
// then. The model owns the panel adapter; the caller's pointer is valid until the model goes.
Bildara::RibbonPanel *BildaraModel::createRibbonPanel(const std::string &name)
{
    const QString panelName = QString::fromStdString(name);
    HostKit::Ribbon *ribbon = window.ribbon(RibbonName);
    if (!ribbon)
        ribbon = window.addRibbon(RibbonName);
    HostKit::RibbonTab *tab = ribbon->tab(AddInsTab);
    if (!tab)
        tab = ribbon->addTab(AddInsTab, AddInsTab);
    if (panelName.isEmpty() || tab->panel(panelName))
        return nullptr;
    auto adapter = std::make_unique<PanelAdapter>(tab->addPanel(panelName, panelName), runner);
    Bildara::RibbonPanel *result = adapter.get();
    panels[name] = std::move(adapter);
    return result;
}

Bildara::Subscription BildaraModel::subscribeViewActivated(Bildara::ViewActivatedHandler handler)
{
    const Bildara::Subscription subscription = nextSubscription++;
    viewHandlers.emplace(subscription, std::move(handler));
    return subscription;
}

// The shared counter puts a number in at most one of the maps, and erasing an unknown number does
// nothing.
void BildaraModel::unsubscribe(Bildara::Subscription subscription)
{
    documentHandlers.erase(subscription);
    viewHandlers.erase(subscription);
}

Bildara::Subscription BildaraModel::subscribe(Bildara::DocumentEvent event, Bildara::DocumentHandler handler)
{
    const Bildara::Subscription subscription = nextSubscription++;
    documentHandlers.emplace(subscription, std::make_pair(event, std::move(handler)));
    return subscription;
}

// With the five names above, 3 gives "Complete", while -1 or 5 gives "Unknown".
std::string BildaraModel::productTypeName() const
{
    const int count = int(sizeof ProductTypeNames / sizeof *ProductTypeNames);
    return settings.productType >= 0 && settings.productType < count ? ProductTypeNames[settings.productType] : "Unknown";
}

Bildara::Document *BildaraModel::activeDocument() const
{
    return adapter(window.activeDocument());
}

BildaraModel::DocumentAdapter *BildaraModel::adapter(HostKit::HostDocument *document) const
{
    if (!document)
        return nullptr;
    std::unique_ptr<DocumentAdapter> &slot = documents[document];
    if (!slot) {
        slot = std::make_unique<DocumentAdapter>(document);
        // Without this a later document allocated at the same address would be given the old
        // adapter. The pointer serves only as a key here and is not dereferenced. Erasing also
        // frees the document's view adapters.
        connect(document, &QObject::destroyed, this, [this, document] { documents.erase(document); });
    }
    return slot.get();
}

Bildara::View *BildaraModel::view(HostKit::HostDocument *document, const QString &name) const
{
    DocumentAdapter *documentAdapter = adapter(document);
    return documentAdapter ? documentAdapter->view(name) : nullptr;
}

void BildaraModel::raise(Bildara::DocumentEvent event, HostKit::HostDocument *document)
{
    Bildara::Document *target = adapter(document);
    // Copied because a handler may subscribe or unsubscribe while it runs. One removed during the
    // round is therefore still called in it, and one added waits for the next event.
    const auto handlers = documentHandlers;
    for (const auto &[subscription, entry] : handlers)
        if (entry.first == event)
            entry.second(target);
}
