#include "DlgMetadataCollector.h"

#include "DialogHook.h"
#include "Utility.h"

#include <tessaline/Facade.h>
#include <tessaline/Variant.h>
#include <tessaline/Waypoint.h>

#include <map>

namespace BildaraVidorra {

namespace {

using Tessaline::Facade;

// Dialogs are known by title: the dialog watch reports what a dialog showed,
// as a window procedure would see it. 1 modal, 0 modeless.
std::map<QString, int> s_HWND2MODALITY_MAP;
// The open waypoint of each modal dialog, owned until it is sent.
std::map<QString, Tessaline::Waypoint *> s_HWND2WAYPOINT_MAP;

Tessaline::String text(const QString &value)
{
    return Tessaline::String(value.toStdWString().c_str());
}

void discardPending()
{
    for (auto &[title, waypoint] : s_HWND2WAYPOINT_MAP)
        Tessaline::Waypoint::destroy(waypoint);
    s_HWND2WAYPOINT_MAP.clear();
    s_HWND2MODALITY_MAP.clear();
}

} // namespace

std::unique_ptr<DialogHook> DlgMetadataCollector::m_hHook;

bool DlgMetadataCollector::StartCapture()
{
    if (!m_hHook)
        m_hHook = std::make_unique<DialogHook>(&DlgMetadataCollector::handle);
    return true;
}

void DlgMetadataCollector::StopCapture()
{
    m_hHook.reset();
    discardPending();
}

void DlgMetadataCollector::handle(const DialogMessage &message)
{
    const Tessaline::Variant noImage;
    if (message.kind == DialogMessage::Opened) {
        // Embedded dialogs are parts of other windows; a dialog already
        // known is only shown again.
        if (message.child || !Utility::IsRecording() || s_HWND2MODALITY_MAP.count(message.title))
            return;
        // The window's rectangle on the screen, not its client area.
        const QRect frame = message.windowRect;
        const Tessaline::Rectangle rectangle(frame.x(), frame.y(), frame.width(), frame.height());
        if (message.modal) {
            Tessaline::Waypoint *waypoint = Facade::Waypoints::modalDialogOpened(text(message.title), rectangle, noImage);
            if (!waypoint)
                return;
            s_HWND2WAYPOINT_MAP[message.title] = waypoint;
            s_HWND2MODALITY_MAP[message.title] = 1;
        } else {
            s_HWND2MODALITY_MAP[message.title] = 0;
            Facade::waypointReached(Facade::Waypoints::modelessDialogOpened(text(message.title), rectangle, noImage));
        }
        return;
    }
    // Closing and destruction both end a dialog; the first one reports it.
    const auto known = s_HWND2MODALITY_MAP.find(message.title);
    if (known == s_HWND2MODALITY_MAP.end())
        return;
    if (known->second == 1) {
        const auto pending = s_HWND2WAYPOINT_MAP.find(message.title);
        if (pending != s_HWND2WAYPOINT_MAP.end()) {
            Tessaline::Waypoint *waypoint = pending->second;
            s_HWND2WAYPOINT_MAP.erase(pending);
            Facade::waypointReached(Facade::Waypoints::modalDialogClosed(waypoint, Tessaline::Rectangle(0, 0, 0, 0), noImage));
        }
    } else {
        Facade::waypointReached(
            Facade::Waypoints::modelessDialogClosed(text(message.title), Tessaline::Rectangle(0, 0, 0, 0), noImage));
    }
    s_HWND2MODALITY_MAP.erase(known);
}

} // namespace BildaraVidorra
