#include "CMclTessalineApp.h"

#include <tessaline/Facade.h>

bool CMclTessalineApp::InitInstance()
{
    // A recorder that cannot be reached or started leaves the library
    // uninitialised; the add-in works all the same and its waypoints are
    // dropped.
    Tessaline::Facade::initialize();
    return true;
}

int CMclTessalineApp::ExitInstance()
{
    Tessaline::Facade::cleanup();
    return 0;
}

CMclTessalineApp &CMclTessalineApp::instance()
{
    static CMclTessalineApp application;
    return application;
}
