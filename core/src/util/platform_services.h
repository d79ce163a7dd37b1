// The two services the core takes from the platform: an HTTP client and a secret store. Start-up
// registers them once, before any worker that reads them exists; readers on any thread then see
// them without locking.
#pragma once

#include <atomic>
#include <memory>

#include "util/http_client.h"
#include "util/secret_store.h"

namespace corvanel {

struct PlatformServices {
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<SecretStore> secrets;
};

// A set-once cell: the first record offered stays; later offers are dropped. An empty cell and
// an absent member both mean "not available".
class PlatformServiceCell {
 public:
  PlatformServiceCell() = default;
  PlatformServiceCell(const PlatformServiceCell&) = delete;
  PlatformServiceCell& operator=(const PlatformServiceCell&) = delete;
  ~PlatformServiceCell();

  // True when the record was taken, false when the cell was already filled.
  bool offer(PlatformServices services);
  std::shared_ptr<HttpClient> http_client() const;
  std::shared_ptr<SecretStore> secret_store() const;

 private:
  std::atomic<const PlatformServices*> value_{nullptr};
};

// The process's cell.
bool register_platform_services(PlatformServices services);
// Null when nothing is registered.
std::shared_ptr<HttpClient> platform_http_client();
std::shared_ptr<SecretStore> platform_secret_store();

}  // namespace corvanel
