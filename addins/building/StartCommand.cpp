#include "StartCommand.h"

#include <tessaline/Facade.h>

namespace BildaraVidorra {

Bildara::Result StartCommand::Execute(Bildara::ExternalCommandData &, std::string &)
{
    // What the library answers does not concern the host.
    Tessaline::Facade::showUtility();
    return Bildara::Result::Succeeded;
}

bool StartCommand::IsCommandAvailable(Bildara::UIApplication &)
{
    return true;
}

} // namespace BildaraVidorra
