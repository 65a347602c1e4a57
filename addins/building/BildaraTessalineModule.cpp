// The entries the building host calls: it asks for the classes its manifest
// and the ribbon button name. Nothing runs at load time.
#include "Application.h"
#include "ModulePath.h"
#include "StartCommand.h"

#include <bildara/AddIn.h>

#include <dlfcn.h>

#include <cstring>

namespace {

bool named(const char *className, const char *wanted)
{
    return className && std::strcmp(className, wanted) == 0;
}

} // namespace

std::string BildaraVidorra::ModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&named), &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

extern "C" {

__attribute__((visibility("default"))) Bildara::ExternalApplication *BildaraCreateApplication(const char *className)
{
    return named(className, "BildaraVidorra.Application") ? new BildaraVidorra::Application : nullptr;
}

__attribute__((visibility("default"))) Bildara::ExternalCommand *BildaraCreateCommand(const char *className)
{
    return named(className, "BildaraVidorra.StartCommand") ? new BildaraVidorra::StartCommand : nullptr;
}

__attribute__((visibility("default"))) Bildara::ExternalCommandAvailability *BildaraCreateAvailability(const char *className)
{
    return named(className, "BildaraVidorra.StartCommand") ? new BildaraVidorra::StartCommand : nullptr;
}

} // extern "C"
