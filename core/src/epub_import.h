// EPUB import: one EPUB file on disk becomes an installed version. The file is read once; the
// same bytes are hashed, read as the archive, parsed and written as the stored copy. A book
// without Bible structure is offered to the companion segmenter before the import gives up.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "epub/import_error.h"
#include "import_progress.h"
#include "import_report.h"
#include "scripture.h"
#include "store.h"
#include "util/data_folder.h"
#include "util/error.h"

namespace corvanel {

inline constexpr std::int64_t PARSER_VERSION = 1;

// What a caller fixes instead of letting the import derive it.
struct ImportOptions {
  std::optional<std::string> id;  // used unchanged
  std::optional<std::string> title;
  std::optional<std::string> abbrev;
  std::optional<std::string> source;
  std::optional<std::string> source_id;
  std::optional<std::string> license;
  std::optional<std::string> versification_scheme;
  bool skip_duplicate_check = false;  // re-imports read their own stored copy
};

// The version row as stored, with its report.
struct ImportOutcome {
  VersionRecord version;
  ImportReport report;
};

ImportResult<ImportOutcome> import_epub(const SharedStore& store, const DataFolder& data_folder,
                                        const std::filesystem::path& path,
                                        const ImportOptions& options,
                                        const ProgressCallback& progress,
                                        const std::atomic<bool>& cancel);

// Keeps a copy of the file as epubs/{id}.epub, written beside it and renamed into place. Does
// nothing when the source already is that file (a re-import of the stored copy).
Status store_epub_copy(const DataFolder& data_folder, std::string_view id,
                       const std::filesystem::path& source_path, const std::string& bytes);

// The installed version whose stored copy has these bytes (SHA-256, lower-case hex).
Result<std::optional<VersionRecord>> version_by_content_hash(Connection& connection,
                                                             std::string_view hash);

}  // namespace corvanel
