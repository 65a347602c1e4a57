/*
 * Fills a configuration object from plain arguments and gives it to the web-services manager in
 * one call, so the manager gets the values together.
 */
#include "ui/signin/ConfigureWebServices.h"

#include <qvwebservices/WebServicesManager.h>

void configureWebServices(int server, const char16_t *consumerKey, const char16_t *consumerSecret,
                          const char16_t *productLineCode, const char16_t *orvimUserId)
{
    using namespace Quorvane::WebServices;
    WebServicesConfiguration configuration;
    configuration.SetServer(Quorvane::WebServices::Server(server));
    configuration.SetConsumerKey(consumerKey);
    configuration.SetConsumerSecret(consumerSecret);
    configuration.SetProductLineCode(productLineCode);
    configuration.SetOrvimUserId(orvimUserId);
    // Without a manager instance the configuration is dropped, and the caller is not told.
    if (WebServicesManager *manager = WebServicesManager::GetInstance())
        manager->SetConfiguration(configuration);
}
