/*
 * Turns the dialog messages of the host into waypoints, pairing each close with an earlier open. A
 * modal dialog becomes one waypoint, made at the opening, held in a map and sent at the close; a
 * modeless one is sent at once and sends a second waypoint when it closes. The title is the only
 * key that links the two messages. Held waypoints belong to this class until they are sent or
 * cleared.
 */
#include "DrDialogWaypoints.h"

#include <tessaline/Facade.h>
#include <tessaline/Waypoint.h>

#include <algorithm>
#include <cwctype>

using Tessaline::Facade;

namespace {

// The host's dynamic-input window is not a dialog of the user's.
const wchar_t DynamicInputTitle[] = L"CDrDynInputWndControl";

// The size test comes first because std::equal with three iterators would read past the end of a
// shorter right side.
bool equalIgnoringCase(const std::wstring &left, const std::wstring &right)
{
    return left.size() == right.size()
        && std::equal(left.begin(), left.end(), right.begin(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

} // namespace

// The null test sits here so that callers can pass the result of a factory call straight in.
void sendWaypoint(Tessaline::Waypoint *waypoint)
{
    if (waypoint)
        Facade::waypointReached(waypoint);
}

DrDialogWaypoints::~DrDialogWaypoints()
{
    clear();
}

// A modal opening checks the map before it asks for a waypoint: emplace would ignore a duplicate
// title, and the new waypoint would have no owner. When the facade returns null nothing is stored,
// and the later close finds no entry.
void DrDialogWaypoints::report(const DialogMessage &message)
{
    // Opening and closing are cut alike, so a title of 300 UTF-16 units is keyed by its first 256
    // both times and still matches.
    const std::wstring title = message.title.left(256).toStdWString();
    if (title.empty() || title == DynamicInputTitle || message.child)
        return;
    // Only the size counts, the origin is always 0, 0: a client area of 400x300 is reported as 0,
    // 0, 400, 300.
    const Tessaline::Rectangle rectangle(0, 0, message.clientRect.width(), message.clientRect.height());
    if (message.kind == DialogMessage::Opened) {
        if (message.modal) {
            // A second modal dialog of one title keeps the first's waypoint.
            if (pendingModalDialogs.count(title) == 0)
                if (Tessaline::Waypoint *opened =
                        Facade::Waypoints::modalDialogOpened(title.c_str(), rectangle, Tessaline::Variant()))
                    pendingModalDialogs.emplace(title, opened);
        } else {
            sendWaypoint(Facade::Waypoints::modelessDialogOpened(title.c_str(), rectangle, Tessaline::Variant()));
            modelessDialogTitles.push_back(title);
        }
        return;
    }
    // Closing or destroyed: whichever comes first reports the close.
    if (!pendingModalDialogs.empty()) {
        const auto found = pendingModalDialogs.find(title);
        if (found == pendingModalDialogs.end())
            return;
        // Taken out before the erase, which invalidates the iterator. With the entry gone, clear()
        // can't destroy a waypoint that has been sent.
        Tessaline::Waypoint *waypoint = found->second;
        pendingModalDialogs.erase(found);
        sendWaypoint(Facade::Waypoints::modalDialogClosed(waypoint, rectangle, Tessaline::Variant()));
        return;
    }
    // Removes one entry per close, the first whose title matches, since the list holds one entry
    // for each opening.
    const auto found = std::find_if(modelessDialogTitles.begin(), modelessDialogTitles.end(),
                                    [&](const std::wstring &each) { return equalIgnoringCase(each, title); });
    if (found == modelessDialogTitles.end())
        return;
    modelessDialogTitles.erase(found);
    sendWaypoint(Facade::Waypoints::modelessDialogClosed(title.c_str(), Tessaline::Rectangle(0, 0, 0, 0),
                                                         Tessaline::Variant()));
}

void DrDialogWaypoints::clear()
{
    for (auto &[title, waypoint] : pendingModalDialogs)
        Tessaline::Waypoint::destroy(waypoint);
    pendingModalDialogs.clear();
    modelessDialogTitles.clear();
}
