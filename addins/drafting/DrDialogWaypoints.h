#pragma once

#include "DialogMessage.h"

#include <list>
#include <map>
#include <string>

namespace Tessaline {
class Waypoint;
}

// Reports a waypoint the facade made; nothing when it made none.
void sendWaypoint(Tessaline::Waypoint *waypoint);

// The dialogs open while capturing: modal ones with their open waypoint,
// modeless ones by title. Host's main thread.
class DrDialogWaypoints
{
public:
    DrDialogWaypoints() = default;
    ~DrDialogWaypoints();
    DrDialogWaypoints(const DrDialogWaypoints &) = delete;
    DrDialogWaypoints &operator=(const DrDialogWaypoints &) = delete;

    void report(const DialogMessage &message);
    // Forgets every open dialog; the kept waypoints are destroyed unsent.
    void clear();

private:
    std::map<std::wstring, Tessaline::Waypoint *> pendingModalDialogs;
    std::list<std::wstring> modelessDialogTitles;
};
