// What start-up hands the core: the platform services (HTTP client and key store) and the URL
// fetcher the Library, the updater and the self-test download with.
#pragma once

#include <functional>
#include <memory>

#include "util/url_fetcher.h"

namespace corvanel {

// Registers a WinHttpClient and the CredentialStore for the OpenRouter key, once per process;
// false when services were registered before (the first ones stay).
bool register_windows_platform_services();

// A WinHttpFetcher with the default body cap, or what the factory below makes.
std::shared_ptr<UrlFetcher> make_url_fetcher();

// Replaces how make_url_fetcher makes fetchers (an empty one restores WinHttpFetcher); returns
// the factory in force before. Builds of the program for tests wrap the real fetcher with it.
using UrlFetcherFactory = std::function<std::shared_ptr<UrlFetcher>()>;
UrlFetcherFactory set_url_fetcher_factory(UrlFetcherFactory factory);

}  // namespace corvanel
