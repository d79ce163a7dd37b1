#include "util/platform_services.h"

namespace corvanel {

PlatformServiceCell::~PlatformServiceCell() {
  delete value_.load(std::memory_order_acquire);
}

bool PlatformServiceCell::offer(PlatformServices services) {
  auto offered = std::make_unique<const PlatformServices>(std::move(services));
  const PlatformServices* expected = nullptr;
  // Release pairs with the readers' acquire, so a reader that sees the pointer sees the record.
  if (!value_.compare_exchange_strong(expected, offered.get(), std::memory_order_acq_rel)) {
    return false;
  }
  offered.release();
  return true;
}

std::shared_ptr<HttpClient> PlatformServiceCell::http_client() const {
  const PlatformServices* services = value_.load(std::memory_order_acquire);
  return services ? services->http : nullptr;
}

std::shared_ptr<SecretStore> PlatformServiceCell::secret_store() const {
  const PlatformServices* services = value_.load(std::memory_order_acquire);
  return services ? services->secrets : nullptr;
}

namespace {

// Never destroyed: worker threads may still read it while static destructors run at exit.
PlatformServiceCell& process_cell() {
  static auto* cell = new PlatformServiceCell();
  return *cell;
}

}  // namespace

bool register_platform_services(PlatformServices services) {
  return process_cell().offer(std::move(services));
}

std::shared_ptr<HttpClient> platform_http_client() {
  return process_cell().http_client();
}

std::shared_ptr<SecretStore> platform_secret_store() {
  return process_cell().secret_store();
}

}  // namespace corvanel
