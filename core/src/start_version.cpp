#include "start_version.h"

#include <algorithm>

namespace corvanel {

Result<std::optional<VersionRecord>> pick_start_version(Store& store) {
  auto versions = list_versions(store);
  if (!versions) return fail(std::move(versions.error()));
  // A damaged default must not keep the reader from starting: it is simply not a choice.
  auto chosen = store.setting_json_string(DEFAULT_VERSION_KEY);
  if (chosen && *chosen) {
    auto it = std::ranges::find(*versions, **chosen, &VersionRecord::id);
    if (it != versions->end()) return std::optional(std::move(*it));
  }
  auto bible = std::ranges::find_if(*versions, [](const auto& v) { return !v.is_companion(); });
  if (bible != versions->end()) return std::optional(std::move(*bible));
  if (!versions->empty()) return std::optional(std::move(versions->front()));
  return std::optional<VersionRecord>();
}

}  // namespace corvanel
