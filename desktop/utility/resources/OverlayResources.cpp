#include "resources/OverlayResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE declares the bundle's registration function, which lives in
// the global namespace; so this helper stays out of any namespace.
static void registerBundle()
{
    Q_INIT_RESOURCE(vidorra);
}

void initOverlayResources()
{
    static std::once_flag once;
    std::call_once(once, registerBundle);
}
