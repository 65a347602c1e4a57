#include "resources/UploadResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE declares the bundle's registration function, which lives in
// the global namespace; so this helper stays out of any namespace.
static void registerUploadBundles()
{
    Q_INIT_RESOURCE(uploads);
    Q_INIT_RESOURCE(recordingwidget);
}

void initUploadResources()
{
    static std::once_flag once;
    std::call_once(once, registerUploadBundles);
}
