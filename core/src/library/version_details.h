// Installed version details: what the settings dialog's library page lists for each installed
// version (stored copy size, books, import report, default and re-import marks).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/import_report.h"
#include "scripture/scripture.h"
#include "scripture/store.h"
#include "util/data_folder.h"
#include "util/error.h"

namespace corvanel {

struct VersionDetails {
  VersionRecord version;
  std::optional<std::uint64_t> epub_size;  // the stored copy's bytes, when it can be found
  std::string size_text;                   // "—" without a size
  std::optional<ImportReport> report;      // absent when none is stored or it cannot be read
  std::int64_t book_count = 0;
  bool is_default = false;
  bool reimport_recommended = false;  // imported by an older parser
};

// The text shown for a version whose stored copy has no size.
inline constexpr std::string_view NO_SIZE_TEXT = "—";

// One row per version, in the given order. Only a failed book count is an error; a missing copy
// or an unreadable report just leaves that fact out.
Result<std::vector<VersionDetails>> load_version_details(
    Store& store, const DataFolder& data_folder, const std::vector<VersionRecord>& versions,
    const std::optional<std::string>& default_version_id);

// The size of the stored copy at epub_path under the data folder. Nothing for a path that leaves
// the folder (absolute, with a drive or "..") as well as for a file that cannot be read: the
// column comes from the database, which a restored backup can fill with anything.
std::optional<std::uint64_t> stored_copy_size(const DataFolder& data_folder,
                                              std::string_view epub_path);

}  // namespace corvanel
