#include "resources/ResourceBundles.h"

#include "resources/OverlayResources.h"
#include "resources/UploadResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE declares the bundle's registration function, which lives in
// the global namespace; so this helper stays out of any namespace.
static void registerSessionBundle()
{
    Q_INIT_RESOURCE(session);
}

void registerResourceBundles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        initOverlayResources();
        initUploadResources();
        registerSessionBundle();
    });
}
