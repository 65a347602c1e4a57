#pragma once

// The entries a building-host add-in exports (extern "C"): the host reads
// the add-in's manifest, opens the shared object it names and asks these
// entries for the classes the manifest and the ribbon buttons name. Each
// answers null for a class it does not have; the host deletes the objects
// before it closes the shared object.

#include "bildara/BildaraApi.h"

extern "C" {
using BildaraCreateApplicationEntry = Bildara::ExternalApplication *(*)(const char *className);
using BildaraCreateCommandEntry = Bildara::ExternalCommand *(*)(const char *className);
using BildaraCreateAvailabilityEntry = Bildara::ExternalCommandAvailability *(*)(const char *className);
}

namespace Bildara {
inline constexpr char CreateApplicationEntry[] = "BildaraCreateApplication";
inline constexpr char CreateCommandEntry[] = "BildaraCreateCommand";
inline constexpr char CreateAvailabilityEntry[] = "BildaraCreateAvailability";
} // namespace Bildara
