#include "data_option.h"

#include <cstdio>

#include "command.h"
#include "scripture/scripture.h"
#include "util/platform.h"

namespace corvanel::bench {

std::optional<OpenedData> open_data_option(std::vector<std::string>& args) {
  std::string dir = take_option(args, "--data");
  if (dir.empty()) {
    std::fprintf(stderr, "missing %s\n", DATA_OPTION_USAGE);
    return std::nullopt;
  }
  DataFolder folder{path_from_utf8(dir)};
  auto store = Store::open(folder);
  if (!store) {
    std::fprintf(stderr, "%s", store_open_self_test_failure_text(store.error()).c_str());
    return std::nullopt;
  }
  return OpenedData{std::move(folder), std::move(*store)};
}

std::optional<std::vector<std::string>> bible_version_ids(Store& store) {
  auto versions = list_versions(store);
  if (!versions) {
    std::fprintf(stderr, "%s\n", versions.error().format_message().c_str());
    return std::nullopt;
  }
  std::vector<std::string> ids;
  for (const VersionRecord& v : *versions) {
    if (!v.is_companion()) ids.push_back(v.id);
  }
  return ids;
}

}  // namespace corvanel::bench
