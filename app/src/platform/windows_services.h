// What start-up hands the core: the platform services (HTTP client and key store) and the URL
// fetcher the Library, the updater and the self-test download with.
#pragma once

#include <memory>

#include "util/url_fetcher.h"

namespace corvanel {

// Registers a WinHttpClient and the CredentialStore for the OpenRouter key, once per process;
// false when services were registered before (the first ones stay).
bool register_windows_platform_services();

// A WinHttpFetcher with the default body cap.
std::shared_ptr<UrlFetcher> make_url_fetcher();

}  // namespace corvanel
