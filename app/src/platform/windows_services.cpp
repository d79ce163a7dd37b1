/*
 * Supplies the Windows implementations the core runs on: the services are handed over in one
 * registration, while URL fetchers are made on demand through a replaceable, mutex-guarded
 * factory.
 */
#include "platform/windows_services.h"

#include <mutex>
#include <utility>

#include "platform/credential_store.h"
#include "platform/http_win.h"
#include "util/platform_services.h"

namespace corvanel {

bool register_windows_platform_services() {
  return register_platform_services(
      {std::make_shared<WinHttpClient>(), std::make_shared<CredentialStore>()});
}

namespace {
std::mutex factory_mutex;
UrlFetcherFactory& factory_slot() {
  static UrlFetcherFactory factory;
  return factory;
}
}  // namespace

std::shared_ptr<UrlFetcher> make_url_fetcher() {
  UrlFetcherFactory factory;
  {
    // The factory is copied under the lock and called after it is released, so one that calls
    // set_url_fetcher_factory cannot deadlock.
    std::lock_guard lock(factory_mutex);
    factory = factory_slot();
  }
  if (factory) return factory();
  return std::make_shared<WinHttpFetcher>();
}

UrlFetcherFactory set_url_fetcher_factory(UrlFetcherFactory factory) {
  std::lock_guard lock(factory_mutex);
  return std::exchange(factory_slot(), std::move(factory));
}

}  // namespace corvanel
