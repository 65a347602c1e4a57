/*
 * Builds the attribute trees that describe what happened in the host: documents, dialogs,
 * settings, products, tools and views. One group of functions makes a waypoint of a fixed category
 * through Facade::createWaypoint; the other takes such a waypoint and adds to it, so that a
 * command, tool, modal dialog or camera change can be filled in step by step. A null waypoint
 * passes through as null, which lets a host chain the calls without checking for failed
 * allocations. Nothing is sent here: the finished waypoint goes to Facade::waypointReached.
 */
#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"
#include "tessaline/Facade.h"
#include "tessaline/Metadata.h"
#include "tessaline/Waypoint.h"

namespace Tessaline {

namespace {

using M = Metadata;

String name(M::AttributeName attribute) { return M::toString(attribute); }

// Tells an omitted optional value from a supplied one by its type alone; the content is not looked
// at.
bool given(const Variant &value) { return value.type() != Variant::Type::None; }

// Stamps the waypoint with the current time, so it has to be made when the event begins. Null when
// memory runs out, hence the checks in the callers.
Waypoint *make(M::WaypointCategory category) { return Facade::createWaypoint(M::toString(category)); }

// pathAlways decides what an empty path does. With name "a" and an empty path, newDocument (false)
// writes only the action and the name, while documentClosed (true) also writes DocumentPath with
// the empty text. A path that is not empty is written either way.
Waypoint *document(M::DocumentActionType action, const String &documentName, const String &path,
                   const Variant &thumbnail, bool pathAlways)
{
    Waypoint *w = make(M::Files);
    if (!w)
        return nullptr;
    w->addAttribute(name(M::DocumentAction), Variant(M::toString(action)));
    w->addAttribute(name(M::DocumentName), Variant(documentName));
    if (pathAlways || !path.isEmpty())
        w->addAttribute(name(M::DocumentPath), Variant(path));
    if (given(thumbnail))
        w->addAttribute(name(M::DocumentThumbnail), thumbnail);
    return w;
}

// The action and title are written even when the title is empty; an empty rectangle or an image of
// type None leaves its attribute out.
Waypoint *dialog(M::DialogActionType action, const String &title, const Rectangle &rectangle, const Variant &image)
{
    Waypoint *w = make(M::Dialogs);
    if (!w)
        return nullptr;
    w->addAttribute(name(M::DialogAction), Variant(M::toString(action)));
    w->addAttribute(name(M::DialogTitle), Variant(title));
    if (!rectangle.isEmpty())
        w->addAttribute(name(M::DialogRectangle), Variant(rectangle));
    if (given(image))
        w->addAttribute(name(M::DialogImage), image);
    return w;
}

// Needs a waypoint that is not null; both callers check. The item attribute has no value of its
// own and only groups the subattributes below it.
void dialogItem(Waypoint *w, const String &itemName, const Variant &value, const Variant &previousValue,
                const Rectangle &itemRectangle)
{
    // Always a new item: a dialog may report several.
    Attribute *item = w->addAttribute(name(M::DialogItem), Variant());
    item->addSubattribute(name(M::DialogItemName), Variant(itemName));
    if (given(value))
        item->addSubattribute(name(M::DialogItemValue), value);
    if (given(previousValue))
        item->addSubattribute(name(M::DialogItemPreviousValue), previousValue);
    if (!itemRectangle.isEmpty())
        item->addSubattribute(name(M::DialogItemRectangle), Variant(itemRectangle));
}

// The setting's own name becomes the attribute name, and the old value hangs below the new one:
// "Units" changed from 1 to 2 gives Units = 2 with the subattribute SettingPreviousValue = 1.
void setting(Attribute *parent, const String &settingName, const Variant &value, const Variant &previousValue)
{
    Attribute *entry = parent->addSubattribute(settingName, value);
    if (given(previousValue))
        entry->addSubattribute(name(M::SettingPreviousValue), previousValue);
}

Waypoint *tool(const String &toolName, const Variant &identifier)
{
    Waypoint *w = make(M::Tools);
    if (!w)
        return nullptr;
    w->addAttribute(name(M::ToolName), Variant(toolName));
    if (given(identifier))
        w->addAttribute(name(M::ToolID), identifier);
    return w;
}

// Returns the new Plugin attribute rather than the waypoint, so that registerPlugin and
// pluginSettingChanged can add their details beneath the same plugin.
Attribute *plugin(Waypoint *w, const String &pluginName)
{
    if (!w)
        return nullptr;
    Attribute *p = w->addAttribute(name(M::Plugin), Variant());
    p->addSubattribute(name(M::PluginName), Variant(pluginName));
    return p;
}

// The waypoint's first "Camera" attribute, made when missing.
Attribute *camera(Waypoint *w)
{
    const String cameraName = name(M::Camera);
    // The list is tested before the search because attributes() can be null. Reusing the attribute
    // found lets cameraPerspective followed by cameraLookAt describe one camera instead of two.
    Attribute *c = w->attributes() ? w->attributes()->find(cameraName) : nullptr;
    return c ? c : w->addAttribute(cameraName, Variant());
}

// Packs six planes into three pairs: -1, 1, -2, 2, 0.5, 100 become left/right (-1, 1), bottom/top
// (-2, 2) and near/far (0.5, 100). The arguments must keep this order, since nothing here sorts or
// checks them.
void clipPairs(Attribute *c, double left, double right, double bottom, double top, double nearPlane, double farPlane)
{
    c->addSubattribute(name(M::CameraClipLeftRight), Variant(Vector2D(left, right)));
    c->addSubattribute(name(M::CameraClipBottomTop), Variant(Vector2D(bottom, top)));
    c->addSubattribute(name(M::CameraClipNearFar), Variant(Vector2D(nearPlane, farPlane)));
}

} // namespace

using W = Facade::Waypoints;

// Shares the Tools category with tool(); a command is told apart by carrying CommandName instead
// of ToolName.
Waypoint *W::commandEntered(const String &commandName)
{
    Waypoint *w = make(M::Tools);
    if (w)
        w->addAttribute(name(M::CommandName), Variant(commandName));
    return w;
}

// New and activated documents may not have a file yet, so these two leave an empty path out; the
// four below always write it.
Waypoint *W::newDocument(const String &n, const String &p, const Variant &t) { return document(M::New, n, p, t, false); }
Waypoint *W::currentDocument(const String &n, const String &p, const Variant &t) { return document(M::Activate, n, p, t, false); }
Waypoint *W::documentOpened(const String &n, const String &p, const Variant &t) { return document(M::Open, n, p, t, true); }
Waypoint *W::documentSaved(const String &n, const String &p, const Variant &t) { return document(M::Save, n, p, t, true); }
Waypoint *W::documentReverted(const String &n, const String &p, const Variant &t) { return document(M::Revert, n, p, t, true); }
Waypoint *W::documentClosed(const String &n, const String &p, const Variant &t) { return document(M::Close, n, p, t, true); }

// A modal dialog is one waypoint from opening to closing, which the host keeps and completes with
// modalDialogClosed. A modeless dialog gets separate waypoints for opening, closing and item
// changes.
Waypoint *W::modalDialogOpened(const String &t, const Rectangle &r, const Variant &i) { return dialog(M::Modal, t, r, i); }
Waypoint *W::modelessDialogOpened(const String &t, const Rectangle &r, const Variant &i) { return dialog(M::ModelessOpen, t, r, i); }
Waypoint *W::modelessDialogClosed(const String &t, const Rectangle &r, const Variant &i) { return dialog(M::ModelessClose, t, r, i); }

// Repeats the dialog's title beside the single changed item, because this waypoint stands alone
// and is not attached to the one made at opening.
Waypoint *W::modelessDialogItemChanged(const String &title, const String &itemName, const Variant &value,
                                       const Variant &previousValue, const Rectangle &dialogRectangle,
                                       const Rectangle &itemRectangle, const Variant &image)
{
    Waypoint *w = dialog(M::ModelessItemChange, title, dialogRectangle, image);
    if (w)
        dialogItem(w, itemName, value, previousValue, itemRectangle);
    return w;
}

// The setting sits one level down, under a ProductSettings attribute that has no value itself.
Waypoint *W::productSettingChanged(const String &settingName, const Variant &value, const Variant &previousValue)
{
    Waypoint *w = make(M::Settings);
    if (w)
        setting(w->addAttribute(name(M::ProductSettings), Variant()), settingName, value, previousValue);
    return w;
}

Waypoint *W::registerProduct(const String &productName, const String &version, const String &build,
                             const String &address)
{
    Waypoint *w = make(M::Products);
    if (!w)
        return nullptr;
    w->addAttribute(name(M::ProductName), Variant(productName));
    w->addAttribute(name(M::ProductVersion), Variant(version));
    w->addAttribute(name(M::ProductBuild), Variant(build));
    if (!address.isEmpty())
        w->addAttribute(name(M::ProductURL), Variant(address));
    return w;
}

// Records only the path; the file is neither opened nor checked here.
Waypoint *W::registerProductFromNivoConfigFile(const String &path)
{
    Waypoint *w = make(M::Products);
    if (w)
        w->addAttribute(name(M::NivoConfigFilePath), Variant(path));
    return w;
}

Waypoint *W::registerPlugin(const String &pluginName, const String &version, const String &build,
                            const String &address, bool enabled)
{
    Waypoint *w = make(M::Products);
    if (!w)
        return nullptr;
    Attribute *p = plugin(w, pluginName);
    p->addSubattribute(name(M::PluginVersion), Variant(version));
    p->addSubattribute(name(M::PluginBuild), Variant(build));
    if (!address.isEmpty())
        p->addSubattribute(name(M::PluginURL), Variant(address));
    // Written for false as well, so a disabled plugin is reported explicitly.
    p->addSubattribute(name(M::PluginEnabled), Variant(enabled));
    return w;
}

// Nests four levels: Plugin, then PluginSettings beside PluginName, then the setting with its new
// value, then the previous value if one was given.
Waypoint *W::pluginSettingChanged(const String &pluginName, const String &settingName, const Variant &value,
                                  const Variant &previousValue)
{
    Waypoint *w = make(M::Settings);
    if (!w)
        return nullptr;
    Attribute *p = plugin(w, pluginName);
    Attribute *settings = p->addSubattribute(name(M::PluginSettings), Variant());
    setting(settings, settingName, value, previousValue);
    return w;
}

// Both build the same waypoint; it gets a duration only when the host later hands it to
// toolFinished.
Waypoint *W::toolStarted(const String &n, const Variant &id) { return tool(n, id); }
Waypoint *W::toolUsed(const String &n, const Variant &id) { return tool(n, id); }

// With an empty name the waypoint has no Camera attribute yet; the camera functions below then
// make it through camera().
Waypoint *W::cameraChanged(const String &cameraName)
{
    Waypoint *w = make(M::View);
    if (w && !cameraName.isEmpty())
        w->addSubattribute(name(M::Camera), name(M::CameraName), Variant(cameraName));
    return w;
}

// The three rectangles are written even when empty; only the name is optional.
Waypoint *W::viewport2DChanged(const Rectangle &rectangle, const RectangleF &bounds, const RectangleF &documentBounds,
                               const String &viewportName)
{
    Waypoint *w = make(M::View);
    if (!w)
        return nullptr;
    Attribute *v = w->addAttribute(name(M::Viewport), Variant());
    v->addSubattribute(name(M::ViewportRectangle), Variant(rectangle));
    v->addSubattribute(name(M::ViewportBounds), Variant(bounds));
    v->addSubattribute(name(M::DocumentBounds), Variant(documentBounds));
    if (!viewportName.isEmpty())
        v->addSubattribute(name(M::ViewportName), Variant(viewportName));
    return w;
}

// Measures from the waypoint's creation: made at 5000 ms and completed at 6200 ms, it gets a
// duration of 1200. If the controller is gone by then, elapsedTimeSince gives 0.
Waypoint *W::commandCompleted(Waypoint *w)
{
    if (w)
        w->setDuration(Facade::elapsedTimeSince(w->time()));
    return w;
}

Waypoint *W::toolFinished(Waypoint *w) { return commandCompleted(w); }

// Sets the duration and adds the final rectangle and image; the action and title are already there
// from modalDialogOpened.
Waypoint *W::modalDialogClosed(Waypoint *w, const Rectangle &rectangle, const Variant &image)
{
    if (!w)
        return nullptr;
    commandCompleted(w);
    if (!rectangle.isEmpty())
        w->addAttribute(name(M::DialogRectangle), Variant(rectangle));
    if (given(image))
        w->addAttribute(name(M::DialogImage), image);
    return w;
}

// Adds to the open dialog's own waypoint, so several changes gather in it, unlike the modeless
// form.
Waypoint *W::modalDialogItemChanged(Waypoint *w, const String &itemName, const Variant &value,
                                    const Variant &previousValue, const Rectangle &itemRectangle)
{
    if (w)
        dialogItem(w, itemName, value, previousValue, itemRectangle);
    return w;
}

// Returns the parameter's attribute, not the waypoint, so this call ends a chain; the same holds
// for toolParameter and the two plugin functions below.
Attribute *W::commandParameterEntered(Waypoint *w, const String &n, const Variant &value)
{
    return w ? w->addSubattribute(name(M::CommandParameters), n, value) : nullptr;
}

Attribute *W::toolParameter(Waypoint *w, const String &n, const Variant &value)
{
    return w ? w->addSubattribute(name(M::ToolParameters), n, value) : nullptr;
}

Attribute *W::commandFromPlugin(Waypoint *w, const String &pluginName) { return plugin(w, pluginName); }
Attribute *W::toolFromPlugin(Waypoint *w, const String &pluginName) { return plugin(w, pluginName); }

Waypoint *W::productLanguage(Waypoint *w, const String &language)
{
    if (w)
        w->addAttribute(name(M::ProductLanguage), Variant(language));
    return w;
}

Waypoint *W::cameraFrustum(Waypoint *w, double l, double r, double b, double t, double n, double f)
{
    if (w)
        clipPairs(camera(w), l, r, b, t, n, f);
    return w;
}

// Differs from cameraFrustum only in the orthographic mark; a frustum writes no such attribute,
// not even false.
Waypoint *W::cameraOrtho(Waypoint *w, double l, double r, double b, double t, double n, double f)
{
    if (!w)
        return nullptr;
    Attribute *c = camera(w);
    c->addSubattribute(name(M::CameraIsOrthographic), Variant(true));
    clipPairs(c, l, r, b, t, n, f);
    return w;
}

// Writes only the near/far pair, since the field of view and aspect ratio already determine the
// four side planes. The values go in unconverted.
Waypoint *W::cameraPerspective(Waypoint *w, double fieldOfView, double aspectRatio, double n, double f)
{
    if (!w)
        return nullptr;
    Attribute *c = camera(w);
    c->addSubattribute(name(M::CameraFOVY), Variant(fieldOfView));
    c->addSubattribute(name(M::CameraAspectRatio), Variant(aspectRatio));
    c->addSubattribute(name(M::CameraClipNearFar), Variant(Vector2D(n, f)));
    return w;
}

Waypoint *W::cameraLookAt(Waypoint *w, const Vector3D &eye, const Vector3D &center, const Vector3D &up)
{
    if (!w)
        return nullptr;
    Attribute *c = camera(w);
    c->addSubattribute(name(M::CameraEye), Variant(eye));
    c->addSubattribute(name(M::CameraCenter), Variant(center));
    c->addSubattribute(name(M::CameraUp), Variant(up));
    return w;
}

// This Viewport lies beneath Camera, whereas viewport2DChanged puts its own directly on the
// waypoint.
Waypoint *W::cameraViewport(Waypoint *w, const Rectangle &rectangle)
{
    if (!w)
        return nullptr;
    Attribute *v = camera(w)->addSubattribute(name(M::Viewport), Variant());
    v->addSubattribute(name(M::ViewportRectangle), Variant(rectangle));
    return w;
}

} // namespace Tessaline
