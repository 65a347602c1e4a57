/*
 * Ties the add-in to the host's start-up and shutdown. Start-up initialises the capture library
 * first, then adds the ribbon button, subscribes to host events, registers the journal observer,
 * reports the product and starts the dialog watch. A throw in these later steps leads to one
 * common undo and a failed result. Host events then flow through guarded lambdas into
 * DocumentReporter. Shutdown takes the parts down again, with the library's cleanup last because
 * the earlier steps still call into it.
 */
#include "Application.h"

#include "BildaraTessalineObserser.h"
#include "DlgMetadataCollector.h"
#include "DocumentReporter.h"
#include "LaunchIcon.h"
#include "ModulePath.h"
#include "Utility.h"

#include <tessaline/Facade.h>
#include <tessaline/Metadata.h>
#include <tessaline/Variant.h>
#include <tessaline/Waypoint.h>

#include <memory>

namespace BildaraVidorra {

namespace {

using Tessaline::Facade;

// A host of this product type is reported under the bare product name; for the others
// reportProduct appends the type's name.
constexpr int FullProductType = 3;

void addLaunchButton(Bildara::UIControlledApplication &application)
{
    Bildara::RibbonPanel *panel = application.createRibbonPanel("Vidorra");
    if (!panel)
        throw std::runtime_error("no ribbon panel");
    Bildara::PushButtonData button;
    button.name = "LaunchVidorraButton";
    button.text = "Launch Vidorra";
    button.assemblyPath = ModulePath();
    // BildaraCreateCommand and BildaraCreateAvailability compare with exactly this string, so a
    // renamed class has to be changed there too. StartCommand implements both interfaces, hence
    // the same name twice.
    button.className = "BildaraVidorra.StartCommand";
    button.availabilityClassName = "BildaraVidorra.StartCommand";
    button.toolTip = "Launches the Vidorra Recording Utility.";
    button.longDescription = "The Vidorra Recording Utility can be used to create an enhanced video screen recording of "
                             "your work. Recordings are uploaded to the Vidorra website, and can be shared with your "
                             "colleagues or the community.";
    LaunchIcon icon = LoadLaunchIcon();
    button.image = std::move(icon.small);
    button.largeImage = std::move(icon.large);
    if (!panel->addPushButton(button))
        throw std::runtime_error("no ribbon button");
}

void reportProduct(Bildara::ControlledApplication &host)
{
    std::string folder = host.mainExecutablePath();
    // Keeps the path up to and including its last slash: "/opt/host/bin/app" becomes
    // "/opt/host/bin/". A path without a slash becomes empty, which leaves the configuration path
    // relative.
    folder.erase(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/') + 1);
    Tessaline::Waypoint *product
        = Facade::Waypoints::registerProductFromNivoConfigFile(Utility::ToText(folder + "NIVO/nivoconfig.xml"));
    // A missing product waypoint is no error: start-up goes on without the product report.
    if (!product)
        return;
    Facade::Waypoints::productLanguage(product, Utility::ToText(Utility::GetLanguageCode(host.languageName())));
    const std::string name = host.productType() == FullProductType ? std::string("Quorvane Bildara")
                                                                   : "Quorvane Bildara " + host.productTypeName();
    product->addAttribute(Tessaline::Metadata::toString(Tessaline::Metadata::ProductName),
                          Tessaline::Variant(Utility::ToText(name)));
    Facade::waypointReached(product);
}

// Handlers never let an exception reach the host: the event is dropped.
template <typename Report> void guarded(Report report)
{
    try {
        report();
    } catch (...) {
    }
}

} // namespace

Bildara::Result Application::OnStartup(Bildara::UIControlledApplication &application)
{
    // Without the recorder the add-in stays inert: no button, no subscriptions.
    if (Facade::initialize() != Tessaline::NoError)
        return Bildara::Result::Failed;
    try {
        addLaunchButton(application);
        subscribe(application);
        auto analyzer = std::make_shared<Tracemill::Analyzer>(application.controlledApplication().recordingJournalFilename());
        // The observer stays owned by its own class. The library is given a plain pointer, which
        // the failure path and OnShutdown both take back before cleanup.
        Facade::addObserver(BildaraTessalineObserser::createInstance(analyzer));
        reportProduct(application.controlledApplication());
        DlgMetadataCollector::StartCapture();
        return Bildara::Result::Succeeded;
    } catch (...) {
        // A half start leaves nothing behind (a ribbon button cannot be
        // taken back through the host's interface).
        unsubscribe(application);
        // Null when the failure came before the observer was made, for example when the ribbon
        // panel was refused.
        if (BildaraTessalineObserser *observer = BildaraTessalineObserser::getInstance())
            Facade::removeObserver(observer);
        DlgMetadataCollector::StopCapture();
        Facade::cleanup();
        return Bildara::Result::Failed;
    }
}

Bildara::Result Application::OnShutdown(Bildara::UIControlledApplication &application)
{
    try {
        unsubscribe(application);
        if (BildaraTessalineObserser *observer = BildaraTessalineObserser::getInstance()) {
            Facade::removeObserver(observer);
            // A host closed while it is recorded is the usual end of a
            // session in it: its last commands go before the library does.
            observer->endOpenSpan();
        }
        // Dropping the waypoints of dialogs still open calls into the library, so this has to
        // precede cleanup.
        DlgMetadataCollector::StopCapture();
        Facade::cleanup();
        return Bildara::Result::Succeeded;
    } catch (...) {
        return Bildara::Result::Failed;
    }
}

void Application::subscribe(Bildara::UIControlledApplication &application)
{
    using Bildara::DocumentEvent;
    using Kind = DocumentReporter::Kind;
    Bildara::ControlledApplication &host = application.controlledApplication();
    // Saved and SavedAs both map to Kind::Saved, so a save under a new name is reported like an
    // ordinary one.
    const std::pair<DocumentEvent, Kind> events[] = {
        {DocumentEvent::Created, Kind::New},   {DocumentEvent::Opened, Kind::Opened},
        {DocumentEvent::Saved, Kind::Saved},   {DocumentEvent::SavedAs, Kind::Saved},
        {DocumentEvent::Closing, Kind::Closed},
    };
    // The kind is copied into the handler because the handler outlives the loop. The inner lambda
    // can capture by reference, as guarded runs it before returning.
    for (const auto &[event, kind] : events)
        documentSubscriptions.push_back(host.subscribe(event, [kind = kind](Bildara::Document *document) {
            guarded([&] { DocumentReporter::report(kind, document, document ? document->activeView() : nullptr); });
        }));
    viewSubscription = application.subscribeViewActivated([](const Bildara::ViewActivatedEventArgs &arguments) {
        guarded([&] {
            // Only a switch to another document is reported.
            const Bildara::View *previous = arguments.previousActiveView;
            Bildara::View *current = arguments.currentActiveView;
            if (!previous || !current || previous->document() == current->document())
                return;
            DocumentReporter::report(DocumentReporter::Kind::Current, current->document(), current);
        });
    });
}

// Also works after a partial subscribe: handles are stored one by one, and a view handle of 0
// means none. Both members are reset, so a second call does nothing.
void Application::unsubscribe(Bildara::UIControlledApplication &application)
{
    for (Bildara::Subscription subscription : documentSubscriptions)
        application.controlledApplication().unsubscribe(subscription);
    documentSubscriptions.clear();
    if (viewSubscription != 0)
        application.unsubscribe(viewSubscription);
    viewSubscription = 0;
}

} // namespace BildaraVidorra
