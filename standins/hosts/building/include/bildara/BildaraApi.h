#pragma once

// The building host's add-in interface, as C++ classes: the external
// application and command interfaces, the ribbon, document and view events
// and the active view's image export. The host implements the abstract
// classes; an add-in implements ExternalApplication, ExternalCommand and
// ExternalCommandAvailability and hands them out through the entries of
// bildara/AddIn.h. Everything is called on the host's user-interface thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Bildara {

enum class Result : int { Succeeded = 0, Failed = -1 };

// View types; a schedule is a table and has no picture.
enum class ViewType : int { Undefined = 0, FloorPlan = 1, Section = 2, Elevation = 3, ThreeD = 4, Schedule = 5 };

// Image export: range 0 is the visible region of the current view; file
// type 0 is BMP. The host writes the picture to filePath exactly.
struct ImageExportOptions {
    int exportRange = 0;
    int hiddenLineViewsFileType = 0;
    int shadedViewsFileType = 0;
    std::string filePath;
};

class Document;

class View
{
public:
    virtual ~View() = default;
    virtual ViewType viewType() const = 0;
    virtual Document *document() const = 0;
};

class Document
{
public:
    virtual ~Document() = default;
    virtual std::string title() const = 0;
    // Empty until the document has a file.
    virtual std::string pathName() const = 0;
    // Null when the document shows no view.
    virtual View *activeView() const = 0;
    // Exports the active view's picture; false when it could not.
    virtual bool exportImage(const ImageExportOptions &options) = 0;
};

enum class DocumentEvent { Created, Opened, Saved, SavedAs, Closing };

struct ViewActivatedEventArgs {
    View *currentActiveView = nullptr;
    // Null when no view was shown before.
    View *previousActiveView = nullptr;
};

using Subscription = int;
using DocumentHandler = std::function<void(Document *)>;
using ViewActivatedHandler = std::function<void(const ViewActivatedEventArgs &)>;

// The host as the add-in sees it at start-up and shut-down.
class ControlledApplication
{
public:
    virtual ~ControlledApplication() = default;
    virtual Subscription subscribe(DocumentEvent event, DocumentHandler handler) = 0;
    virtual void unsubscribe(Subscription subscription) = 0;
    // The journal the host writes while it runs.
    virtual std::string recordingJournalFilename() const = 0;
    // The name of the language enumerator, for example "English_USA".
    virtual std::string languageName() const = 0;
    virtual int productType() const = 0;
    virtual std::string productTypeName() const = 0;
    // The host's main executable, with its full path.
    virtual std::string mainExecutablePath() const = 0;
};

// A decoded picture: rows top-down, one 0xAARRGGBB value per pixel
// (straight alpha). Empty when the add-in gives none.
struct BitmapSource {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    bool isEmpty() const { return width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height); }
};

struct PushButtonData {
    std::string name;
    std::string text;
    std::string assemblyPath;
    std::string className;
    std::string availabilityClassName;
    std::string toolTip;
    std::string longDescription;
    BitmapSource image;      // shown in small buttons, 16x16
    BitmapSource largeImage; // shown in large buttons, 32x32
};

class RibbonPanel
{
public:
    virtual ~RibbonPanel() = default;
    // False when the panel already has a button of that name.
    virtual bool addPushButton(const PushButtonData &data) = 0;
};

class UIControlledApplication
{
public:
    virtual ~UIControlledApplication() = default;
    virtual ControlledApplication &controlledApplication() = 0;
    // Null when a panel of that name exists already.
    virtual RibbonPanel *createRibbonPanel(const std::string &name) = 0;
    virtual Subscription subscribeViewActivated(ViewActivatedHandler handler) = 0;
    virtual void unsubscribe(Subscription subscription) = 0;
};

class UIApplication
{
public:
    virtual ~UIApplication() = default;
    virtual Document *activeDocument() const = 0;
};

struct ExternalCommandData {
    UIApplication *application = nullptr;
};

class ExternalApplication
{
public:
    virtual ~ExternalApplication() = default;
    virtual Result OnStartup(UIControlledApplication &application) = 0;
    virtual Result OnShutdown(UIControlledApplication &application) = 0;
};

class ExternalCommand
{
public:
    virtual ~ExternalCommand() = default;
    virtual Result Execute(ExternalCommandData &data, std::string &message) = 0;
};

class ExternalCommandAvailability
{
public:
    virtual ~ExternalCommandAvailability() = default;
    virtual bool IsCommandAvailable(UIApplication &application) = 0;
};

} // namespace Bildara
