// The shared "--data DIR" option of corvanel-bench: the folder is created and opened as a Store
// the way the program's start-up opens it (sub-folders, library.sqlite, migrations).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scripture/store.h"
#include "util/data_folder.h"

namespace corvanel::bench {

struct OpenedData {
  DataFolder folder;
  SharedStore store;
};

inline constexpr const char* DATA_OPTION_USAGE = "--data DIR";

// Takes "--data DIR" out of args and opens it. When the option is missing or the Store cannot be
// opened, says why on standard error and returns nothing.
std::optional<OpenedData> open_data_option(std::vector<std::string>& args);

// The ids of the installed Bibles (companions left out); on failure says why on standard error
// and returns nothing.
std::optional<std::vector<std::string>> bible_version_ids(Store& store);

}  // namespace corvanel::bench
