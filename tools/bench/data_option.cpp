#include "data_option.h"

#include <cstdio>

#include "command.h"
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

}  // namespace corvanel::bench
