#pragma once

#include "tessaline/Waypoint.h"

namespace Tessaline {

// The library's own way to make a waypoint, whose constructor is private
// so that callers go through the facade's factories.
class WaypointBuilder {
public:
    static Waypoint *make(const String &category, unsigned long long timeMs)
    {
        return new Waypoint(category, timeMs);
    }
};

} // namespace Tessaline
