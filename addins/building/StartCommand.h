#pragma once

#include <bildara/BildaraApi.h>

namespace BildaraVidorra {

// The ribbon button's command: shows the recorder. Available in every state
// of the host, also without a document.
class StartCommand : public Bildara::ExternalCommand, public Bildara::ExternalCommandAvailability
{
public:
    Bildara::Result Execute(Bildara::ExternalCommandData &data, std::string &message) override;
    bool IsCommandAvailable(Bildara::UIApplication &application) override;
};

} // namespace BildaraVidorra
