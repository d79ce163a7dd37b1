#include "platform/windows_services.h"

#include "platform/credential_store.h"
#include "platform/http_win.h"
#include "util/platform_services.h"

namespace corvanel {

bool register_windows_platform_services() {
  return register_platform_services(
      {std::make_shared<WinHttpClient>(), std::make_shared<CredentialStore>()});
}

std::shared_ptr<UrlFetcher> make_url_fetcher() {
  return std::make_shared<WinHttpFetcher>();
}

}  // namespace corvanel
