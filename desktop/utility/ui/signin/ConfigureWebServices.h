#pragma once

// Hands the installation's web-services configuration to the web-services
// library (its process-wide manager): server, consumer key and secret,
// product line code and user id, as wide strings. GUI thread.
void configureWebServices(int server, const char16_t *consumerKey, const char16_t *consumerSecret,
                          const char16_t *productLineCode, const char16_t *orvimUserId);
