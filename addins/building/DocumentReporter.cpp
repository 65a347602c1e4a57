/*
 * Turns one document event into one waypoint. The report takes the time first, reads title and
 * path, has the view exported to a temporary file and loaded as a picture, then creates the
 * waypoint matching the kind and sends it with the time taken at the start.
 */
#include "DocumentReporter.h"

#include "ThumbnailFile.h"
#include "Utility.h"

#include <tessaline/Facade.h>
#include <tessaline/Image.h>
#include <tessaline/Variant.h>
#include <tessaline/Waypoint.h>

#include <string>

namespace BildaraVidorra {

namespace {

using Tessaline::Facade;

// The view's picture through the host's image export, into a private
// temporary file that goes again at once. Empty when there is none.
Tessaline::Variant thumbnail(Bildara::Document &document, Bildara::View *view)
{
    if (!view || view->viewType() == Bildara::ViewType::Schedule)
        return Tessaline::Variant();
    // Has to stay in scope until the image is loaded, because the temporary file goes away with
    // this object.
    const ThumbnailFile file("BildaraThumbnail");
    if (file.path().empty())
        return Tessaline::Variant();
    Bildara::ImageExportOptions options;
    options.exportRange = 0;
    options.hiddenLineViewsFileType = 0;
    options.shadedViewsFileType = 0;
    options.filePath = file.path();
    Tessaline::Image image;
    // A failed export leaves the image unloaded; the document is still reported.
    if (document.exportImage(options))
        image.load(Utility::ToText(file.path()));
    return Tessaline::Variant(image);
}

} // namespace

void DocumentReporter::report(Kind kind, Bildara::Document *document, Bildara::View *view)
{
    if (!document || !Utility::IsRecording())
        return;
    // The event's time is now; exporting the view's picture takes a while.
    const unsigned long long happenedAt = Facade::currentTime();
    const Tessaline::String name = Utility::ToText(document->title());
    const Tessaline::String path = Utility::ToText(document->pathName());
    const Tessaline::Variant picture = thumbnail(*document, view);
    Tessaline::Waypoint *waypoint = nullptr;
    // There is no default case: a new Kind without a line here leaves the waypoint null, and the
    // event is dropped below.
    switch (kind) {
    case Kind::New: waypoint = Facade::Waypoints::newDocument(name, path, picture); break;
    case Kind::Opened: waypoint = Facade::Waypoints::documentOpened(name, path, picture); break;
    case Kind::Saved: waypoint = Facade::Waypoints::documentSaved(name, path, picture); break;
    case Kind::Closed: waypoint = Facade::Waypoints::documentClosed(name, path, picture); break;
    case Kind::Current: waypoint = Facade::Waypoints::currentDocument(name, path, picture); break;
    }
    if (!waypoint)
        return;
    // For an event at 10000 whose export takes 800, this keeps 10000 rather than a time near
    // 10800.
    waypoint->setTime(happenedAt);
    Facade::waypointReached(waypoint);
}

} // namespace BildaraVidorra
