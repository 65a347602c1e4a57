#pragma once

#include <bildara/BildaraApi.h>

#include <vector>

namespace BildaraVidorra {

// The add-in as the host's external application: at start-up it starts the
// capture-event library, adds the button that shows the recorder, reports
// the host product and subscribes to document and view events, which it
// reports while the recorder captures. Host's user-interface thread.
class Application : public Bildara::ExternalApplication
{
public:
    Bildara::Result OnStartup(Bildara::UIControlledApplication &application) override;
    Bildara::Result OnShutdown(Bildara::UIControlledApplication &application) override;

private:
    void subscribe(Bildara::UIControlledApplication &application);
    void unsubscribe(Bildara::UIControlledApplication &application);

    std::vector<Bildara::Subscription> documentSubscriptions;
    Bildara::Subscription viewSubscription = 0;
};

} // namespace BildaraVidorra
