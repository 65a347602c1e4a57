#pragma once

#include "bildara/BildaraApi.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

namespace HostKit {
class HostDocument;
class HostWindow;
} // namespace HostKit

// The building host's add-in interface over the kit's window: document and
// view events from its signals, ribbon panels on the "Add-Ins" tab, image
// export from a document's thumbnail. Host's main thread.
class BildaraModel : public QObject,
                     public Bildara::UIControlledApplication,
                     public Bildara::ControlledApplication,
                     public Bildara::UIApplication
{
    Q_OBJECT

public:
    struct Settings {
        QString journalPath;
        QString language = QStringLiteral("English_USA");
        int productType = 3;
        QString executablePath;
    };

    // Makes the push button's action run the named command class.
    using CommandRunner = std::function<void(const Bildara::PushButtonData &)>;

    BildaraModel(HostKit::HostWindow &window, Settings settings, CommandRunner runner);
    ~BildaraModel() override;

    // Subscriptions still held by the add-in.
    int subscriptions() const { return int(documentHandlers.size() + viewHandlers.size()); }

    // UIControlledApplication
    Bildara::ControlledApplication &controlledApplication() override { return *this; }
    Bildara::RibbonPanel *createRibbonPanel(const std::string &name) override;
    Bildara::Subscription subscribeViewActivated(Bildara::ViewActivatedHandler handler) override;
    void unsubscribe(Bildara::Subscription subscription) override;

    // ControlledApplication
    Bildara::Subscription subscribe(Bildara::DocumentEvent event, Bildara::DocumentHandler handler) override;
    std::string recordingJournalFilename() const override { return settings.journalPath.toStdString(); }
    std::string languageName() const override { return settings.language.toStdString(); }
    int productType() const override { return settings.productType; }
    std::string productTypeName() const override;
    std::string mainExecutablePath() const override { return settings.executablePath.toStdString(); }

    // UIApplication
    Bildara::Document *activeDocument() const override;

private:
    class DocumentAdapter;
    class ViewAdapter;
    class PanelAdapter;

    DocumentAdapter *adapter(HostKit::HostDocument *document) const;
    Bildara::View *view(HostKit::HostDocument *document, const QString &name) const;
    void raise(Bildara::DocumentEvent event, HostKit::HostDocument *document);

    HostKit::HostWindow &window;
    Settings settings;
    CommandRunner runner;
    int nextSubscription = 1;
    std::map<Bildara::Subscription, std::pair<Bildara::DocumentEvent, Bildara::DocumentHandler>> documentHandlers;
    std::map<Bildara::Subscription, Bildara::ViewActivatedHandler> viewHandlers;
    mutable std::map<HostKit::HostDocument *, std::unique_ptr<DocumentAdapter>> documents;
    std::map<std::string, std::unique_ptr<PanelAdapter>> panels;
    // The file each document had before its save began: a new one is "save as".
    QHash<HostKit::HostDocument *, QString> pathsBeforeSave;
};
